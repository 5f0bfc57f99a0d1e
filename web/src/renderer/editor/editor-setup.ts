// Builds the rich-text editor on "editor" with its toolbar, pickers and history, and fills the
// text-language select. The editor accepts exactly the document model's formats, so nothing
// else (images, video, formulas) can enter a document through it.

import { ClassAttributor, Scope } from "parchment";
import Quill from "./quill-build";
import Delta, { AttributeMap } from "quill-delta";
import { DOCUMENT_FORMAT_NAMES, isEditableFormatValue } from "../../model/document-formats";
import { LANGUAGES, languageLabel } from "../../model/languages";
import { element, option } from "../app/dom";

/** Placeholder of an empty document. */
export const EDITOR_PLACEHOLDER = "İlk cümlenle başla…";
/** Milliseconds within which typing merges into one undo step. */
export const HISTORY_DELAY = 800;

// Page breaks come from DOCX import; a block with the value carries "ql-page-break-before".
const PAGE_BREAK = new ClassAttributor("page-break", "ql-page-break", {
  scope: Scope.BLOCK,
  whitelist: ["before"],
});

const FONT_OPTIONS: readonly [string, string][] = [
  ["", "Varsayılan"],
  ["serif", "Serif"],
  ["monospace", "Eş aralıklı"],
];
const SIZE_OPTIONS: readonly [string, string][] = [
  ["small", "Küçük"],
  ["", "Normal"],
  ["large", "Büyük"],
  ["huge", "Çok büyük"],
];
const PICKER_LABELS: readonly [string, string][] = [
  ["ql-font", "Yazı tipi"],
  ["ql-size", "Yazı boyutu"],
  ["ql-header", "Paragraf biçimi"],
];

function fillPicker(selector: string, entries: readonly [string, string][]): void {
  const select = element("toolbar").querySelector<HTMLSelectElement>(selector);
  if (select === null) throw new Error(`Eksik arayüz öğesi: ${selector}`);
  select.replaceChildren(
    ...entries.map(([value, label]) => {
      const made = option(value, label);
      made.selected = value === "";
      return made;
    }),
  );
}

// The snow theme draws its pickers as spans; they get the labels the selects carry.
function labelPickers(toolbar: HTMLElement): void {
  for (const [kind, label] of PICKER_LABELS) {
    const picker = toolbar.querySelector(`.ql-picker.${kind}`);
    picker?.querySelector(".ql-picker-label")?.setAttribute("aria-label", label);
    for (const item of picker?.querySelectorAll(".ql-picker-item") ?? []) {
      item.setAttribute("aria-label", item.getAttribute("data-label") ?? label);
    }
  }
}

/**
 * A clipboard matcher: drops the format values the editor would not produce itself (other
 * pages write `background: transparent`, `color: black` or `rgba(…)`), keeping the text and
 * the other formats; stored, such a value would open the document read-only next time.
 * Links are left to the text guard, which refuses an unsafe one with its own message.
 */
export function dropUneditableFormats(_node: Node, delta: Delta): Delta {
  if (delta.ops.every((op) => op.attributes === undefined)) return delta;
  const kept = new Delta();
  for (const op of delta.ops) {
    if (op.attributes === undefined) {
      kept.push(op);
      continue;
    }
    const attributes = Object.fromEntries(
      Object.entries(op.attributes).filter(
        ([name, value]) => name === "link" || isEditableFormatValue(name, value),
      ),
    );
    const { attributes: _dropped, ...rest } = op;
    kept.push(Object.keys(attributes).length === 0 ? rest : { ...rest, attributes });
  }
  return kept;
}

/**
 * Delete at the end of a line joins the next line to it as Backspace at the start of the next
 * line does: the joined line keeps this line's format (a list item, a heading, a quotation),
 * unless this line is an empty plain paragraph. The editor's own Delete kept the format of the
 * line that followed, so an empty line after a list item took the item's bullet away.
 */
export function deleteAtLineEnd(editor: Quill, index: number): boolean {
  const [line, offset] = editor.getLine(index);
  if (line === null || offset !== line.length() - 1) return false;
  const [next] = editor.getLine(index + 1);
  if (next === null) return false;
  let change = new Delta().retain(index).delete(1);
  const emptyParagraph = line.statics.blotName === "block" && line.length() <= 1;
  const formats = emptyParagraph ? undefined : AttributeMap.diff(next.formats(), line.formats());
  if (formats !== undefined && Object.keys(formats).length > 0) {
    change = change.retain(next.length() - 1).retain(1, formats);
  }
  editor.updateContents(change, "user");
  return true;
}

/** Fills the text-language select: "Otomatik", then the known languages. */
export function fillLanguageSelect(select: HTMLSelectElement): void {
  select.replaceChildren(
    option("auto", languageLabel("auto")),
    ...LANGUAGES.map((entry) => option(entry.code, entry.label)),
  );
}

/** Builds the editor, disabled until a document is shown. */
export function createEditor(): Quill {
  Quill.register(PAGE_BREAK, true);
  fillPicker("select.ql-font", FONT_OPTIONS);
  fillPicker("select.ql-size", SIZE_OPTIONS);
  const toolbar = element("toolbar");
  const editor = new Quill(element("editor"), {
    theme: "snow",
    placeholder: EDITOR_PLACEHOLDER,
    formats: [...DOCUMENT_FORMAT_NAMES],
    modules: {
      toolbar,
      history: { delay: HISTORY_DELAY, maxStack: 150, userOnly: true },
      keyboard: {
        bindings: {
          "delete at line end": {
            key: "Delete",
            collapsed: true,
            ctrlKey: null,
            handler: (range: { index: number }) => !deleteAtLineEnd(editor, range.index),
          },
        },
      },
    },
  });
  editor.clipboard.addMatcher(Node.ELEMENT_NODE, dropUneditableFormats);
  editor.enable(false);
  editor.root.setAttribute("aria-label", "Belge metni");
  editor.root.setAttribute("spellcheck", "true");
  labelPickers(toolbar);
  // The link box of the theme suggests an address form the text check accepts.
  editor.container.querySelector("input[data-link]")?.setAttribute("data-link", "https://");
  fillLanguageSelect(element<HTMLSelectElement>("document-language"));
  return editor;
}
