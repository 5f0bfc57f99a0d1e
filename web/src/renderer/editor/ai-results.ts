// The road of AI and news results into the document: text snapshots for the panels, the
// test that a snapshot still stands, and the plans that turn a result into one recorded
// change, which the editor commits with its attribution as a single undo step. Refusals
// answer false without a message; planning failures are shown and answer false.

import type Quill from "quill";
import Delta from "quill-delta";
import type { SettingsView } from "../../model/ai-types";
import { emptyAttribution, type Attribution, type StoredRequest } from "../../model/attribution";
import type { Document, ImportEnvironment } from "../../model/document-codec";
import { isBlank } from "../../model/text-rules";
import { showError } from "../app/page-status";
import type { AiResult } from "../attribution/attribution-actions";
import {
  caretInsertionIndex,
  isSnapshotCurrent,
  newsInsertion,
  normalizeLineEnds,
  planCorrection,
  planInsertion,
  planNewsSummary,
  rangeCredits,
  takeTextSnapshot,
  type ContributionCredits,
  type LineFormats,
  type LiveText,
  type PlannedChange,
  type PlannedInsertion,
  type TextReader,
  type TextSnapshot,
} from "./ai-insertion";
import { planCaretInsertion } from "./proofread-plan";
import { runningOps } from "./running-text";

/** A news article's place was kept in a document that is no longer the active one. */
export const NEWS_PLACE_IN_OTHER_DOCUMENT =
  "Haberin yeri başka bir belgede kaldı. Tellora’da eklenecek yeri yeniden seç.";
/** The active document is shown read-only. */
export const NEWS_DOCUMENT_READ_ONLY = "Açık belge salt okunur; haber eklenemez.";

/** What the result road needs of the editor. */
export interface AiResultsHost {
  readonly editor: Quill;
  readonly environment: ImportEnvironment;
  /** True when the document may change now. */
  canEdit(): boolean;
  /** True while the active document is shown read-only. */
  isReadOnly(): boolean;
  activeDocument(): Document;
  revision(): number;
  /** True while a panel runs a request. */
  isBusy(): boolean;
  /** The editor's last selection. */
  selection(): { index: number; length: number } | null;
  /** The editor's live selection while it is a caret the user placed in the shown document. */
  liveSelection(): { index: number; length: number } | null;
  setSelection(range: { index: number; length: number }): void;
  showEditorSection(): void;
  /** Commits a planned change with its attribution as one undo step. */
  commit(change: Delta, caret: number, attribution: Attribution, article?: unknown): boolean;
}

/** The snapshots, checks and plans of AI and news results. */
export class AiResults {
  private currentSettings: SettingsView = {
    version: 1,
    profile: { displayName: "" },
    connections: [],
  };
  /** Where a news article would be inserted. */
  newsDestination: TextSnapshot | null = null;

  constructor(private readonly host: AiResultsHost) {}

  /** Replaces the settings view whose connections results are checked against. */
  setSettings(settings: SettingsView): void {
    this.currentSettings = structuredClone(settings);
  }

  /** The connections of the current settings. */
  connections(): SettingsView["connections"] {
    return this.currentSettings.connections;
  }

  private liveText(): LiveText | null {
    if (!this.host.canEdit()) return null;
    return {
      documentId: this.host.activeDocument().id,
      revision: this.host.revision(),
      text: this.host.editor.getText(),
    };
  }

  /** The text an AI request works on; null while nothing may change. */
  getTextSnapshot(wholeDocument: boolean, operation: string): TextSnapshot | null {
    const live = this.liveText();
    if (live === null) return null;
    // Without the focus, a selection the page still holds in the editor is no caret of the
    // user's: after a document switch it stands at the start of the new text.
    const selection = this.host.editor.hasFocus() ? this.host.liveSelection() : null;
    if (selection !== null) this.host.setSelection(selection);
    return this.snapshotOf(live, wholeDocument, operation);
  }

  private snapshotOf(live: LiveText, wholeDocument: boolean, operation: string) {
    const language = this.host.activeDocument().language ?? "auto";
    return takeTextSnapshot(
      {
        ...live,
        selection: this.host.selection(),
        language,
        reader: editorReader(this.host.editor),
      },
      wholeDocument,
      operation,
    );
  }

  /**
   * The place a caret or a selection in the text gives a news article, or null while the
   * active document has none: the start of the text is no place the user chose.
   */
  placeFromCaret(): TextSnapshot | null {
    const snapshot = this.getTextSnapshot(true, "support");
    return this.host.selection() === null ? null : snapshot;
  }

  /**
   * Where a news article goes: the remembered place while it stands. With none remembered the
   * end of the active editable document becomes the place and the caret, so that an adaptation
   * is written there too; an edit that made the place stale leaves its caret as the place.
   * Fails with the reason when the place is in another document or the document is read-only.
   */
  newsPlace(): TextSnapshot | null {
    const live = this.liveText();
    if (live === null) {
      if (this.host.isReadOnly()) throw new Error(NEWS_DOCUMENT_READ_ONLY);
      return null;
    }
    const kept = this.newsDestination;
    if (kept !== null && this.isCurrent(kept)) return kept;
    if (kept !== null && kept.documentId !== live.documentId) {
      throw new Error(NEWS_PLACE_IN_OTHER_DOCUMENT);
    }
    if (kept === null || this.host.selection() === null) {
      this.host.setSelection({ index: live.text.length - 1, length: 0 });
    }
    this.newsDestination = this.snapshotOf(live, true, "support");
    return this.newsDestination;
  }

  /** Whether a snapshot still stands as it was taken. */
  isCurrent(snapshot: TextSnapshot): boolean {
    return isSnapshotCurrent(snapshot, this.liveText());
  }

  /** Applies an AI result at its snapshot: true, false when refused, or "unchanged". */
  apply(
    snapshot: TextSnapshot,
    result: AiResult,
    request: StoredRequest,
    article?: unknown,
  ): boolean | "unchanged" {
    if (!this.isCurrent(snapshot)) return false;
    if (request.operation === "proofread") return this.applyProofread(snapshot, result, request);
    const text = this.host.editor.getText();
    if (article !== undefined) {
      let planned: PlannedInsertion | null;
      try {
        const at = snapshot.insertionIndex;
        planned = newsInsertion(
          text,
          at,
          result.text,
          article,
          lineFormatsAt(this.host.editor, text, at),
        );
      } catch (error) {
        showError(error);
        return false;
      }
      return planned !== null && this.insertAI(planned, result, request, undefined, article);
    }
    const planned = planCaretInsertion(text, caretInsertionIndex(text, snapshot), result.text);
    if (planned === null) return false;
    const credits =
      request.operation === "translate"
        ? rangeCredits(this.attribution(), text, snapshot.range)
        : undefined;
    const change = new Delta().retain(planned.index).insert(planned.text);
    const caret = planned.index + planned.text.length;
    return this.insertAI({ ...planned, change, caret }, result, request, credits);
  }

  private attribution(): Attribution {
    return this.host.activeDocument().attribution ?? emptyAttribution();
  }

  private connectionOf(result: AiResult) {
    return this.currentSettings.connections.find((entry) => entry.id === result.connectionId);
  }

  /** Inserts text as a recorded AI contribution in one undo step. */
  insertAI(
    insertion: PlannedInsertion,
    result: AiResult,
    request: StoredRequest,
    credits?: ContributionCredits,
    article?: unknown,
  ): boolean {
    const connection = this.connectionOf(result);
    if (connection === undefined) return false;
    return this.commitPlanned(
      () =>
        planInsertion({
          ops: this.host.editor.getContents().ops,
          attribution: this.attribution(),
          insertion,
          result,
          request,
          provider: connection.provider,
          id: this.host.environment.newId(),
          ...(credits === undefined ? {} : { credits }),
        }),
      article,
    );
  }

  /** Applies a proofreading answer at its snapshot. */
  applyProofread(
    snapshot: TextSnapshot,
    result: AiResult,
    request: StoredRequest,
  ): boolean | "unchanged" {
    if (!this.isCurrent(snapshot)) return false;
    const connection = this.connectionOf(result);
    if (connection === undefined) return false;
    let planned: PlannedChange | "unchanged";
    try {
      planned = planCorrection({
        ops: this.host.editor.getContents().ops,
        attribution: this.attribution(),
        range: snapshot.range,
        corrected: result.text,
        result,
        request,
        provider: connection.provider,
        id: this.host.environment.newId(),
      });
    } catch (error) {
      showError(error);
      return false;
    }
    if (planned === "unchanged") return "unchanged";
    return this.commitPlanned(() => planned);
  }

  /** Inserts a news article's summary at the remembered news destination. */
  insertNews(article: { summary?: unknown }): boolean {
    if (this.host.isBusy()) return false;
    const destination = this.newsPlace();
    if (destination === null) return false;
    const summary = typeof article.summary === "string" ? article.summary : "";
    let planned: PlannedChange;
    try {
      const text = this.host.editor.getText();
      const at = destination.insertionIndex;
      const insertion = newsInsertion(
        text,
        at,
        normalizeLineEnds(summary.trim()),
        article,
        lineFormatsAt(this.host.editor, text, at),
      );
      if (insertion === null) return false;
      planned = planNewsSummary(this.host.editor.getContents().ops, this.attribution(), insertion);
    } catch (error) {
      this.host.showEditorSection();
      showError(error);
      return false;
    }
    this.host.showEditorSection();
    return this.commitPlanned(() => planned, article);
  }

  /** Plans and commits an AI change; a failure is shown and answers false. */
  private commitPlanned(plan: () => PlannedChange, article?: unknown): boolean {
    try {
      const planned = plan();
      return this.host.commit(planned.change, planned.caret, planned.attribution, article);
    } catch (error) {
      showError(error);
      return false;
    }
  }
}

/** The block formats of the line at `index`, which its closing line end carries. */
function lineFormatsAt(editor: Quill, text: string, index: number): LineFormats {
  return editor.getContents(text.indexOf("\n", index), 1).ops[0]?.attributes ?? {};
}

/**
 * Reads ranges of the editor's text from the pieces its running delta holds it in: a range
 * is joined without being read, and blankness is read piece by piece.
 */
function editorReader(editor: Quill): TextReader {
  return {
    slice: ({ index, length }) => editor.getText(index, length),
    isBlank: ({ index, length }) =>
      runningOps(editor, index, length).every(
        (op) => typeof op.insert !== "string" || isBlank(op.insert),
      ),
  };
}
