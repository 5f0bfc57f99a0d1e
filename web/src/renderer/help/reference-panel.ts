// The word and concept panel opened from the editor's lookup: the dictionary and encyclopedia
// searches, an offline ranking of the help guides and a term translation by the AI panel.
// A sequence number makes every outcome of an earlier step stale: after a new choice, an
// edit, a hide or a language change nothing older reaches the status or the results.

import {
  INTERFACE_LANGUAGE,
  isLanguageCode,
  isTextLanguage,
  LANGUAGES,
  languageLabel,
  type LanguageCode,
  type TextLanguage,
} from "../../model/languages";
import { errorMessage, option } from "../app/dom";
import { button, closeButton, make, panelHeader } from "./dom-build";
import { HELP_GUIDES, type HelpGuide } from "./help-guides";
import { collapseQuery, MAX_QUERY_UNITS, referenceReply, type ReferenceCard } from "./help-text";
import { holdsFocus, keepFocusIn } from "./panel-focus";

export const SOURCES = ["dictionary", "encyclopedia", "help", "translation"] as const;
export type Source = (typeof SOURCES)[number];
export type LookupKind = "dictionary" | "encyclopedia";

export const SOURCE_NAMES: Readonly<Record<Source, string>> = Object.freeze({
  dictionary: "Vikisözlük",
  encyclopedia: "Vikipedi",
  help: "Tellora yardımı",
  translation: "AI çevirisi",
});

const SOURCE_LABELS: Readonly<Record<Source, string>> = {
  dictionary: "Sözlük",
  encyclopedia: "Ansiklopedi",
  help: "Yardımımız",
  translation: "Çeviri",
};

export const CHOOSE_SOURCE = "Bir kaynak seç.";
export const OPENED = "Sözlük, ansiklopedi, yardım veya çeviri seç.";
export const BAD_QUERY = "En fazla 120 karakter ve 8 kelimelik bir kavram yaz.";
export const PICK_LANGUAGES = "Dilleri seçip Çevir düğmesine bas.";
export const SAME_LANGUAGES = "Kaynak ve hedef için farklı diller seç.";
export const NO_CONNECTION = "Önce bir AI bağlantısı ayarla.";
export const MISMATCH = "Kaynak yanıtı aranan kavramla eşleşmedi.";
export const TRANSLATION_MISMATCH = "Çeviri yanıtı bu istekle eşleşmedi.";
export const PAGE_FAILED = "Kaynak sayfası açılamadı. Lütfen tekrar dene.";
export const NO_EXCERPT = "Bu madde için arama özeti yok; tam metni kaynağında açabilirsin.";
export const NO_GUIDE = "Bu ifadeye özel yardım maddesi yok. Mevcut kısa rehberler:";
const SAME_CONTEXT = "Metin ve ortam dili aynı. Hedef dilden başka bir dil seçebilirsin.";
const TEXT_LANGUAGE_FIRST = "Önce belgenin metin dilini seç.";
const TRANSLATE_TITLE = "Yalnız bu kelime veya kavramı seçili AI bağlantısıyla çevir.";
const TRANSLATION_NOTE =
  "Seçili AI bağlantısı, Kipset ve model kullanılır; sağlayıcının kullanım ücreti uygulanabilir. Sonuç yalnız burada gösterilir. AI çevirisi bir sözlük kaydı değildir.";

/** The reference calls of the bridge the panel uses. */
export interface ReferenceCalls {
  lookupReference(request: unknown): Promise<unknown>;
  cancelReference(id: string): Promise<void>;
  openReference(request: unknown): Promise<boolean>;
  openReferenceLicense(): Promise<boolean>;
}

/** A term translation as the AI panel takes it. */
export interface TermTranslation {
  requestId: string;
  text: string;
  sourceLanguage: TextLanguage;
  targetLanguage: LanguageCode;
}

export interface LanguageContext {
  textLanguage: unknown;
  environmentLanguage: unknown;
}

export interface ReferencePanelOptions {
  calls: ReferenceCalls;
  isClosing(): boolean;
  openHelp(): void;
  restoreFocus?(): void;
  getLanguageContext?(): LanguageContext;
  translateTerm?(
    term: TermTranslation,
  ): Promise<{ requestId: string; model: string; text: string }>;
  cancelTermTranslation?(id: string): unknown;
  newId?: () => string;
}

export class ReferencePanel {
  readonly root: HTMLElement;
  private readonly query: HTMLInputElement;
  private readonly sourceButtons = new Map<Source, HTMLButtonElement>();
  private readonly translationControls: HTMLElement;
  private readonly context: HTMLElement;
  private readonly sourceLanguage: HTMLSelectElement;
  private readonly targetLanguage: HTMLSelectElement;
  private readonly forward: HTMLButtonElement;
  private readonly reverse: HTMLButtonElement;
  private readonly translateButton: HTMLButtonElement;
  private readonly status: HTMLElement;
  private readonly results: HTMLElement;
  private source: Source | null = null;
  private sequence = 0;
  private requestId: string | null = null;
  private translationRequestId: string | null = null;
  private readonly newId: () => string;

  constructor(private readonly options: ReferencePanelOptions) {
    this.newId = options.newId ?? (() => crypto.randomUUID());
    const root = make("section", "help-panel reference-panel");
    root.id = "reference-panel";
    root.setAttribute("role", "dialog");
    root.setAttribute("aria-label", "Kelime ve kavram kaynakları");
    root.hidden = true;
    holdsFocus(root);
    const close = closeButton("reference-close", "Kaynak aramasını kapat");

    const queryBlock = make("div", "reference-query");
    const label = make("label", "", "Aranacak kelime veya kavram");
    label.htmlFor = "reference-query";
    this.query = make("input");
    this.query.id = "reference-query";
    this.query.type = "text";
    this.query.maxLength = MAX_QUERY_UNITS;
    this.query.autocomplete = "off";
    const sources = make("div", "reference-sources");
    sources.id = "reference-sources";
    for (const source of SOURCES) {
      const sourceButton = button(SOURCE_LABELS[source], `reference-${source}`);
      sourceButton.setAttribute("aria-pressed", "false");
      if (source === "translation") sourceButton.title = "Yabancı dilde karşılık";
      sourceButton.addEventListener("click", () => void this.choose(source));
      this.sourceButtons.set(source, sourceButton);
      sources.append(sourceButton);
    }
    queryBlock.append(label, this.query, sources);

    this.translationControls = make("div", "reference-translation");
    this.translationControls.id = "reference-translation-controls";
    this.translationControls.setAttribute("aria-label", "Yabancı dilde karşılık");
    this.translationControls.hidden = true;
    this.context = make("p", "reference-language-context");
    this.context.id = "reference-language-context";
    this.sourceLanguage = make("select");
    this.sourceLanguage.id = "reference-source-language";
    this.sourceLanguage.append(option("auto", "Otomatik"));
    this.targetLanguage = make("select");
    this.targetLanguage.id = "reference-target-language";
    for (const entry of LANGUAGES) {
      this.sourceLanguage.append(option(entry.code, entry.label));
      this.targetLanguage.append(option(entry.code, entry.label));
    }
    const languages = make("div", "reference-languages");
    for (const [text, select] of [
      ["Kaynak dil", this.sourceLanguage],
      ["Hedef dil", this.targetLanguage],
    ] as const) {
      const field = make("label", "", text);
      field.append(select);
      languages.append(field);
    }
    this.forward = button("Metin → Ortam", "reference-text-to-interface");
    this.reverse = button("Ortam → Metin", "reference-interface-to-text");
    this.translateButton = button("Çevir", "reference-translate", "primary-button");
    const actions = make("div", "reference-translation-actions");
    actions.append(this.forward, this.reverse, this.translateButton);
    const note = make(
      "p",
      "reference-translation-note",
      "Seçili AI bağlantısıyla · Model karşılığı",
    );
    note.title = TRANSLATION_NOTE;
    note.setAttribute("aria-label", TRANSLATION_NOTE);
    this.translationControls.append(this.context, languages, actions, note);

    this.status = make("p", "reference-status", CHOOSE_SOURCE);
    this.status.id = "reference-status";
    this.status.setAttribute("role", "status");
    this.results = make("div", "reference-results");
    this.results.id = "reference-results";
    this.results.setAttribute("aria-live", "polite");

    const footer = make("footer", "reference-footer");
    const assistant = button("Yardım asistanını aç ↗", "reference-assistant");
    const license = button("CC BY-SA 4.0 ↗", "reference-license");
    const licenseLine = make("p", "reference-license-line", "Vikisözlük / Vikipedi metinleri: ");
    licenseLine.append(license);
    footer.append(
      assistant,
      make(
        "p",
        "reference-note",
        "Yalnız aradığın kısa ifade seçtiğin kaynağa gönderilir. Üzerine gelmek arama başlatmaz.",
      ),
      licenseLine,
    );

    root.append(
      panelHeader("ATAÇ · KELİME VE KAVRAM", "Biraz daha yakından", close),
      queryBlock,
      this.translationControls,
      this.status,
      this.results,
      footer,
    );
    document.body.append(root);
    this.root = root;

    this.sourceLanguage.addEventListener("change", () => this.translationChanged());
    this.targetLanguage.addEventListener("change", () => this.translationChanged());
    this.forward.addEventListener("click", () => this.setTranslationDirection(false));
    this.reverse.addEventListener("click", () => this.setTranslationDirection(true));
    this.translateButton.addEventListener("click", () => void this.translate());
    close.addEventListener("click", () => this.hide(true));
    license.addEventListener("click", () => {
      this.options.calls.openReferenceLicense().catch(() => undefined);
    });
    assistant.addEventListener("click", () => {
      this.hide();
      this.options.openHelp();
    });
    this.query.addEventListener("input", () => {
      this.invalidate();
      this.results.replaceChildren();
      this.showIdle();
      this.updateTranslationControls();
    });
    this.query.addEventListener("keydown", (event) => {
      if (event.key !== "Enter" || event.isComposing) return;
      event.preventDefault();
      if (this.source !== null && this.source !== "translation") void this.choose(this.source);
    });
    root.addEventListener("keydown", (event) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      event.stopPropagation();
      this.hide(true);
    });
    this.resetTranslationLanguages();
  }

  /** True while the panel is shown. */
  get shown(): boolean {
    return !this.root.hidden;
  }

  open(text: string): void {
    if (this.options.isClosing()) return;
    this.invalidate();
    this.root.hidden = false;
    this.query.value = text;
    this.resetTranslationLanguages();
    this.results.replaceChildren();
    this.setSource(null);
    this.setStatus(OPENED);
    this.query.focus();
  }

  hide(restoreFocus = false): void {
    this.root.hidden = true;
    this.invalidate();
    if (restoreFocus) this.options.restoreFocus?.();
  }

  /** Makes every running step stale and cancels the lookup and translation in flight. */
  invalidate(): void {
    this.sequence++;
    const lookup = this.requestId;
    this.requestId = null;
    if (lookup !== null) this.options.calls.cancelReference(lookup).catch(() => undefined);
    const translation = this.translationRequestId;
    this.translationRequestId = null;
    if (translation !== null) this.cancelTranslation(translation);
    this.results.setAttribute("aria-busy", "false");
    this.updateTranslationControls();
  }

  setSource(source: Source | null): void {
    this.source = source;
    for (const [each, sourceButton] of this.sourceButtons) {
      sourceButton.setAttribute("aria-pressed", each === source ? "true" : "false");
    }
    this.translationControls.hidden = source !== "translation";
  }

  async choose(source: Source): Promise<void> {
    if (this.options.isClosing() || !this.shown) return;
    const query = collapseQuery(this.query.value);
    if (query === null) {
      this.setStatus(BAD_QUERY);
      return;
    }
    this.invalidate();
    const n = this.sequence;
    this.setSource(source);
    this.results.replaceChildren();
    if (source === "help") return this.showGuides(query);
    if (source === "translation") {
      this.updateTranslationControls();
      this.setStatus(PICK_LANGUAGES);
      return;
    }
    const name = SOURCE_NAMES[source];
    this.setStatus(`${name} içinde aranıyor…`);
    const requestId = this.newId();
    this.requestId = requestId;
    this.results.setAttribute("aria-busy", "true");
    const current = () => !this.options.isClosing() && this.shown && this.sequence === n;
    try {
      const answer = await this.options.calls.lookupReference({ requestId, kind: source, query });
      if (!current()) return;
      const reply = referenceReply(answer);
      if (reply.kind !== source || reply.query !== query) throw new Error(MISMATCH);
      this.setStatus(
        reply.results.length > 0
          ? `${name} · ${reply.results.length} karşılık · Arama özetleri`
          : `${name} içinde karşılık bulunamadı. İfadeyi kısaltmayı deneyebilirsin.`,
      );
      for (const result of reply.results) this.addResult(source, result);
    } catch (error) {
      if (!this.options.isClosing() && this.sequence === n) this.setStatus(errorMessage(error));
    } finally {
      if (this.sequence === n) {
        this.requestId = null;
        this.results.setAttribute("aria-busy", "false");
      }
    }
  }

  /** Appends a result card whose button opens the article in the browser. */
  addResult(kind: LookupKind, result: ReferenceCard): void {
    const card = make("details", "reference-card");
    const open = button("Tam maddeyi tarayıcıda aç ↗", "", "reference-open");
    open.addEventListener("click", () => void this.openArticle(kind, result.title));
    card.append(
      make("summary", "", result.title),
      make("small", "", `${SOURCE_NAMES[kind]} · Arama özeti`),
      make("p", "", result.excerpt === "" ? NO_EXCERPT : result.excerpt),
      open,
    );
    this.results.append(card);
  }

  /** Ranks the offline guides by the words of the query. */
  showGuides(query: string): void {
    const words = query
      .toLocaleLowerCase("tr-TR")
      .split(/\s+/u)
      .filter((word) => word !== "");
    const scored = HELP_GUIDES.map((guide, index) => {
      const haystack = `${guide.question} ${guide.answer}`.toLocaleLowerCase("tr-TR");
      return { guide, index, score: words.filter((word) => haystack.includes(word)).length };
    });
    const matches = scored
      .filter((entry) => entry.score > 0)
      .sort((a, b) => b.score - a.score || a.index - b.index)
      .map((entry) => entry.guide);
    this.setStatus(
      matches.length > 0
        ? `Tellora yardımı · ${matches.length} ilgili rehber · Çevrimdışı`
        : NO_GUIDE,
    );
    for (const guide of matches.length > 0 ? matches : HELP_GUIDES) this.addGuide(guide);
  }

  async translate(): Promise<void> {
    if (this.options.isClosing() || !this.shown || this.source !== "translation") return;
    if (this.translationRequestId !== null) return;
    const text = collapseQuery(this.query.value);
    if (text === null) return this.setStatus(BAD_QUERY);
    const sourceLanguage = this.sourceLanguage.value;
    const targetLanguage = this.targetLanguage.value;
    if (
      !isTextLanguage(sourceLanguage) ||
      !isLanguageCode(targetLanguage) ||
      sourceLanguage === targetLanguage
    ) {
      return this.setStatus(SAME_LANGUAGES);
    }
    const translateTerm = this.options.translateTerm;
    if (translateTerm === undefined) return this.setStatus(NO_CONNECTION);
    this.invalidate();
    const n = this.sequence;
    const requestId = this.newId();
    this.translationRequestId = requestId;
    this.results.replaceChildren();
    this.results.setAttribute("aria-busy", "true");
    this.updateTranslationControls();
    const direction = `${languageLabel(sourceLanguage)} → ${languageLabel(targetLanguage)}`;
    this.setStatus(`${direction} · AI çevirisi hazırlanıyor…`);
    const current = () => !this.options.isClosing() && this.shown && this.sequence === n;
    try {
      const answer = await translateTerm({ requestId, text, sourceLanguage, targetLanguage });
      if (!current()) return;
      if (answer.requestId !== requestId) throw new Error(TRANSLATION_MISMATCH);
      const card = make("article", "reference-card reference-translation-card");
      card.append(
        make("h3", "", `AI çevirisi · ${answer.model}`),
        make("small", "", direction),
        make("p", "", answer.text),
      );
      this.results.append(card);
      this.setStatus(`${direction} · Sonuç belgeye eklenmedi.`);
    } catch (error) {
      if (current()) this.setStatus(errorMessage(error));
    } finally {
      if (this.sequence === n) {
        this.translationRequestId = null;
        this.results.setAttribute("aria-busy", "false");
        this.updateTranslationControls();
      }
    }
  }

  /** Called when the active document or its language changed. */
  refreshLanguageContext(): void {
    this.invalidate();
    this.resetTranslationLanguages();
    if (this.source === "translation") {
      this.results.replaceChildren();
      this.setStatus(PICK_LANGUAGES);
    }
  }

  /**
   * Cancels the running lookup and translation for a close; resolves once both cancels were
   * sent. The status no longer says that one runs, and every control stays off meanwhile.
   */
  async prepareClose(): Promise<void> {
    const lookup = this.requestId;
    const translation = this.translationRequestId;
    this.requestId = null;
    this.translationRequestId = null;
    this.invalidate();
    if (lookup !== null || translation !== null) this.showIdle();
    await Promise.all([
      lookup === null
        ? undefined
        : this.options.calls.cancelReference(lookup).catch(() => undefined),
      translation === null ? undefined : this.cancelTranslation(translation),
    ]);
  }

  /** Gives the controls back after a close that did not happen. */
  resumeAfterCloseFailure(): void {
    this.updateTranslationControls();
  }

  // Translation languages -------------------------------------------------------------

  private languageContext(): { text: TextLanguage; environment: LanguageCode } {
    const context = this.options.getLanguageContext?.();
    return {
      text: isTextLanguage(context?.textLanguage) ? context.textLanguage : "auto",
      environment: isLanguageCode(context?.environmentLanguage)
        ? context.environmentLanguage
        : INTERFACE_LANGUAGE,
    };
  }

  private resetTranslationLanguages(): void {
    const { text, environment } = this.languageContext();
    this.sourceLanguage.value = text;
    this.targetLanguage.value =
      text === "auto" || text === environment ? (environment === "en" ? "tr" : "en") : environment;
    this.updateTranslationControls();
  }

  // Off while the window closes: the page has locked every control. A focus the change takes
  // from "Çevir" stays in the panel and comes back to it.
  private updateTranslationControls(): void {
    keepFocusIn(this.root, this.translateButton, () => this.setTranslationControls());
  }

  private setTranslationControls(): void {
    const closing = this.options.isClosing();
    const { text, environment } = this.languageContext();
    const same = text === environment;
    this.context.textContent = `Metin: ${languageLabel(text)} · Ortam: ${languageLabel(environment)}`;
    this.forward.disabled = closing || same;
    this.forward.title = same
      ? SAME_CONTEXT
      : `${languageLabel(text)} → ${languageLabel(environment)}`;
    this.reverse.disabled = closing || same || text === "auto";
    this.reverse.title =
      text === "auto"
        ? TEXT_LANGUAGE_FIRST
        : same
          ? SAME_CONTEXT
          : `${languageLabel(environment)} → ${languageLabel(text)}`;
    const from = this.sourceLanguage.value;
    const to = this.targetLanguage.value;
    const equal = from === to;
    this.translateButton.disabled =
      closing ||
      this.options.translateTerm === undefined ||
      !isTextLanguage(from) ||
      !isLanguageCode(to) ||
      equal ||
      this.translationRequestId !== null;
    this.translateButton.title =
      this.options.translateTerm === undefined
        ? NO_CONNECTION
        : equal
          ? SAME_LANGUAGES
          : TRANSLATE_TITLE;
  }

  private setTranslationDirection(reverse: boolean): void {
    const { text, environment } = this.languageContext();
    if (text === environment || (reverse && text === "auto")) return;
    this.sourceLanguage.value = reverse ? environment : text;
    this.targetLanguage.value = reverse ? text : environment;
    this.translationChanged();
  }

  private translationChanged(): void {
    this.invalidate();
    this.results.replaceChildren();
    this.updateTranslationControls();
    if (this.source === "translation") {
      this.setStatus(
        this.sourceLanguage.value === this.targetLanguage.value ? SAME_LANGUAGES : PICK_LANGUAGES,
      );
    }
  }

  // Helpers ---------------------------------------------------------------------------

  /** The status while nothing runs: a lookup source is dropped, a translation waits for "Çevir". */
  private showIdle(): void {
    if (this.source === "translation") this.setStatus(PICK_LANGUAGES);
    else {
      this.setStatus(CHOOSE_SOURCE);
      this.setSource(null);
    }
  }

  private cancelTranslation(id: string): Promise<void> {
    try {
      return Promise.resolve(this.options.cancelTermTranslation?.(id)).then(
        () => undefined,
        () => undefined,
      );
    } catch {
      return Promise.resolve();
    }
  }

  private async openArticle(kind: LookupKind, title: string): Promise<void> {
    const m = this.sequence;
    let opened = false;
    try {
      opened = await this.options.calls.openReference({ kind, title });
    } catch {
      opened = false;
    }
    if (!opened && this.shown && this.sequence === m) this.setStatus(PAGE_FAILED);
  }

  private addGuide(guide: HelpGuide): void {
    const card = make("details", "reference-card");
    card.append(make("summary", "", guide.question), make("p", "", guide.answer));
    this.results.append(card);
  }

  private setStatus(text: string): void {
    this.status.textContent = text;
  }
}
