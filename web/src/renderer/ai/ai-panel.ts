// The AI work area beside the editor: the user picks a connection, loads its catalogue,
// chooses a mode and a model and an operation, sees the text that will be sent and runs one
// request at a time. It never edits the document: the application module gives it text
// snapshots and an `apply` callback. The same busy slot serves the attribution view's
// regeneration and the reference panel's word translation. Late answers are dropped by two
// sequence counters, one for catalogues (`ModelCatalogs`) and one for requests.

import {
  supportKind,
  type ConnectionSummary,
  type GenerationRequest,
  type GenerationResult,
  type Mode,
  type Operation,
  type SettingsView,
} from "../../model/ai-types";
import type { StoredRequest } from "../../model/attribution";
import {
  isLanguageCode,
  isTextLanguage,
  languageLabel,
  type TextLanguage,
} from "../../model/languages";
import { isBlank } from "../../model/text-rules";
import type { DesktopBridge } from "../../shell/desktop-bridge";
import { element, errorMessage, option } from "../app/dom";
import { setInfoTip } from "../app/markup";
import type { TextSnapshot } from "../editor/ai-insertion";
import { UndoneStepNote } from "../editor/undone-step-note";
import { ModelCatalogs } from "./ai-panel-catalog";
import { newsConnection, newsSourceText, type NewsArticle } from "./ai-panel-news";
import { FieldReveal } from "./ai-panel-reveal";
import { isAnswer, renderControls, renderOperationFields, scopeTexts } from "./ai-panel-operation";
import { checkedTermText, termGenerationRequest, type TermRequest } from "./ai-panel-term";
import * as T from "./ai-panel-texts";
import { makeAIPanel, type AIPanelElements } from "./ai-panel-view";

export { billingNote } from "./ai-panel-texts";
export type { NewsArticle } from "./ai-panel-news";
export type { TermRequest } from "./ai-panel-term";

/** What `apply` answers: applied, refused, or a correction that changed nothing. */
export type ApplyOutcome = boolean | "unchanged";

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
  /** The editor's undo stack: the note of an applied answer goes once its change was undone. */
  undoSteps?(): readonly unknown[];
}

/**
 * The AI panel: built once by the application module, which hands it text snapshots and
 * takes its results through `apply`.
 */
export class AIPanel {
  private settings: SettingsView = { version: 1, profile: { displayName: "" }, connections: [] };
  private readonly catalogs: ModelCatalogs;
  private requestSequence = 0;
  private requestId: string | null = null;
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
  private readonly reveal: FieldReveal;
  private readonly appliedNote = new UndoneStepNote(
    () => this.options.undoSteps?.() ?? [],
    (message) => {
      if (this.e.feedback.textContent === message) this.feedback("");
    },
  );

  constructor(private readonly options: AIPanelOptions) {
    this.e = makeAIPanel();
    this.reveal = new FieldReveal(this.e.fields);
    this.catalogs = new ModelCatalogs(this.e, {
      bridge: options.bridge,
      isClosing: () => this.closing(),
      connectionId: () => this.connectionId,
      isGenerating: () => this.generating,
      feedback: (message, isError) => this.feedback(message, isError),
      changed: () => {
        this.updateControls();
        this.reveal.shown(this.catalogs.loading);
      },
    });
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
    this.catalogs.reset(this.settings.connections, view.connections);
    this.settings = view;
    const previous = this.connectionId;
    this.e.connection.replaceChildren(
      ...view.connections.map((entry) => option(entry.id, entry.name)),
    );
    const kept = view.connections.some((entry) => entry.id === previous);
    this.connectionId = kept ? previous : (view.connections[0]?.id ?? null);
    this.e.connection.value = this.connectionId ?? "";
    void this.cancel();
    this.feedback("");
    this.e.empty.hidden = view.connections.length > 0;
    this.e.controls.hidden = view.connections.length === 0;
    this.catalogs.render();
    this.renderOperation();
    if (!this.e.panel.hidden) void this.catalogs.loadModels();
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
    if (this.catalogs.catalog === null && !this.catalogs.loading) {
      void this.catalogs.loadModels();
    }
  }

  /**
   * Recomputes the scope and language lines from a fresh snapshot. Nothing while hidden:
   * the application calls this once a frame while the user types, and opening refreshes.
   * The note of an applied answer goes first, when an undo took its change back.
   */
  refreshScope(): void {
    if (this.closing()) return;
    this.appliedNote.dropIfUndone();
    if (this.e.panel.hidden) return;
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
    const [text, tip] = scopeTexts(snapshot, this.sendBlank, chosen);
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
    const connection = newsConnection(this.settings.connections);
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
    e.supportSource.value = newsSourceText(article);
    e.instruction.value = "";
    this.toggle(true);
    this.renderOperation();
    this.feedback(T.NEWS_READY);
    // The fields it filled are shown, wherever the user left the fields scrolled.
    this.reveal.show(e.supportFields, this.catalogs.loading);
    return true;
  }

  /** Translates a short term for the reference panel; failures are thrown to the caller too. */
  async translateTerm(term: TermRequest): Promise<GenerationResult> {
    const text = checkedTermText(term);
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
      if (this.catalogs.catalog === null) {
        await Promise.race([this.catalogs.loadModels(true), aborted]);
      }
      if (!current() || this.connectionId !== connection.id) {
        throw new Error(T.TERM_CANCELED_OR_CHANGED);
      }
      const catalog = this.catalogs.catalog;
      if (catalog === null || catalog.connectionId !== connection.id) {
        throw new Error(T.TERM_NO_CATALOG);
      }
      const mode = this.e.mode.value as Mode;
      if (mode === ("" as Mode) || !this.catalogs.hasUsableModel(mode)) {
        throw new Error(T.TERM_NO_MODEL);
      }
      const request = termGenerationRequest(term, text, connection.id, mode, this.e.model.value);
      const result = await Promise.race([this.options.bridge.generate(request), aborted]);
      if (!current()) throw new Error(T.TERM_CANCELED);
      if (!isAnswer(result, request)) throw new Error(T.TERM_MISMATCH);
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
    this.catalogs.stop();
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
    e.refresh.addEventListener("click", () => void this.catalogs.loadModels());
    e.mode.addEventListener("change", () => {
      this.catalogs.rememberSelection();
      this.catalogs.renderMode();
    });
    e.model.addEventListener("change", () => {
      this.catalogs.rememberSelection();
      this.catalogs.renderRuntimeNote();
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

  private onConnectionChange(): void {
    this.catalogs.rememberSelection();
    this.connectionId = this.e.connection.value || null;
    this.catalogs.showConnection();
    void this.cancel();
    this.feedback("");
    this.catalogs.render();
    this.renderOperation();
    if (this.catalogs.catalog === null) void this.catalogs.loadModels();
  }

  // Operation and scope ---------------------------------------------------------------

  private renderOperation(): void {
    if (this.closing()) return;
    const kind = supportKind(this.e.supportKind.value);
    renderOperationFields(this.e, this.operation(), kind, this.options.findNews !== undefined);
    this.renderNewsSource();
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
    const mode = e.mode.value;
    renderControls(e, {
      operation,
      kind: supportKind(e.supportKind.value),
      text: this.snapshot === null ? null : this.sendText,
      blank: this.sendBlank,
      instruction: e.instruction.value,
      source: operation === "support" ? e.supportSource.value : "",
      translationTarget: e.translationTarget.value,
      runnable: mode !== "" && this.catalogs.hasUsableModel(mode),
      newsConnectionMissing: this.newsConnectionMissing(),
      generating: this.generating,
      loading: this.catalogs.loading,
      catalog: this.catalogs.catalog,
      scope: this.snapshot?.scope ?? null,
      newsSearchOffered: this.options.findNews !== undefined,
      connectionChosen: this.connectionId !== null,
    });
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
    const shown = this.catalogs.catalog;
    const catalog = shown?.connectionId === request.connectionId ? shown : null;
    const context = T.contextLine(connection?.provider, request.mode, request.modelId, catalog);
    const local = catalog?.localRuntime !== undefined;
    this.feedback(`${context} ${T.waitingText(connection?.provider, request.mode, local)}`);
    const current = () => !this.closing() && sequence === this.requestSequence;
    try {
      const result = await this.options.bridge.generate(request);
      if (!current()) return;
      if (!isAnswer(result, request)) {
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
      const message =
        `${outcome === "unchanged" ? T.UNCHANGED : success} Kullanılan model: ` +
        `${result.modelAlias ?? result.model}.${sourced ? T.SOURCES_UNVERIFIED : ""}` +
        T.billingNote(result.billing);
      this.feedback(message);
      if (outcome === true) this.appliedNote.remember(message);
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
