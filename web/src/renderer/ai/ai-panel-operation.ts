// What the AI panel shows for the chosen operation and support kind, and the rules that say
// whether a request may be sent and whether an answer is its own: functions over the panel's
// elements and values, no state.

import {
  AI_TOTAL_INPUT_MAX_CHARS,
  hasSupportSourceExcerpt,
  SUPPORT_SOURCE_MAX_CHARS,
  type GenerationRequest,
  type GenerationResult,
  type ModelCatalog,
  type Operation,
  type SupportKind,
} from "../../model/ai-types";
import { isLanguageCode } from "../../model/languages";
import { isBlank } from "../../model/text-rules";
import { setInfoTip } from "../app/markup";
import type { TextSnapshot } from "../editor/ai-insertion";
import * as T from "./ai-panel-texts";
import type { AIPanelElements } from "./ai-panel-view";

/**
 * Shows the fields of an operation and support kind: translation, whole document, support
 * source (required or not) and the news search when one is offered; with their placeholders
 * and descriptions.
 */
export function renderOperationFields(
  e: AIPanelElements,
  operation: Operation,
  kind: SupportKind | undefined,
  newsSearchOffered: boolean,
): void {
  e.translationFields.hidden = operation !== "translate";
  e.wholeDocumentField.hidden = operation === "support";
  e.supportFields.hidden = operation !== "support";
  e.newsEntry.hidden = !(operation === "support" && kind?.id === "news" && newsSearchOffered);
  const required = kind?.requiresSource === true;
  e.supportSource.required = required;
  e.supportSourceOptional.textContent = required ? "(gerekli)" : "(isteğe bağlı)";
  e.sourceRequirement.hidden = !required;
  e.supportSource.placeholder =
    kind?.id === "article"
      ? "İlgili pasajı yapıştır. Varsa yazar, eser, baskı, bölüm veya sayfa ve bağlantıyı ekle."
      : "Kaynağın ilgili bölümünü; varsa başlık, yazar, tarih ve bağlantısıyla birlikte buraya ekle.";
  e.instruction.placeholder =
    operation === "support" && kind?.id === "article"
      ? "Örn. Seçili ifade kaynakta aynen geçiyor mu, yoksa bir yorum mu? Yalnızca verilen pasajı kullan."
      : operation === "custom"
        ? "Modele ne yapmak istediğini yaz."
        : "Örn. Sesimi koru, yalnızca anlatımı sadeleştir.";
  e.instruction.required = operation === "custom";
  e.instructionOptional.hidden = operation === "custom";
  setInfoTip(
    e.supportDescription,
    kind?.id === "article"
      ? "Makale, kitap bölümü veya yazarın özgün metninden eklediğin pasajı seçili metinle karşılaştırabilirsin."
      : required
        ? "Paylaştığın kaynağa dayanarak metnine uygun bir ek önerir. Kaynakta olmayan olay, alıntı veya bilgi eklenmemeli."
        : kind?.id === "social"
          ? "Kaynak paylaşırsan ona dayanır; paylaşmazsan özgün bir sosyal medya taslağı önerir. Gerçek bir kişinin gönderisi gibi sunulmaz."
          : "Metnine uygun özgün bir ek önerir. Bilinen bir kişiye ya da gerçek olaya mal edilmez.",
  );
}

/** What decides whether a request may be sent now. */
export interface RequestDraft {
  operation: Operation;
  kind: SupportKind | undefined;
  /** The text that would be sent, and whether it is white space only; null without a scope. */
  text: string | null;
  blank: boolean;
  instruction: string;
  /** The support source; empty outside "support". */
  source: string;
  translationTarget: string;
  /** A mode is chosen and it has a usable model. */
  runnable: boolean;
  /** A request runs or a catalogue loads. */
  waiting: boolean;
  /** A news article is chosen while the connection cannot serve it. */
  newsConnectionMissing: boolean;
}

/** True when the draft may not be sent: every limit and requirement of a request. */
export function requestRefused(draft: RequestDraft): boolean {
  const { operation, kind, source, instruction } = draft;
  const text = draft.text ?? "";
  const supportRefused =
    operation === "support" &&
    (kind === undefined ||
      (kind.requiresSource && !hasSupportSourceExcerpt(source)) ||
      source.length > SUPPORT_SOURCE_MAX_CHARS);
  return (
    draft.text === null ||
    (draft.blank && operation !== "custom") ||
    text.length > T.MAX_SCOPE ||
    !draft.runnable ||
    draft.waiting ||
    supportRefused ||
    text.length + instruction.length + source.length > AI_TOTAL_INPUT_MAX_CHARS ||
    (operation === "translate" && !isLanguageCode(draft.translationTarget)) ||
    draft.newsConnectionMissing ||
    (operation === "custom" && isBlank(instruction))
  );
}

/** The panel's state that its buttons, selects and status lines follow. */
export interface ControlState extends Omit<RequestDraft, "waiting"> {
  generating: boolean;
  /** A catalogue loads. */
  loading: boolean;
  catalog: ModelCatalog | null;
  /** The scope of the snapshot shown, null without one. */
  scope: "selection" | "document" | null;
  newsSearchOffered: boolean;
  connectionChosen: boolean;
}

/** Enables, labels and hides the controls for the state: the send button and what it does. */
export function renderControls(e: AIPanelElements, state: ControlState): void {
  const { operation, generating, loading } = state;
  e.generate.disabled = requestRefused({ ...state, waiting: generating || loading });
  e.generate.textContent = generating
    ? "Metin hazırlanıyor…"
    : operation === "proofread"
      ? "Yerinde düzelt"
      : "İmlece ekle ↗";
  e.generationEffect.textContent = state.newsConnectionMissing
    ? T.NEWS_CONNECTION_NEEDED
    : operation === "proofread"
      ? state.scope === "selection"
        ? "Seçili bölüm yerinde düzeltilir."
        : "Belgenin tamamı yerinde düzeltilir."
      : "Yanıt imleç konumuna eklenir.";
  for (const control of [
    e.connection,
    e.mode,
    e.model,
    e.operation,
    e.translationTarget,
    e.supportKind,
    e.instruction,
    e.supportSource,
    e.wholeDocument,
  ]) {
    control.disabled = generating;
  }
  e.cancel.hidden = !generating;
  e.newsSearch.disabled = !(
    state.kind?.id === "news" &&
    state.newsSearchOffered &&
    state.scope !== null &&
    !generating
  );
  e.selectionInstruction.disabled = state.scope === null || generating;
  e.refresh.disabled = !state.connectionChosen || loading || generating;
  e.catalogStatus.textContent = T.catalogStatus(loading, state.catalog);
  e.refresh.textContent = state.catalog === null ? "Modelleri yükle" : "Yenile";
}

/** The scope line and its tip for a snapshot (null: none) whose sent text is `blank`. */
export function scopeTexts(
  snapshot: TextSnapshot | null,
  blank: boolean,
  wholeChosen: boolean,
): readonly [string, string] {
  return snapshot === null
    ? T.SCOPE_TEXTS.none
    : blank
      ? T.SCOPE_TEXTS.blank
      : snapshot.scope === "selection"
        ? T.SCOPE_TEXTS.selection
        : snapshot.context !== undefined
          ? T.SCOPE_TEXTS.context
          : wholeChosen
            ? T.SCOPE_TEXTS.chosen
            : T.SCOPE_TEXTS.document;
}

/** Whether an answer is the one to `request`: its id, connection and mode. */
export function isAnswer(result: GenerationResult, request: GenerationRequest): boolean {
  return (
    result.requestId === request.requestId &&
    result.connectionId === request.connectionId &&
    result.mode === request.mode
  );
}
