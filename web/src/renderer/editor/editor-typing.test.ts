// @vitest-environment jsdom
// Typing changes a text node in place, as the engine does on a key press, and the editor works
// out the change from that one node. These tests hold its running delta against a delta read
// afresh from the whole document, for Turkish letters, emoji and combining marks.
import type Quill from "quill";
import Delta from "quill-delta";
import { beforeEach, describe, expect, it } from "vitest";
import { loadPageDocument } from "../../../tests/page-document";
import { seededRandom } from "../../../tests/seeded-random";
import { createEditor } from "./editor-setup";

/** Quill's editor, as far as these tests read it. */
interface EditorCore {
  delta: Delta;
  getDelta(): Delta;
}

const core = (editor: Quill): EditorCore => (editor as unknown as { editor: EditorCore }).editor;

const PIECES = ["ş", "ğ", "İ", "ı", "ç", "ö", "Ü", "a", " ", "😀", "👍🏽", "e\u0301", "\u0301", "🇹🇷"];

function textNodes(root: HTMLElement): Text[] {
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const nodes: Text[] = [];
  while (walker.nextNode()) nodes.push(walker.currentNode as Text);
  return nodes;
}

/** Offsets of the node's text that do not split a surrogate pair. */
function boundaries(text: string): number[] {
  const offsets = [0];
  for (const character of text) offsets.push(offsets[offsets.length - 1]! + character.length);
  return offsets;
}

function hasLoneSurrogate(text: string): boolean {
  return /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/.test(text);
}

/** Changes the node as a key press would, with the caret before and after, and lets the editor see it. */
function typeInto(editor: Quill, node: Text, at: number, removed: number, inserted: string): void {
  const blot = editor.scroll.find(node);
  if (blot === null) throw new Error("text node without a blot");
  const index = blot.offset(editor.scroll) + at;
  editor.setSelection(index + removed, 0, "silent");
  node.data = node.data.slice(0, at) + inserted + node.data.slice(at + removed);
  const selection = document.getSelection()!;
  selection.collapse(node, at + inserted.length);
  editor.update("user");
}

describe("typing into one text node", () => {
  beforeEach(() => loadPageDocument());

  function editorWith(ops: { insert: string; attributes?: Record<string, unknown> }[]): Quill {
    const editor = createEditor();
    editor.setContents(new Delta(ops), "silent");
    editor.enable(true);
    // Takes the attribute changes of enabling, so the next update sees only the typing.
    editor.update("silent");
    return editor;
  }

  it("takes the single-node path for non-ASCII text too", () => {
    const editor = editorWith([{ insert: "Çalışma günü\n" }]);
    const editorCore = core(editor);
    let reads = 0;
    const getDelta = editorCore.getDelta.bind(editorCore);
    editorCore.getDelta = () => {
      reads += 1;
      return getDelta();
    };
    const node = textNodes(editor.root)[0]!;
    typeInto(editor, node, node.data.length, 0, "ş");
    typeInto(editor, node, 3, 0, "😀");
    expect(editor.getText()).toBe("Çal😀ışma günüş\n");
    expect(reads).toBe(0);
  });

  it("never takes it for the cursor's placeholder text", () => {
    // jsdom lays nothing out; the editor scrolls the caret into view when formatting.
    Range.prototype.getBoundingClientRect ??= () => new DOMRect();
    const editor = editorWith([{ insert: "ab\n" }]);
    editor.setSelection(1, 0, "silent");
    editor.format("bold", true, "user");
    const placeholder = textNodes(editor.root).find((node) => node.data.includes("\ufeff"));
    expect(placeholder).toBeDefined();
    placeholder!.data = "\ufeffğ";
    document.getSelection()!.collapse(placeholder!, 2);
    editor.update("user");
    expect(editor.getContents()).toEqual(core(editor).getDelta());
    expect(editor.getText()).toBe("ağb\n");
  });

  it.each([1, 2, 3, 4, 5, 6, 7, 8])(
    "keeps the running delta equal to the whole document (seed %i)",
    (seed) => {
      const random = seededRandom(seed);
      const pick = <T>(items: readonly T[]): T => items[Math.floor(random() * items.length)]!;
      const editor = editorWith([
        { insert: "Günaydın " },
        { insert: "dünya", attributes: { bold: true } },
        { insert: " 👋🏽 çiçek\nİkinci satır " },
        { insert: "bağlantı", attributes: { link: "https://ornek.com.tr" } },
        { insert: "\n" },
      ]);
      const editorCore = core(editor);
      const getDelta = editorCore.getDelta.bind(editorCore);
      let reads = 0;
      editorCore.getDelta = () => {
        reads += 1;
        return getDelta();
      };
      let singleNode = 0;
      let composed = editor.getContents();
      editor.on("text-change", (change: Delta) => {
        for (const op of change.ops) {
          if (typeof op.insert === "string") expect(hasLoneSurrogate(op.insert)).toBe(false);
        }
        composed = composed.compose(change);
      });
      for (let step = 0; step < 150; step++) {
        const nodes = textNodes(editor.root).filter((node) => !node.data.includes("\ufeff"));
        const node = pick(nodes);
        const offsets = boundaries(node.data);
        const at = pick(offsets);
        const following = offsets.filter((offset) => offset > at);
        // Mostly typing, sometimes deleting a character, sometimes replacing a selection.
        const roll = random();
        const end =
          roll < 0.6 || following.length === 0
            ? at
            : following[Math.floor(random() * 2) % following.length]!;
        const inserted =
          roll < 0.8 ? Array.from({ length: 1 + (step % 2) }, () => pick(PIECES)).join("") : "";
        if (end === at && inserted === "") continue;
        const readsBefore = reads;
        typeInto(editor, node, at, end - at, inserted);
        if (reads === readsBefore) singleNode += 1;
        const whole = getDelta();
        expect(editor.getContents()).toEqual(whole);
        expect(composed).toEqual(whole);
      }
      // Most edits went the single-node way: the comparison above is about that path.
      expect(singleNode).toBeGreaterThan(75);
    },
  );

  it.each([1, 2, 3])("holds a long text in pieces and hands it out whole (seed %i)", (seed) => {
    // jsdom lays nothing out; the editor scrolls the caret into view when formatting.
    Range.prototype.getBoundingClientRect ??= () => new DOMRect();
    const random = seededRandom(seed);
    const pick = <T>(items: readonly T[]): T => items[Math.floor(random() * items.length)]!;
    const text = Array.from(
      { length: 120 },
      (_, n) => `${n}. satır: çalışkan öğrenciler ışığı gördü. `.repeat(6) + "\n",
    ).join("");
    const editor = editorWith([
      { insert: text.slice(0, 5000) },
      { insert: "kalın", attributes: { bold: true } },
      { insert: text.slice(5000) },
    ]);
    const editorCore = core(editor);
    const getDelta = editorCore.getDelta.bind(editorCore);
    let composed = editor.getContents();
    editor.on("text-change", (change: Delta) => {
      composed = composed.compose(change);
    });
    for (let step = 0; step < 120; step++) {
      if (step % 20 === 19) {
        // Now and then an edit the editor reads back from the whole document.
        const index = Math.floor(random() * (editor.getLength() - 10));
        if (step % 40 === 19) editor.insertText(index, "\n", "user");
        else editor.formatText(index, 4, "italic", true, "user");
      } else {
        const node = pick(textNodes(editor.root).filter((item) => !item.data.includes("\ufeff")));
        const at = pick(boundaries(node.data));
        const removed = random() < 0.2 && at < node.data.length ? 1 : 0;
        typeInto(editor, node, at, removed, removed === 1 ? "" : pick(PIECES));
      }
      const whole = getDelta();
      expect(editor.getContents()).toEqual(whole);
      expect(composed).toEqual(whole);
    }
    // Typing into a long run leaves the running delta holding it in pieces.
    let start = 0;
    let longest = { start: 0, length: 0 };
    for (const op of editor.getContents().ops) {
      const length = (op.insert as string).length;
      if (length > longest.length) longest = { start, length };
      start += length;
    }
    expect(longest.length).toBeGreaterThan(8192);
    const [leaf] = editor.getLeaf(longest.start + (longest.length >> 1));
    typeInto(editor, leaf!.domNode as Text, 0, 0, "ş");
    expect(editor.getContents()).toEqual(getDelta());
    expect(editorCore.delta.ops.length).toBeGreaterThan(editor.getContents().ops.length);
  });
});
