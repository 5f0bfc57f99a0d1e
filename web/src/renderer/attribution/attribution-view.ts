// The attribution view of the editor: the source badge with its AI-trace panel, the colouring
// of attributed text by model, the footnote marks, the source legend under the page and the
// hover toolbar over words and contributions. It only reads the document; every change goes
// back to the application module through the callbacks it was given.

import type Quill from "quill";
import {
  emptyAttribution,
  type Attribution,
  type AttributedRange,
  type Contribution,
  type Presentation,
} from "../../model/attribution";
import { attributedRanges } from "../../model/attribution-ranges";
import { sourceNoteNumbers, sourceSummaryForContributions } from "../../model/attribution-sources";
import type { Document } from "../../model/document-codec";
import { inspectContribution } from "../../model/provenance-inspection";
import { setOwn } from "../../model/text-rules";
import { modelList, PRESENTATIONS, STATUS_TOOLTIP, statusText } from "./attribution-colors";
import { legendRows, pageLegend, type LegendContext } from "./attribution-legend";
import { AttributionPaint, characterBounds, editorRange } from "./attribution-paint";
import { SourcePanel } from "./attribution-panel";
import { ContributionTools } from "./contribution-tools";
import { element } from "../app/dom";
import { OUTPUT_VIEWS, type OutputMode } from "../app/output-view";
import {
  selectedWordTarget,
  wordTargetAt,
  type TextSelection,
  type WordTarget,
} from "../editor/word-target";

/** Milliseconds the pointer rests on a new target before the toolbar shows it. */
export const SHOW_DELAY = 150;
/** Milliseconds before the toolbar hides once the pointer left its target. */
export const HIDE_DELAY = 220;

/** What the application module gives the view. */
export interface AttributionViewOptions {
  /** The active document; null before start-up. */
  document(): Document | null;
  /** True while closing or while the document is read-only. */
  isClosing(): boolean;
  /** True while the AI panel is busy. */
  isBusy(): boolean;
  /** Selects an output view. */
  outputView(mode: OutputMode): void;
  /** Opens the reference panel on the text. */
  lookup(request: { text: string }): void;
  /** A new attribution state made in the view (presentation, a model colour). */
  changed(next: Attribution): void;
  /** Renews the contribution. */
  regenerate(id: string): void;
  /** Reverts the contribution. */
  revert(id: string): void;
  /** Opens the declaration dialog on the declaration. */
  editDeclaration(id: string): void;
  /** Removes the declaration. */
  removeDeclaration(id: string): void;
}

/** A point in window coordinates where the toolbar is anchored. */
interface Anchor {
  left: number;
  top: number;
}

// Hand-written: the panel, toolbar and marks are made here, so their few rules live with them.
// The toolbar stands over the line above its target: only its controls take the pointer, so a
// drag may start on the text under the rest of it.
const VIEW_CSS = `
.attribution-panel{position:fixed;z-index:40;display:grid;gap:10px;width:min(340px,calc(100vw - 16px));overflow:auto;padding:12px 14px;border:1px solid var(--line);border-radius:8px;background:var(--paper,#fff);box-shadow:0 8px 24px rgba(0,0,0,.12)}
.source-legend-row{display:flex;flex-wrap:wrap;align-items:center;gap:4px 10px}
.source-credit{display:inline-flex;align-items:center;gap:5px}
.source-swatch{display:inline-block;width:10px;height:10px;border-radius:2px}
.source-credit input[type=color]{width:22px;height:18px;padding:0;border:0;background:none}
.attribution-control{display:grid;gap:4px}
.ai-contribution-tools{position:absolute;z-index:30;pointer-events:none;display:flex;flex-wrap:wrap;align-items:center;gap:6px;padding:6px 8px;border:1px solid var(--line);border-radius:8px;background:var(--paper,#fff);box-shadow:0 6px 18px rgba(0,0,0,.12);font-size:12px}
.contribution-group{display:flex;flex-wrap:wrap;align-items:center;gap:6px}
.ai-contribution-tools button,.contribution-sources{pointer-events:auto}
.contribution-sources{flex-basis:100%;max-height:220px;overflow:auto}
.attribution-notes{position:absolute;inset:0;pointer-events:none}
.attribution-note-mark{position:absolute;color:#414141;font-size:10px;line-height:1}
`;

/** The attribution view; lives as long as the page. */
export class AttributionView {
  /** The visible attributed ranges at the last render. */
  ranges: AttributedRange[] = [];
  /** The editor text at the last render. */
  currentText = "";

  private state: Attribution = emptyAttribution();
  private activeId: string | null = null;
  private activeTarget: WordTarget | null = null;
  private shownKey: string | null = null;
  private pendingKey: string | null = null;
  private showTimer: ReturnType<typeof setTimeout> | undefined;
  private hideTimer: ReturnType<typeof setTimeout> | undefined;
  private selecting = false;
  private inToolbarBox = false;
  private pointerAt: { x: number; y: number } | null = null;
  private pointerMoved = false;
  private selection: TextSelection | null = null;
  private readonly pageScroll = element("page-scroll");
  private readonly badgeStatus = element("source-status");
  private readonly sourceLegend = element("document-source-legend");
  private readonly panel: SourcePanel;
  private readonly tools: ContributionTools;
  private readonly paint: AttributionPaint;

  constructor(
    private readonly editor: Quill,
    private readonly options: AttributionViewOptions,
  ) {
    this.panel = new SourcePanel(
      element<HTMLButtonElement>("source-info"),
      element("source-badge"),
      element<HTMLButtonElement>("ai-declaration-button"),
    );
    this.tools = new ContributionTools({
      lookup: () => this.lookup(),
      renew: () => this.act((entry) => options.regenerate(entry.id)),
      revert: () =>
        this.act((entry) => {
          options.revert(entry.id);
          this.hide();
        }),
      editDeclaration: () => this.act((entry) => options.editDeclaration(entry.id)),
      removeDeclaration: () => this.act((entry) => options.removeDeclaration(entry.id)),
      sources: () =>
        this.act((entry) =>
          this.tools.toggleSources(inspectContribution(entry, options.document() ?? undefined)),
        ),
    });
    this.paint = new AttributionPaint(editor, this.pageScroll, VIEW_CSS);
    this.pageScroll.append(this.tools.element);
    this.sourceLegend.title = STATUS_TOOLTIP;
    this.wirePanel();
    this.wireEditor();
    this.wireTools();
    this.wireBoxes();
  }

  /** Draws status, legends, highlights and marks for the active document and editor text. */
  render(): void {
    this.hide();
    const active = this.options.document();
    const state = active?.attribution ?? emptyAttribution();
    const text = this.editor.getText();
    this.state = state;
    this.currentText = text;
    // The ranges are worked out once per redraw: summary, notes and paint all read them.
    this.ranges = attributedRanges(state, text);
    const present = new Set(this.ranges.map((range) => range.contributionId));
    const summary = sourceSummaryForContributions(state, present);
    this.panel.presentation.value = state.presentation;
    const context: LegendContext = {
      state,
      summary,
      models: modelList(state, summary),
      notes: sourceNoteNumbers(state, present),
    };
    const status = statusText(summary);
    this.panel.status.textContent = status;
    this.badgeStatus.textContent = status;
    this.panel.legend.replaceChildren(
      ...legendRows({ ...context, pickColor: (model, color) => this.pickColor(model, color) }),
    );
    this.sourceLegend.replaceChildren(
      ...(active === null ? [] : pageLegend(active.origin, context)),
    );
    this.paint.paint(state, this.ranges, context.models);
  }

  /** Hides the toolbar and forgets its target. */
  hide(): void {
    this.clearTimers();
    this.pendingKey = null;
    this.shownKey = null;
    this.activeId = null;
    this.activeTarget = null;
    this.tools.hide();
  }

  /** Shows the toolbar for a selection: the selected word or concept, or the word at the caret. */
  focusSelection(range: TextSelection | null): void {
    if (range !== null) this.selection = range;
    if (range === null || this.selecting || this.options.isClosing()) return;
    const text = this.editor.getText();
    const target =
      range.length > 0 ? selectedWordTarget(text, range) : wordTargetAt(text, range.index);
    if (target === null) {
      this.hide();
      return;
    }
    this.show(target, this.firstBox(target));
  }

  // -------------------------------------------------------------------------------------
  // Panel

  private wirePanel(): void {
    this.panel.presentation.addEventListener("change", () => {
      const value = this.panel.presentation.value as Presentation;
      if (this.options.isClosing() || !PRESENTATIONS.some((entry) => entry.value === value)) {
        this.panel.presentation.value = this.state.presentation;
        return;
      }
      this.change((next) => {
        next.presentation = value;
      });
    });
    this.panel.outputView.addEventListener("change", () => {
      const value = this.panel.outputView.value;
      const mode = OUTPUT_VIEWS.find((entry) => entry.value === value);
      if (mode !== undefined && !this.options.isClosing()) this.options.outputView(mode.value);
    });
  }

  private pickColor(model: string, color: string): void {
    this.change((next) => {
      const colors = next.modelColors ?? {};
      setOwn(colors, model, color);
      next.modelColors = colors;
    });
  }

  private change(update: (next: Attribution) => void): void {
    const active = this.options.document();
    if (active === null || this.options.isClosing()) return;
    const next = structuredClone(active.attribution ?? emptyAttribution());
    update(next);
    this.options.changed(next);
  }

  // -------------------------------------------------------------------------------------
  // Hover toolbar

  private wireEditor(): void {
    const root = this.editor.root;
    // The engine sends a move at the pointer's resting place when the page changes under it
    // (a panel closing over the text, a toolbar showing): the user did not move, so a word
    // under a resting pointer neither takes the toolbar nor hides the selection's.
    document.addEventListener(
      "pointermove",
      (event) => {
        const at = this.pointerAt;
        this.pointerMoved = at === null || at.x !== event.clientX || at.y !== event.clientY;
        this.pointerAt = { x: event.clientX, y: event.clientY };
      },
      { capture: true },
    );
    root.addEventListener("pointermove", (event) => {
      if (this.pointerMoved) this.hover(event);
    });
    root.addEventListener("pointerleave", () => this.left());
    root.addEventListener("pointerdown", (event) => {
      this.hide();
      if (event.button === 0) this.selecting = true;
    });
    document.addEventListener("pointerup", (event) => {
      if (!this.selecting) return;
      this.selecting = false;
      this.focusSelection(this.editor.getSelection());
      // A drag released outside the editor and the toolbar has already left them.
      const hit = document.elementFromPoint(event.clientX, event.clientY);
      if (!this.onToolbar(event) && (hit === null || !root.contains(hit))) this.left();
    });
    // The see-through parts of the toolbar may stand over other parts of the page than the text.
    document.addEventListener("pointermove", (event) => {
      if (!this.pointerMoved) return;
      const inBox = this.onToolbar(event);
      if (inBox) this.cancelHide();
      else if (this.inToolbarBox && !root.contains(event.target as Node)) this.left();
      this.inToolbarBox = inBox;
    });
    this.pageScroll.addEventListener("scroll", () => {
      this.hide();
      this.paint.scheduleMarks();
    });
    window.addEventListener("resize", () => {
      this.hide();
      this.paint.scheduleMarks();
    });
  }

  private wireTools(): void {
    const tools = this.tools.element;
    tools.addEventListener("mousedown", (event) => {
      if (!this.tools.sourcesBox.contains(event.target as Node)) event.preventDefault();
    });
    tools.addEventListener("keydown", (event) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      this.hide();
      this.editor.focus();
    });
    tools.addEventListener("pointerenter", () => this.cancelHide());
    tools.addEventListener("pointerleave", () => this.scheduleHide());
  }

  // The link box stands in the editor's own layer, under the toolbar, and a dialog takes the
  // user's attention: the toolbar stays away while either is open.
  private wireBoxes(): void {
    const boxes = new MutationObserver(() => {
      if (this.boxOpen()) this.hide();
    });
    const linkBox = this.editor.container.querySelector(".ql-tooltip");
    if (linkBox !== null) boxes.observe(linkBox, { attributeFilter: ["class"] });
    boxes.observe(document.body, { subtree: true, attributeFilter: ["open"] });
  }

  private boxOpen(): boolean {
    return (
      this.editor.container.querySelector(".ql-tooltip.ql-editing:not(.ql-hidden)") !== null ||
      document.querySelector("dialog[open]") !== null
    );
  }

  private hover(event: PointerEvent): void {
    if (this.options.isClosing() || this.selecting || (event.buttons & 1) !== 0) return;
    // The text under the toolbar is covered by it: the pointer is on the toolbar.
    if (this.onToolbar(event)) {
      this.cancelShow();
      this.cancelHide();
      return;
    }
    // The text of the last render: every change renders, and reading the editor's whole text
    // on each pointer move would cost a copy of up to two million characters.
    const text = this.currentText;
    const position = this.positionAt(event.clientX, event.clientY);
    const target = position === null ? null : wordTargetAt(text, position, this.selection);
    const box = target === null ? null : this.lineBox(target, event.clientX, event.clientY);
    if (target === null || box === null) {
      this.left();
      return;
    }
    const key = `${target.start}:${target.end}`;
    if (key === this.shownKey) {
      this.cancelHide();
      return;
    }
    if (key === this.pendingKey) return;
    this.pendingKey = key;
    if (this.showTimer !== undefined) clearTimeout(this.showTimer);
    this.showTimer = setTimeout(() => {
      this.showTimer = undefined;
      this.show(target, box);
    }, SHOW_DELAY);
  }

  private show(target: WordTarget, anchor: Anchor): void {
    if (this.boxOpen()) {
      this.hide();
      return;
    }
    this.clearTimers();
    const covering = this.ranges.find(
      (range) => range.start <= target.start && target.end <= range.end,
    );
    const contribution =
      this.state.contributions.find((entry) => entry.id === covering?.contributionId) ?? null;
    this.activeId = contribution?.id ?? null;
    this.activeTarget = target;
    this.pendingKey = null;
    this.shownKey = `${target.start}:${target.end}`;
    this.tools.show({ target, contribution, busy: this.options.isBusy() });
    this.place(anchor);
  }

  // Within "page-scroll": above the anchor when it fits, else below; kept 8 px inside.
  private place(anchor: Anchor): void {
    const area = this.pageScroll;
    const box = area.getBoundingClientRect();
    const tools = this.tools.element;
    tools.style.maxWidth = `${Math.max(180, area.clientWidth - 16)}px`;
    const x = anchor.left - box.left + area.scrollLeft;
    const y = anchor.top - box.top + area.scrollTop;
    const rightmost = area.scrollLeft + area.clientWidth - tools.offsetWidth - 8;
    const left = Math.max(area.scrollLeft + 8, Math.min(x - 35, rightmost));
    let top = y - tools.offsetHeight - 10;
    if (top < area.scrollTop + 8) top = y + 28;
    top = Math.min(top, area.scrollTop + area.clientHeight - tools.offsetHeight - 8);
    tools.style.left = `${left}px`;
    tools.style.top = `${top}px`;
  }

  private lookup(): void {
    const target = this.activeTarget;
    if (this.options.isBusy() || target === null) return;
    this.hide();
    this.options.lookup({ text: target.text });
  }

  private act(run: (contribution: Contribution) => void): void {
    if (this.options.isBusy() || this.activeId === null) return;
    const contribution = this.state.contributions.find((entry) => entry.id === this.activeId);
    if (contribution !== undefined) run(contribution);
  }

  private positionAt(x: number, y: number): number | null {
    const page = document as {
      caretPositionFromPoint?(x: number, y: number): { offsetNode: Node; offset: number } | null;
      caretRangeFromPoint?(x: number, y: number): Range | null;
    };
    let caret: { node: Node; offset: number } | null = null;
    if (page.caretPositionFromPoint !== undefined) {
      const found = page.caretPositionFromPoint(x, y);
      if (found !== null) caret = { node: found.offsetNode, offset: found.offset };
    } else if (page.caretRangeFromPoint !== undefined) {
      const found = page.caretRangeFromPoint(x, y);
      if (found !== null) caret = { node: found.startContainer, offset: found.startOffset };
    }
    if (caret === null || !this.editor.root.contains(caret.node)) return null;
    try {
      const native = document.createRange();
      native.setStart(caret.node, caret.offset);
      const normalized = this.editor.selection.normalizeNative(native);
      return normalized === null ? null : this.editor.selection.normalizedToRange(normalized).index;
    } catch {
      return null;
    }
  }

  private clientRects(target: WordTarget): DOMRect[] {
    const range = editorRange(this.editor, target.start, target.end);
    if (range === null || typeof range.getClientRects !== "function") return [];
    return Array.from(range.getClientRects());
  }

  // The line box of the target under the pointer, with 3 px to spare left and right.
  private lineBox(target: WordTarget, x: number, y: number): Anchor | null {
    const line = this.clientRects(target).find(
      (rect) => y >= rect.top && y <= rect.bottom && x >= rect.left - 3 && x <= rect.right + 3,
    );
    return line === undefined ? null : { left: line.left, top: line.top };
  }

  private firstBox(target: WordTarget): Anchor {
    const first = this.clientRects(target)[0];
    if (first !== undefined) return { left: first.left, top: first.top };
    const origin = this.editor.container.getBoundingClientRect();
    const box = characterBounds(this.editor, target.start);
    return { left: origin.left + (box?.left ?? 0), top: origin.top + (box?.top ?? 0) };
  }

  private onToolbar({ clientX: x, clientY: y }: MouseEvent): boolean {
    if (this.tools.element.hidden) return false;
    const box = this.tools.element.getBoundingClientRect();
    return x >= box.left && x <= box.right && y >= box.top && y <= box.bottom;
  }

  // The pointer is on neither a target nor the toolbar: a target still waiting is not shown.
  private left(): void {
    this.cancelShow();
    this.scheduleHide();
  }

  private scheduleHide(): void {
    if (this.tools.element.hidden || this.hideTimer !== undefined) return;
    this.hideTimer = setTimeout(() => {
      this.hideTimer = undefined;
      if (!this.tools.element.contains(document.activeElement)) this.hide();
    }, HIDE_DELAY);
  }

  private cancelHide(): void {
    if (this.hideTimer !== undefined) clearTimeout(this.hideTimer);
    this.hideTimer = undefined;
  }

  private cancelShow(): void {
    this.pendingKey = null;
    if (this.showTimer !== undefined) clearTimeout(this.showTimer);
    this.showTimer = undefined;
  }

  private clearTimers(): void {
    this.cancelHide();
    this.cancelShow();
  }
}
