// The application module's actions behind the attribution toolbar: reverting the unchanged AI
// parts of a contribution, and renewing a contribution by running its stored request again.
// Both work on the active document through the host the application module gives them.

import type Quill from "quill";
import type History from "quill/modules/history";
import Delta from "quill-delta";
import {
  emptyAttribution,
  type Attribution,
  type Contribution,
  type ModelCredit,
  type RecordedContribution,
  type StoredRequest,
} from "../../model/attribution";
import { contributionRanges, hasEditedContribution } from "../../model/attribution-ranges";
import type { Document } from "../../model/document-codec";
import { planCaretInsertion, removalSeparator } from "../editor/proofread-plan";
import { shortcutLabel } from "../app/shortcuts";

/** Shown after a revert. */
export function revertedMessage(): string {
  return (
    "Bu katkının AI bölümleri kaldırıldı. Kendi düzeltmelerin korundu. " +
    `${shortcutLabel("Z")} ile geri getirebilirsin.`
  );
}

/** Shown when a correction is to be reverted: it is one undo step instead. */
export function correctionRevertMessage(): string {
  return (
    "Yazım düzeltmesi tek işlem olarak kaydedildi. Araç çubuğundaki Geri al veya " +
    `${shortcutLabel("Z")} ile geri alabilirsin.`
  );
}

/** Shown when a correction is to be renewed. */
export const CORRECTION_RENEW =
  "Yeni bir yazım kontrolü için ilgili metni seçip AI alanından Yazımı düzelt’i kullanabilirsin.";
/** Shown, as an error, when the contribution's connection is gone or changed provider. */
export const CONNECTION_CHANGED =
  "Bu katkının bağlantısı değişmiş veya kaldırılmış. AI alanından güncel bağlantıyla yeni bir ek oluşturabilirsin.";
/** Shown when the contribution no longer stands as it was written. */
export const RENEW_EDITED =
  "Bu katkı üzerinde düzenleme var. Düzeltmelerini korumak için AI alanından yeni bir ek oluştur; “Geri al” yalnız değişmemiş AI bölümlerini kaldırır.";

/** What both actions need from the application module. */
export interface ContributionActionHost {
  /** The document's editor. */
  editor: Quill;
  /** The active document; null before start-up. */
  document(): Document | null;
  /** True when the document may change now: ready, not closing, loading or read-only. */
  canChange(): boolean;
  /** True while the AI panel is busy. */
  isBusy(): boolean;
  /** Shows a message in the message bar, as an error when asked. */
  showMessage(message: string, isError?: boolean): void;
  /** Refreshes the undo and redo buttons. */
  refreshHistoryButtons(): void;
}

/** An AI answer as the AI panel hands it over. */
export interface AiResult {
  text: string;
  model: string;
  modelAlias?: string;
  connectionId: string;
  createdAt: string;
}

/** A renewed text ready to go in as a new AI contribution (the AI insertion of the page). */
export interface RenewedInsertion {
  /** The change replacing the old span by the new text. */
  change: Delta;
  /** Where the new text starts, and the text as inserted. */
  index: number;
  text: string;
  result: AiResult;
  request: StoredRequest;
  /** The old contribution's source and translation credits. */
  credits: { sourceModels?: ModelCredit[]; translationModels?: ModelCredit[] };
}

/** What renewing needs beyond the shared host. */
export interface RenewalHost extends ContributionActionHost {
  /** The workspace revision. */
  revision(): number;
  /** The connections of the current settings. */
  connections(): readonly { id: string; provider: string }[];
  /** Opens the AI panel and runs the request again; apply answers whether the result went in. */
  regenerate(request: StoredRequest, apply: (result: AiResult) => boolean): void;
  /** Inserts and records the renewed text; answers whether it was applied. */
  insert(insertion: RenewedInsertion): boolean;
}

/** What a revert does: nothing, a message for a correction, or one change. */
export type RevertPlan = { correction: true } | { change: Delta; caret: number } | null;

function attributionOf(document: Document): Attribution {
  return document.attribution ?? emptyAttribution();
}

function findContribution(state: Attribution, id: string): Contribution | undefined {
  return state.contributions.find((entry) => entry.id === id);
}

/**
 * One change deleting every visible range of the contribution; when the user edited it, a
 * space stands in for a range whose removal would glue a word or sentence end to the next word.
 */
export function planRevert(state: Attribution, text: string, id: string): RevertPlan {
  const contribution = findContribution(state, id);
  if (contribution === undefined || contribution.kind === "declared") return null;
  if (contribution.kind === "correction") return { correction: true };
  const ranges = contributionRanges(state, text, id);
  if (ranges.length === 0) return null;
  const edited = hasEditedContribution(state, text, id);
  const change = new Delta();
  let cursor = 0;
  for (const range of ranges) {
    change.retain(range.start - cursor);
    const separator = removalSeparator(text, range.start, range.end, edited);
    if (separator !== "") change.insert(separator);
    change.delete(range.end - range.start);
    cursor = range.end;
  }
  return { change, caret: ranges[0]!.start };
}

/** Removes the unchanged AI parts of a contribution as one undo step. */
export function revertContribution(host: ContributionActionHost, id: string): void {
  const active = host.document();
  if (active === null || !host.canChange() || host.isBusy()) return;
  const { editor } = host;
  const plan = planRevert(attributionOf(active), editor.getText(), id);
  if (plan === null) return;
  if ("correction" in plan) {
    host.showMessage(correctionRevertMessage());
    return;
  }
  const history = editor.getModule("history") as History;
  history.cutoff();
  editor.updateContents(plan.change, "user");
  history.cutoff();
  editor.setSelection(plan.caret, 0, "silent");
  editor.focus();
  host.refreshHistoryButtons();
  host.showMessage(revertedMessage());
}

/** The span a renewal replaces, or null when the contribution is not whole and unchanged. */
export function renewalSpan(
  state: Attribution,
  text: string,
  contribution: RecordedContribution,
): { start: number; end: number } | null {
  const tokens = state.tokens.filter((token) => token.contributionId === contribution.id);
  if (tokens.length === 0 || hasEditedContribution(state, text, contribution.id)) return null;
  const start = Math.min(...tokens.map((token) => token.start));
  const end = Math.max(...tokens.map((token) => token.end));
  return text.slice(start, end) === contribution.text ? { start, end } : null;
}

/** The change that puts a renewed text in place of the span, spaced against its neighbours. */
export function planRenewal(
  text: string,
  span: { start: number; end: number },
  generated: string,
): { change: Delta; index: number; text: string } | null {
  const without = text.slice(0, span.start) + text.slice(span.end);
  const planned = planCaretInsertion(without, span.start, generated);
  if (planned === null) return null;
  const change = new Delta()
    .retain(span.start)
    .delete(span.end - span.start)
    .insert(planned.text);
  return { change, index: planned.index, text: planned.text };
}

function renewalCredits(contribution: RecordedContribution): RenewedInsertion["credits"] {
  const credits: RenewedInsertion["credits"] = {};
  if (contribution.sourceModels !== undefined) credits.sourceModels = contribution.sourceModels;
  if (contribution.translationModels !== undefined) {
    credits.translationModels = contribution.translationModels;
  }
  return structuredClone(credits);
}

/** Runs a contribution's stored request again and puts the answer in its place. */
export function renewContribution(host: RenewalHost, id: string): void {
  const active = host.document();
  if (active === null || !host.canChange() || host.isBusy()) return;
  const state = attributionOf(active);
  const contribution = findContribution(state, id);
  if (contribution === undefined || contribution.kind === "declared") return;
  if (contribution.kind === "correction") {
    host.showMessage(CORRECTION_RENEW);
    return;
  }
  const connection = host
    .connections()
    .find((entry) => entry.id === contribution.request.connectionId);
  if (connection === undefined || connection.provider !== contribution.provider) {
    host.showMessage(CONNECTION_CHANGED, true);
    return;
  }
  const span = renewalSpan(state, host.editor.getText(), contribution);
  if (span === null) {
    host.showMessage(RENEW_EDITED);
    return;
  }
  const documentId = active.id;
  const revision = host.revision();
  const request = structuredClone(contribution.request);
  host.regenerate(request, (result) => {
    const current = host.document();
    if (current?.id !== documentId || host.revision() !== revision || !host.canChange()) {
      return false;
    }
    const text = host.editor.getText();
    if (text.slice(span.start, span.end) !== contribution.text) return false;
    const planned = planRenewal(text, span, result.text);
    if (planned === null) return false;
    return host.insert({ ...planned, result, request, credits: renewalCredits(contribution) });
  });
}
