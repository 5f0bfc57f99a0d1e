// A real editor on the page document with a text-change handler that moves the attribution
// the way the application module does, for the attribution view and history tests.

import Quill from "quill";
import type History from "quill/modules/history";
import Delta from "quill-delta";
import {
  emptyAttribution,
  type Attribution,
  type ChangeOp,
  type RecordedContribution,
} from "../src/model/attribution";
import { reconcileAttribution } from "../src/model/attribution-edits";
import { attributedRanges } from "../src/model/attribution-ranges";
import { recordContribution } from "../src/model/attribution-recording";
import type { Document } from "../src/model/document-codec";
import {
  attachAttributionHistory,
  restoreAttribution,
  type AttributionHistory,
} from "../src/renderer/attribution/attribution-history";
import { insertedText } from "../src/model/text-rules";
import { element } from "../src/renderer/app/dom";
import { makeDocument } from "./document-fixtures";
import "./jsdom-layout";
import { loadPageDocument } from "./page-document";

/** The page with an editor holding one document whose attribution follows every change. */
export class EditorPage {
  readonly editor: Quill;
  readonly document: Document;
  readonly history: AttributionHistory;
  /** The snapshot an undo or redo step replays. */
  pending: Attribution | null = null;
  /** Every snapshot the text-change handler replayed, in order. */
  readonly replays: Attribution[] = [];
  private transaction: Attribution | null = null;

  constructor(
    text = "Merhaba dünya\n",
    attribution: Attribution = emptyAttribution(),
    historyDelay = 800,
  ) {
    loadPageDocument();
    this.editor = new Quill(element("editor"), {
      modules: { history: { delay: historyDelay, maxStack: 150, userOnly: true } },
    });
    this.document = makeDocument(text, { origin: "created", attribution });
    this.editor.setContents(new Delta(this.document.delta.ops), "silent");
    this.history = attachAttributionHistory(this.undoHistory, {
      get: () => this.document.attribution,
      setPending: (snapshot) => {
        this.pending = snapshot;
      },
    });
    this.history.clear();
    this.editor.on("text-change", (change, old) => this.follow(change, old));
  }

  /** The editor's history module. */
  get undoHistory(): History {
    return this.editor.getModule("history") as History;
  }

  /** The document's attribution. */
  get attribution(): Attribution {
    return this.document.attribution!;
  }

  /** The editor text. */
  get text(): string {
    return this.editor.getText();
  }

  /** Applies a change as the user would. */
  edit(ops: ChangeOp[]): void {
    this.editor.updateContents(new Delta(ops as never), "user");
  }

  /** Inserts a model's text at index as one undo step with its contribution recorded. */
  insertAI(index: number, contribution: RecordedContribution): void {
    const change = new Delta().retain(index).insert(contribution.text);
    const after = insertedText(new Delta().insert(this.text).compose(change).ops);
    const moved = reconcileAttribution(this.attribution, this.text, after, change);
    this.transaction = recordContribution(moved, contribution, index, contribution.text);
    this.undoHistory.cutoff();
    try {
      this.editor.updateContents(change, "user");
    } finally {
      this.transaction = null;
    }
    this.undoHistory.cutoff();
  }

  /** Sets the attribution directly, as a declaration or a view change does (no undo step). */
  replaceAttribution(next: Attribution): void {
    this.document.attribution = next;
  }

  /** The visible attributed texts with their contribution ids. */
  visible(): string[] {
    return attributedRanges(this.attribution, this.text).map(
      (range) => `${range.contributionId}:${this.text.slice(range.start, range.end)}`,
    );
  }

  private follow(change: Delta, old: Delta): void {
    const newText = this.text;
    if (this.transaction !== null) {
      this.document.attribution = this.transaction;
    } else {
      if (this.pending !== null) this.replays.push(this.pending);
      const moved = reconcileAttribution(this.attribution, insertedText(old.ops), newText, change);
      this.document.attribution =
        this.pending === null ? moved : restoreAttribution(this.pending, moved);
    }
    this.document.delta = { ops: this.editor.getContents().ops as never };
    this.history.afterChange();
  }
}
