// The AI work area beside the editor: the user picks a connection, loads its catalogue,
// chooses a mode and a model and an operation, sees the text that will be sent and runs one
// request at a time. It never edits the document: the application module gives it text
// snapshots and an `apply` callback. The same busy slot serves the attribution view's
// regeneration and the reference panel's word translation. Late answers are dropped by two
// sequence counters, one for catalogues and one for requests.

import {
  CORVELLAN_ACCOUNT_CONNECTION,
  hasSupportSourceExcerpt,
  supportKind,
  type ConnectionSummary,
  type GenerationRequest,
  type GenerationResult,
  type Mode,
  type ModelCatalog,
  type Operation,
  type SettingsView,
} from "../../model/ai-types";
import type { StoredRequest } from "../../model/attribution";
import { REQUEST_IDENTIFIER } from "../../model/attribution-records";
import {
  isLanguageCode,
  isTextLanguage,
  languageLabel,
  type LanguageCode,
  type TextLanguage,
} from "../../model/languages";
import type { DesktopBridge } from "../../shell/desktop-bridge";
import { element, errorMessage, option } from "../app/dom";
import { setInfoTip } from "../app/markup";
import type { TextSnapshot } from "../editor/ai-insertion";
import * as T from "./ai-panel-texts";
import { makeAIPanel, type AIPanelElements } from "./ai-panel-view";

export { billingNote } from "./ai-panel-texts";

/** What `apply` answers: applied, refused, or a correction that changed nothing. */
export type ApplyOutcome = boolean | "unchanged";

/** A news article as the news panel hands it over. */
export interface NewsArticle {
  title?: unknown;
  sourceName?: unknown;
  publishedAt?: unknown;
  sourceUrl?: unknown;
  summary?: unknown;
}

/** A word translation asked for by the reference panel. */
export interface TermRequest {
  requestId: string;
  text: string;
  sourceLanguage: string;
  targetLanguage: string;
}

/** What the application module gives the panel. */
export interface AIPanelOptions {
  bridge: Pick<DesktopBridge, "getModels" | "generate" | "cancelAI">;
  isClosing(): boolean;
  getLanguage?(): string | undefined;
  getSnapshot(wholeDocument: boolean, operation: Operation): TextSnapshot | null;
  isCurrent(snapshot: TextSnapshot): boolean;
  openSettings(): void;
  findNews?(snapshot: TextSnapshot): void;
  apply(
    snapshot: TextSnapshot,
    result: GenerationResult,
    request: GenerationRequest,
    article?: NewsArticle,
  ): ApplyOutcome;
  /** A fresh random UUID; the browser's by default. */
  newId?(): string;
}

interface Selection {
  modeId?: string;
  modelId?: string;
}

// Runs on every keystroke over up to two million characters: a search for the first
// non-white-space character, where a trim would copy the text.
const isBlank = (text: string) => !/\S/.test(text);

const NEWS_FIELDS = ["title", "sourceName", "publishedAt", "sourceUrl", "summary"] as const;

export class AIPanel {
  private settings: SettingsView = { version: 1, profile: { displayName: "" }, connections: [] };
  private catalog: ModelCatalog | null = null;
  private readonly catalogs = new Map<string, ModelCatalog>();
  private readonly selections = new Map<string, Selection>();
  private catalogSequence = 0;
  private requestSequence = 0;
  private requestId: string | null = null;
  private loadingModels = false;
  private catalogLoad: Promise<void> | null = null;
  private generating = false;
  private termRequestId: string | null = null;
  private rejectTerm: ((error: Error) => void) | null = null;
  private documentLanguage: TextLanguage | null = null;
  private newsArticle: { documentId: string; article: NewsArticle } | null = null;
  /** The connection whose catalogue and selection are shown. */
  private connectionId: string | null = null;
  /** The snapshot of the scope view, and the text it sends. */
  private snapshot: TextSnapshot | null = null;
  private sendText = "";
  /** Whether `sendText` is white space only; read from the snapshot, not from the text. */
  private sendBlank = true;
  /** A close cancelled a request while the panel could not say so. */
  private canceledByClose = false;
  private readonly e: AIPanelElements;

  constructor(private readonly options: AIPanelOptions) {
    this.e = makeAIPanel();
    element("workspace").append(this.e.panel);
    this.wire();
    this.renderOperation();
  }

  // Public operations ---------------------------------------------------------------

  /** True while a generation, regeneration or word translation runs. */
  isBusy(): boolean {
    return this.generating;
  }

  /** Takes a new settings view: keeps what still applies, cancels and reloads. */
  setSettings(view: SettingsView): void {
    if (this.closing()) return;
    this.rememberSelection();
    const changed = (id: string) => {
      const before = this.settings.connections.find((entry) => entry.id === id);
      const after = view.connections.find((entry) => entry.id === id);
      return (
        before === undefined ||
        after === undefined ||
        before.provider !== after.provider ||
        before.baseUrl !== after.baseUrl ||
        before.hasKey !== after.hasKey
      );
    };
    for (const id of [...this.selections.keys()]) if (changed(id)) this.selections.delete(id);
    this.catalogs.clear();
    this.settings = view;
    const previous = this.connectionId;
    this.e.connection.replaceChildren(
      ...view.connections.map((entry) => option(entry.id, entry.name)),
    );
    const kept = view.connections.some((entry) => entry.id === previous);
    this.connectionId = kept ? previous : (view.connections[0]?.id ?? null);
    this.e.connection.value = this.connectionId ?? "";
    this.catalogSequence++;
    this.loadingModels = false;
    this.catalogLoad = null;
    this.catalog = null;
    void this.cancel();
    this.feedback("");
    this.e.empty.hidden = view.connections.length > 0;
    this.e.controls.hidden = view.connections.length === 0;
    this.renderCatalog();
    this.renderOperation();
    if (!this.e.panel.hidden) void this.loadModels();
  }

  /** Opens or closes the panel (without a flag: the other state). */
  toggle(open?: boolean): void {
    if (this.closing()) return;
    const next = open ?? this.e.panel.hidden;
    this.e.panel.hidden = !next;
    const button = element("ai-toggle");
    button.setAttribute("aria-expanded", String(next));
    button.classList.toggle("is-active", next);
    document.body.classList.toggle("ai-is-open", next);
    if (!next) return;
    this.refreshScope();
    if (this.catalog === null && !this.loadingModels) void this.loadModels();
  }

  /**
   * Recomputes the scope and language lines from a fresh snapshot. Nothing while hidden:
   * the application calls this once a frame while the user types, and opening refreshes.
   */
  refreshScope(): void {
    if (this.closing() || this.e.panel.hidden) return;
    const e = this.e;
    const language = this.options.getLanguage?.();
    const textLanguage: TextLanguage = isTextLanguage(language) ? language : "auto";
    if (textLanguage !== this.documentLanguage) {
      this.documentLanguage = textLanguage;
      e.translationTarget.value = textLanguage === "tr" || textLanguage === "auto" ? "en" : "tr";
    }
    const label = languageLabel(textLanguage);
    e.languageDescription.textContent = `Metin dili: ${label}`;
    e.languageDescription.title =
      textLanguage === "auto"
        ? "Model mevcut metnin dilini korur. Belge dilini üst çubuktan belirleyebilirsin."
        : `Düzenleme ve üretim isteklerinde ${label} kullanılır; çeviride hedef dil geçerlidir.`;
    const operation = this.operation();
    const chosen = e.wholeDocument.checked && operation !== "support";
    const snapshot = this.options.getSnapshot(chosen, operation);
    if (
      this.newsArticle !== null &&
      snapshot !== null &&
      snapshot.documentId !== this.newsArticle.documentId
    ) {
      this.forgetArticle(true);
    }
    this.snapshot = snapshot;
    this.sendText = snapshot === null ? "" : (snapshot.context ?? snapshot.text);
    this.sendBlank =
      snapshot === null ||
      (snapshot.context === undefined ? snapshot.blank : isBlank(snapshot.context));
    const length = this.sendText.length;
    e.scopeCount.textContent = length > 0 ? T.characterCount(length) : "";
    const [text, tip] =
      snapshot === null
        ? T.SCOPE_TEXTS.none
        : this.sendBlank
          ? T.SCOPE_TEXTS.blank
          : snapshot.scope === "selection"
            ? T.SCOPE_TEXTS.selection
            : snapshot.context !== undefined
              ? T.SCOPE_TEXTS.context
              : chosen
                ? T.SCOPE_TEXTS.chosen
                : T.SCOPE_TEXTS.document;
    const tooLong = length > T.MAX_SCOPE;
    e.scopeDescription.textContent = tooLong ? T.scopeTooLong(length) : text;
    e.scopeDescription.dataset.error = String(tooLong);
    setInfoTip(e.scopeHelp, tip);
    e.sourceDetails.hidden = snapshot === null;
    this.renderPreview();
    this.updateControls();
  }

  /** Runs a stored request again with a new id; the caller's apply takes the answer. */
  regenerate(stored: StoredRequest, apply: (result: GenerationResult) => ApplyOutcome): void {
    if (this.closing() || this.generating) return;
    const usable = this.settings.connections.some(
      (entry) => entry.id === stored.connectionId && entry.hasKey,
    );
    if (!usable) {
      this.feedback(T.CONNECTION_GONE, true);
      return;
    }
    const request = { ...structuredClone(stored), requestId: this.newId() };
    void this.runGeneration(request as GenerationRequest, T.RENEWED, apply);
  }

  /** Prepares a news-based support request; false while busy or without a gateway connection. */
  useNewsArticle(article: NewsArticle, snapshot: TextSnapshot): boolean {
    if (this.generating || this.closing()) return false;
    const withKey = this.settings.connections.filter((entry) => entry.hasKey);
    const connection =
      withKey.find((entry) => entry.id === CORVELLAN_ACCOUNT_CONNECTION) ??
      withKey.find((entry) => entry.provider === "gateway");
    if (connection === undefined) {
      this.options.openSettings();
      return false;
    }
    if (connection.id !== this.connectionId) {
      this.e.connection.value = connection.id;
      this.onConnectionChange();
    }
    const e = this.e;
    e.operation.value = "support";
    e.supportKind.value = "news";
    e.wholeDocument.checked = false;
    this.newsArticle = { documentId: snapshot.documentId, article };
    e.supportSource.value = NEWS_FIELDS.map((key) => article[key])
      .filter((value): value is string => typeof value === "string" && value !== "")
      .join("\n");
    e.instruction.value = "";
    this.toggle(true);
    this.renderOperation();
    this.feedback(T.NEWS_READY);
    return true;
  }

  /** Translates a short term for the reference panel; failures are thrown to the caller too. */
  async translateTerm(term: TermRequest): Promise<GenerationResult> {
    const text = String(term.text ?? "")
      .trim()
      .replace(/\s+/g, " ");
    const valid =
      text !== "" &&
      text.length <= 120 &&
      text.split(" ").length <= 8 &&
      typeof term.requestId === "string" &&
      REQUEST_IDENTIFIER.test(term.requestId) &&
      isTextLanguage(term.sourceLanguage) &&
      isLanguageCode(term.targetLanguage);
    if (!valid) throw new Error(T.TERM_INVALID);
    if (term.sourceLanguage === term.targetLanguage) throw new Error(T.TERM_SAME_LANGUAGE);
    if (this.closing()) throw new Error(T.TERM_CLOSING);
    if (this.generating) throw new Error(T.TERM_BUSY);
    const connection = this.currentConnection();
    if (connection === undefined || !connection.hasKey) throw new Error(T.TERM_NO_CONNECTION);
    const sequence = ++this.requestSequence;
    this.requestId = term.requestId;
    this.termRequestId = term.requestId;
    this.generating = true;
    const aborted = new Promise<never>((_, reject) => {
      this.rejectTerm = reject;
    });
    aborted.catch(() => undefined);
    this.feedback(T.TERM_PREPARING);
    this.updateControls();
    const current = () => !this.closing() && sequence === this.requestSequence;
    try {
      if (this.catalog === null) await Promise.race([this.loadModels(true), aborted]);
      if (!current() || this.connectionId !== connection.id) {
        throw new Error(T.TERM_CANCELED_OR_CHANGED);
      }
      const catalog = this.catalog as ModelCatalog | null;
      if (catalog === null || catalog.connectionId !== connection.id) {
        throw new Error(T.TERM_NO_CATALOG);
      }
      const mode = this.e.mode.value as Mode;
      if (mode === ("" as Mode) || !this.hasUsableModel(mode)) throw new Error(T.TERM_NO_MODEL);
      const request: GenerationRequest = {
        requestId: term.requestId,
        connectionId: connection.id,
        mode,
        ...(mode === "router" ? {} : { modelId: this.e.model.value }),
        operation: "translate",
        text,
        textLanguage: term.sourceLanguage as TextLanguage,
        targetLanguage: term.targetLanguage as LanguageCode,
        instruction: "",
      };
      const result = await Promise.race([this.options.bridge.generate(request), aborted]);
      if (!current()) throw new Error(T.TERM_CANCELED);
      if (!this.matches(result, request)) throw new Error(T.TERM_MISMATCH);
      this.feedback(
        `Sözcük çevirisi tamamlandı. Kullanılan model: ${result.model}.${T.billingNote(result.billing)}`,
      );
      return result;
    } catch (error) {
      if (current()) this.feedback(errorMessage(error), true);
      throw error;
    } finally {
      if (sequence === this.requestSequence) {
        this.generating = false;
        this.requestId = null;
        this.termRequestId = null;
        this.rejectTerm = null;
        this.updateControls();
      }
    }
  }

  /** Cancels the word translation with this id, if it is the one running. */
  cancelTermTranslation(id: string): void {
    if (this.termRequestId !== null && this.termRequestId === id) void this.cancel();
  }

  /** Stops catalogue loads and cancels the running request; resolves once the cancel is sent. */
  async prepareClose(): Promise<void> {
    this.catalogSequence++;
    // The load's own end no longer counts, so nothing else would clear its state.
    this.loadingModels = false;
    this.catalogLoad = null;
    await this.cancel();
  }

  /**
   * Gives the panel back after a close that did not happen: it tells of the request the close
   * cancelled and shows its controls idle, also while hidden.
   */
  resumeAfterCloseFailure(): void {
    if (this.closing()) return;
    if (this.canceledByClose) this.feedback(T.CANCELED);
    this.canceledByClose = false;
    this.updateControls();
    this.refreshScope();
  }

  // Wiring ----------------------------------------------------------------------------

  private wire(): void {
    const e = this.e;
    e.close.addEventListener("click", () => this.toggle(false));
    e.addConnection.addEventListener("click", () => this.options.openSettings());
    e.connection.addEventListener("change", () => this.onConnectionChange());
    e.refresh.addEventListener("click", () => void this.loadModels());
    e.mode.addEventListener("change", () => {
      this.rememberSelection();
      this.renderMode();
    });
    e.model.addEventListener("change", () => {
      this.rememberSelection();
      this.renderRuntimeNote();
      this.updateControls();
    });
    e.operation.addEventListener("change", () => this.renderOperation());
    e.supportKind.addEventListener("change", () => {
      if (e.supportKind.value !== "news") this.forgetArticle(true);
      this.renderOperation();
    });
    e.supportSource.addEventListener("input", () => {
      this.forgetArticle(false);
      this.renderNewsSource();
      this.updateControls();
    });
    e.instruction.addEventListener("input", () => this.updateControls());
    e.translationTarget.addEventListener("change", () => this.updateControls());
    e.wholeDocument.addEventListener("change", () => this.refreshScope());
    e.sourceDetails.addEventListener("toggle", () => this.renderPreview());
    e.selectionInstruction.addEventListener("click", () => this.takeSelectionAsInstruction());
    e.newsSearch.addEventListener("click", () => {
      if (this.snapshot !== null && !this.generating) this.options.findNews?.(this.snapshot);
    });
    e.generate.addEventListener("click", () => this.generate());
    e.cancel.addEventListener("click", () => void this.cancel());
  }

  private closing(): boolean {
    return this.options.isClosing();
  }

  private newId(): string {
    return this.options.newId?.() ?? crypto.randomUUID();
  }

  private feedback(message: string, isError = false): void {
    if (this.closing()) return;
    this.e.feedback.textContent = message;
    this.e.feedback.dataset.error = String(isError);
  }

  private operation(): Operation {
    return this.e.operation.value as Operation;
  }

  private currentConnection(): ConnectionSummary | undefined {
    return this.settings.connections.find((entry) => entry.id === this.connectionId);
  }

  private forgetArticle(emptySource: boolean): void {
    if (this.newsArticle === null) return;
    this.newsArticle = null;
    if (emptySource) this.e.supportSource.value = "";
    this.renderNewsSource();
  }

  // Catalogue -------------------------------------------------------------------------

  /** Keeps the shown mode and model as the connection's choice, while its catalogue is shown. */
  private rememberSelection(): void {
    const id = this.connectionId;
    if (id === null || this.catalog?.connectionId !== id) return;
    const selection: Selection = {};
    if (this.e.mode.value !== "") selection.modeId = this.e.mode.value;
    if (this.e.model.value !== "") selection.modelId = this.e.model.value;
    this.selections.set(id, selection);
  }

  private onConnectionChange(): void {
    this.rememberSelection();
    this.connectionId = this.e.connection.value || null;
    this.catalogSequence++;
    this.loadingModels = false;
    this.catalogLoad = null;
    this.catalog = (this.connectionId && this.catalogs.get(this.connectionId)) || null;
    void this.cancel();
    this.feedback("");
    this.renderCatalog();
    this.renderOperation();
    if (this.catalog === null) void this.loadModels();
  }

  private loadModels(duringRequest = false): Promise<void> {
    const id = this.connectionId;
    if (this.closing() || id === null) return Promise.resolve();
    if (this.loadingModels && this.catalogLoad !== null) return this.catalogLoad;
    if (this.generating && !duringRequest) return Promise.resolve();
    this.rememberSelection();
    this.catalogs.delete(id);
    const sequence = ++this.catalogSequence;
    this.loadingModels = true;
    this.catalog = null;
    this.feedback("");
    this.renderCatalog();
    const current = () => !this.closing() && sequence === this.catalogSequence;
    const load = (async () => {
      try {
        const answer = await this.options.bridge.getModels(id);
        if (!current() || this.connectionId !== id) return;
        if (answer.connectionId !== id) throw new Error(T.CATALOG_MISMATCH);
        this.catalog = answer;
        this.catalogs.set(id, answer);
        if (answer.models.length === 0) this.feedback(T.NO_MODELS);
      } catch (error) {
        if (current()) this.feedback(errorMessage(error), true);
      } finally {
        if (current()) {
          this.loadingModels = false;
          this.catalogLoad = null;
          this.renderCatalog();
        }
      }
    })();
    this.catalogLoad = load;
    return load;
  }

  private renderCatalog(): void {
    if (this.closing()) return;
    const e = this.e;
    const catalog = this.catalog;
    e.catalogFields.hidden = catalog === null;
    if (catalog === null) {
      e.mode.replaceChildren();
      e.model.replaceChildren();
    } else {
      const id = catalog.connectionId;
      const remembered = this.selections.get(id);
      e.mode.replaceChildren(...catalog.modes.map((mode) => option(mode.id, mode.name)));
      const wantedMode =
        remembered?.modeId ??
        (catalog.modes.some((mode) => mode.id === "router") ? "router" : catalog.modes[0]!.id);
      e.mode.value = catalog.modes.some((mode) => mode.id === wantedMode) ? wantedMode : "";
      const wantedModel =
        remembered?.modelId ?? catalog.models.find((model) => model.available)?.id;
      // One fragment, the wanted option marked as it is made: a catalogue may hold 10,000
      // models, and setting the select's value afterwards searches them all again.
      const models = document.createDocumentFragment();
      let found = false;
      for (const model of catalog.models) {
        const label = `${model.name} · ${model.id}${model.available ? "" : " · Kullanılamıyor"}`;
        const item = option(model.id, label, !model.available);
        if (model.id === wantedModel) item.selected = found = true;
        models.append(item);
      }
      e.model.replaceChildren(models);
      // Otherwise the select would fall back to its first enabled option.
      if (!found) e.model.selectedIndex = -1;
      if (remembered === undefined) this.rememberSelection();
    }
    this.renderMode();
  }

  private renderMode(): void {
    if (this.closing()) return;
    const e = this.e;
    const mode = this.catalog?.modes.find((entry) => entry.id === e.mode.value);
    setInfoTip(e.modeDescription, mode?.description ?? "");
    const router = e.mode.value === "router";
    e.modelField.hidden = router;
    e.routerNote.hidden = !router;
    this.renderRuntimeNote();
    this.updateControls();
  }

  private renderRuntimeNote(): void {
    const runtime = this.catalog?.localRuntime;
    setInfoTip(
      this.e.runtimeNote,
      runtime === undefined ? "" : T.localRuntimeNote(runtime, this.e.model.value),
    );
  }

  private hasUsableModel(mode: string): boolean {
    const models = this.catalog?.models ?? [];
    if (mode === "router") return models.some((model) => model.available);
    const chosen = this.e.model.value;
    return models.some((model) => model.id === chosen && model.available);
  }

  // Operation and scope ---------------------------------------------------------------

  private renderOperation(): void {
    if (this.closing()) return;
    const e = this.e;
    const operation = this.operation();
    const kind = supportKind(e.supportKind.value);
    e.translationFields.hidden = operation !== "translate";
    e.wholeDocumentField.hidden = operation === "support";
    e.supportFields.hidden = operation !== "support";
    e.newsEntry.hidden = !(
      operation === "support" &&
      kind?.id === "news" &&
      this.options.findNews !== undefined
    );
    this.renderNewsSource();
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
    this.refreshScope();
  }

  private renderNewsSource(): void {
    const chosen = this.newsArticle?.article.sourceName;
    this.e.newsSource.hidden = this.newsArticle === null;
    this.e.newsSource.textContent =
      this.newsArticle === null ? "" : `Gazetto kaynağı · ${String(chosen ?? "")}`;
  }

  /** The preview of a long scope is written only while it can be seen. */
  private renderPreview(): void {
    this.e.sourcePreview.textContent = this.e.sourceDetails.open ? this.sendText : "";
  }

  private newsConnectionMissing(): boolean {
    const kind = this.e.supportKind.value;
    return (
      this.newsArticle !== null &&
      this.operation() === "support" &&
      kind === "news" &&
      this.currentConnection()?.provider !== "gateway"
    );
  }

  private updateControls(): void {
    if (this.closing()) return;
    const e = this.e;
    const operation = this.operation();
    const text = this.sendText;
    const mode = e.mode.value;
    const kind = supportKind(e.supportKind.value);
    const source = operation === "support" ? e.supportSource.value : "";
    const instruction = e.instruction.value;
    const supportRefused =
      operation === "support" &&
      (kind === undefined ||
        (kind.requiresSource && !hasSupportSourceExcerpt(source)) ||
        source.length > 16000);
    const newsMissing = this.newsConnectionMissing();
    e.generate.disabled =
      this.snapshot === null ||
      (this.sendBlank && operation !== "custom") ||
      text.length > T.MAX_SCOPE ||
      mode === "" ||
      !this.hasUsableModel(mode) ||
      this.generating ||
      this.loadingModels ||
      supportRefused ||
      text.length + instruction.length + source.length > 56000 ||
      (operation === "translate" && !isLanguageCode(e.translationTarget.value)) ||
      newsMissing ||
      (operation === "custom" && isBlank(instruction));
    e.generate.textContent = this.generating
      ? "Metin hazırlanıyor…"
      : operation === "proofread"
        ? "Yerinde düzelt"
        : "İmlece ekle ↗";
    e.generationEffect.textContent = newsMissing
      ? T.NEWS_CONNECTION_NEEDED
      : operation === "proofread"
        ? this.snapshot?.scope === "selection"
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
      control.disabled = this.generating;
    }
    e.cancel.hidden = !this.generating;
    e.newsSearch.disabled = !(
      kind?.id === "news" &&
      this.options.findNews !== undefined &&
      this.snapshot !== null &&
      !this.generating
    );
    e.selectionInstruction.disabled = this.snapshot === null || this.generating;
    e.refresh.disabled = this.connectionId === null || this.loadingModels || this.generating;
    e.catalogStatus.textContent = T.catalogStatus(this.loadingModels, this.catalog);
    e.refresh.textContent = this.catalog === null ? "Modelleri yükle" : "Yenile";
  }

  private takeSelectionAsInstruction(): void {
    if (this.closing() || this.generating) return;
    const snapshot = this.options.getSnapshot(false, "custom");
    const selected = snapshot?.scope === "selection" ? snapshot.text.trim() : "";
    if (selected === "") {
      this.feedback(T.SELECT_FIRST, true);
      return;
    }
    const before = this.e.instruction.value.trimEnd();
    const next = before === "" ? selected : `${before}\n${selected}`;
    if (next.length > T.INSTRUCTION_LIMIT) {
      this.feedback(T.INSTRUCTION_TOO_LONG, true);
      return;
    }
    this.e.instruction.value = next;
    this.e.operation.value = "custom";
    this.e.wholeDocument.checked = false;
    this.renderOperation();
    this.feedback(T.SELECTION_TAKEN);
    this.e.instruction.focus();
  }

  // Requests --------------------------------------------------------------------------

  private generate(): void {
    if (this.closing() || this.generating) return;
    this.refreshScope();
    const snapshot = this.snapshot;
    const connectionId = this.connectionId;
    if (this.e.generate.disabled || snapshot === null || connectionId === null) return;
    const e = this.e;
    const operation = this.operation();
    const mode = e.mode.value as Mode;
    const target = e.translationTarget.value;
    const request: GenerationRequest = {
      requestId: this.newId(),
      connectionId,
      mode,
      ...(mode === "router" ? {} : { modelId: e.model.value }),
      operation,
      instruction: e.instruction.value.trim(),
      text: this.sendText,
      textLanguage: this.documentLanguage ?? "auto",
      ...(operation === "translate" && isLanguageCode(target) ? { targetLanguage: target } : {}),
    };
    const kind = supportKind(e.supportKind.value);
    if (operation === "support" && kind !== undefined) {
      request.support = { kind: kind.id, sourceText: e.supportSource.value.trim() };
    }
    const article =
      operation === "support" && kind?.id === "news" ? this.newsArticle?.article : undefined;
    const success = operation === "proofread" ? T.PROOFREAD_DONE : T.INSERTED;
    void this.runGeneration(request, success, (result) =>
      this.options.isCurrent(snapshot)
        ? this.options.apply(snapshot, result, request, article)
        : false,
    );
  }

  private matches(result: GenerationResult, request: GenerationRequest): boolean {
    return (
      result.requestId === request.requestId &&
      result.connectionId === request.connectionId &&
      result.mode === request.mode
    );
  }

  private async runGeneration(
    request: GenerationRequest,
    success: string,
    apply: (result: GenerationResult) => ApplyOutcome,
  ): Promise<void> {
    if (this.closing() || this.generating) return;
    const sequence = ++this.requestSequence;
    this.requestId = request.requestId;
    this.generating = true;
    this.updateControls();
    const connection = this.settings.connections.find((entry) => entry.id === request.connectionId);
    const catalog = this.catalog?.connectionId === request.connectionId ? this.catalog : null;
    const context = T.contextLine(connection?.provider, request.mode, request.modelId, catalog);
    const local = catalog?.localRuntime !== undefined;
    this.feedback(`${context} ${T.waitingText(connection?.provider, request.mode, local)}`);
    const current = () => !this.closing() && sequence === this.requestSequence;
    try {
      const result = await this.options.bridge.generate(request);
      if (!current()) return;
      if (!this.matches(result, request)) {
        this.feedback(T.ANSWER_MISMATCH, true);
        return;
      }
      const outcome = apply(result);
      if (outcome === false) {
        this.feedback(T.DOCUMENT_CHANGED, true);
        return;
      }
      const sourced =
        request.support !== undefined && supportKind(request.support.kind)?.requiresSource;
      this.feedback(
        `${outcome === "unchanged" ? T.UNCHANGED : success} Kullanılan model: ` +
          `${result.modelAlias ?? result.model}.${sourced ? T.SOURCES_UNVERIFIED : ""}` +
          T.billingNote(result.billing),
      );
      this.refreshScope();
    } catch (error) {
      if (!current()) return;
      const note = request.mode === "connector" ? T.CONNECTOR_NOTE : "";
      this.feedback(`${context} ${errorMessage(error)}${note}`, true);
    } finally {
      if (current()) {
        this.generating = false;
        this.requestId = null;
        this.updateControls();
      }
    }
  }

  /**
   * Drops the running request at once and tells the native side. The busy state is cleared
   * also while the window closes: a close that is then aborted must not leave the panel busy.
   */
  private async cancel(): Promise<void> {
    this.rejectTerm?.(new Error(T.TERM_CANCELED));
    this.termRequestId = null;
    this.rejectTerm = null;
    this.requestSequence++;
    const id = this.requestId;
    this.requestId = null;
    this.generating = false;
    this.updateControls();
    if (id === null) return;
    this.canceledByClose = this.closing();
    this.feedback(T.CANCELED);
    try {
      await this.options.bridge.cancelAI(id);
    } catch {
      // The answer of the cancelled request is dropped by the sequence test either way.
    }
  }
}
