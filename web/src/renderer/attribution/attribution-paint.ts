// What the attribution view draws over the text: one CSS custom highlight per model (where
// the engine offers them; the text stays uncoloured otherwise) and, in the footnote
// presentation, a bracketed note number after each contribution's last visible character.

import type Quill from "quill";
import type { Attribution, AttributedRange } from "../../model/attribution";
import { modelColor } from "./attribution-colors";

/** Prefix of the highlight names; the model's index in the model list follows. */
export const HIGHLIGHT_PREFIX = "tellora-model-";

/**
 * The colours hold only for the editor's text: the engine also gave a bare `::highlight()` rule
 * to text outside the ranges, in dialogs shown over the page.
 */
const TEXT_SCOPE = ".ql-editor";

interface HighlightRegistry {
  set(name: string, highlight: unknown): void;
  delete(name: string): void;
}

/** The engine's registry of CSS custom highlights, or null where it offers none. */
export function highlightSupport(): {
  registry: HighlightRegistry;
  make: (ranges: Range[]) => unknown;
} | null {
  const scope = globalThis as {
    CSS?: { highlights?: HighlightRegistry };
    Highlight?: new (...ranges: Range[]) => unknown;
  };
  const registry = scope.CSS?.highlights;
  const Highlight = scope.Highlight;
  if (registry === undefined || Highlight === undefined) return null;
  return { registry, make: (ranges) => new Highlight(...ranges) };
}

/** The DOM range of a text span, or null for a span the editor cannot map. */
export function editorRange(editor: Quill, start: number, end: number): Range | null {
  if (end > editor.getLength()) return null;
  try {
    const [startNode, startOffset, endNode, endOffset] = editor.selection.rangeToNative({
      index: start,
      length: end - start,
    });
    if (startNode === null || endNode === null) return null;
    const range = document.createRange();
    range.setStart(startNode, startOffset);
    range.setEnd(endNode, endOffset);
    return range;
  } catch {
    return null;
  }
}

/** Bounds of one character relative to the editor's container, or null. */
export function characterBounds(
  editor: Quill,
  index: number,
): { left: number; top: number; bottom: number; width: number } | null {
  try {
    return editor.getBounds(index, 1);
  } catch {
    return null;
  }
}

/** The highlights, their style rules and the footnote marks; added to the page once. */
export class AttributionPaint {
  private readonly style = document.createElement("style");
  private readonly notes = document.createElement("div");
  private names: string[] = [];
  private state: Attribution | null = null;
  private ranges: readonly AttributedRange[] = [];
  private frame = 0;

  /** `baseCss` stays at the head of the style element, before the highlight rules. */
  constructor(
    private readonly editor: Quill,
    private readonly pageScroll: HTMLElement,
    private readonly baseCss: string,
  ) {
    this.style.textContent = baseCss;
    document.head.append(this.style);
    this.notes.className = "attribution-notes";
    this.notes.setAttribute("aria-hidden", "true");
    editor.container.append(this.notes);
  }

  /** Colours the ranges by model and lays out the marks on the next frame. */
  paint(state: Attribution, ranges: readonly AttributedRange[], models: readonly string[]): void {
    this.state = state;
    this.ranges = ranges;
    const support = highlightSupport();
    for (const name of this.names) support?.registry.delete(name);
    this.names = [];
    let rules = "";
    if (support !== null) {
      for (const [name, group] of this.groups(state, ranges, models)) {
        support.registry.set(name, support.make(group.ranges));
        this.names.push(name);
        const color = modelColor(state, models, group.model);
        const look =
          state.presentation === "footnote"
            ? "color:#414141;text-decoration:underline dotted #a0a0a0"
            : `color:${color}`;
        rules += `${TEXT_SCOPE} ::highlight(${name}){${look}}\n`;
      }
    }
    // Rewritten only when it differs: new rules restyle the whole page.
    const css = this.baseCss + rules;
    if (this.style.textContent !== css) this.style.textContent = css;
    this.scheduleMarks();
  }

  /** Lays the marks out again on the next animation frame. */
  scheduleMarks(): void {
    if (this.frame !== 0) cancelAnimationFrame(this.frame);
    this.frame = requestAnimationFrame(() => {
      this.frame = 0;
      this.layoutMarks();
    });
  }

  private groups(
    state: Attribution,
    ranges: readonly AttributedRange[],
    models: readonly string[],
  ): Map<string, { model: string; ranges: Range[] }> {
    const byId = new Map(state.contributions.map((entry) => [entry.id, entry]));
    const groups = new Map<string, { model: string; ranges: Range[] }>();
    for (const range of ranges) {
      const model = byId.get(range.contributionId)?.model;
      const dom = model === undefined ? null : editorRange(this.editor, range.start, range.end);
      if (model === undefined || dom === null) continue;
      const name = HIGHLIGHT_PREFIX + models.indexOf(model);
      const group = groups.get(name) ?? { model, ranges: [] };
      group.ranges.push(dom);
      groups.set(name, group);
    }
    return groups;
  }

  // A mark whose character lies outside the scrolled page area (less 8 px) is left out.
  private layoutMarks(): void {
    this.notes.replaceChildren();
    const state = this.state;
    if (state === null || state.presentation !== "footnote") return;
    const area = this.pageScroll.getBoundingClientRect();
    const origin = this.editor.container.getBoundingClientRect();
    state.contributions.forEach((entry, i) => {
      const last = this.ranges.findLast((range) => range.contributionId === entry.id);
      const box = last === undefined ? null : characterBounds(this.editor, last.end - 1);
      if (box === null) return;
      if (origin.top + box.top < area.top + 8 || origin.top + box.bottom > area.bottom - 8) return;
      const mark = document.createElement("span");
      mark.className = "attribution-note-mark";
      mark.textContent = `[${i + 1}]`;
      mark.style.left = `${box.left + box.width + 1}px`;
      mark.style.top = `${box.top - 5}px`;
      this.notes.append(mark);
    });
  }
}
