// The help dialog: four offline guides, one question at a time to the maker's help service
// with a short log of answers, and its part of the close. A sequence number replaces any
// lock: every question and every cancel makes the earlier question's outcome stale.

import { errorMessage } from "../app/dom";
import { button, closeButton, make, panelHeader } from "./dom-build";
import { HELP_GUIDES } from "./help-guides";
import { helpReply, isBlankQuestion, MAX_QUESTION_UNITS, trimQuestion } from "./help-text";
import { holdsFocus, keepFocusIn } from "./panel-focus";

/** The maker's support address named when the service falls back. */
export const SUPPORT_ADDRESS = "destek@corvellan.example";
export const GREETING =
  "Merhaba! Tellora kullanımını kısa rehberlerden öğrenebilir, Corvellan hesabın ve Gateway hakkında soru sorabilirsin.";
export const FALLBACK_NOTICE = `Yardım servisi şu an yanıt veremiyor. Biraz sonra tekrar deneyebilir veya ${SUPPORT_ADDRESS} adresine yazabilirsin.`;
export const GUIDE_STATUS = "Tellora kısa rehberi · Çevrimdışı";
export const TOO_LONG = "Sorunu en fazla 500 karakterle yazabilirsin.";
export const ASKING = "Asistana soruluyor…";
export const ANSWERED = "Corvellan yardım asistanı · Ücretsiz";
export const FALLBACK_STATUS = "Kısa rehberleri kullanmaya devam edebilirsin.";
export const FAILED_STATUS = "Kısa rehberleri çevrimdışı kullanabilirsin.";
export const CANCELLED = "Yardım isteği iptal edildi.";
/** The most messages the log keeps. */
export const MAX_MESSAGES = 20;

/** The kinds of log messages. */
export type MessageKind = "user" | "assistant" | "guide" | "notice";

/** The help calls of the bridge the panel uses. */
export interface HelpPanelCalls {
  askHelp(request: unknown): Promise<unknown>;
  cancelHelp(id: string): Promise<void>;
}

export interface HelpPanelOptions {
  calls: HelpPanelCalls;
  /** True while a close runs or before the workspace is ready. */
  isClosing(): boolean;
  /** The sidebar button that opens the panel. */
  toggleButton: HTMLElement;
  newId?: () => string;
}

export class HelpPanel {
  readonly root: HTMLElement;
  private readonly input: HTMLInputElement;
  private readonly send: HTMLButtonElement;
  private readonly cancelButton: HTMLButtonElement;
  private readonly status: HTMLElement;
  private readonly log: HTMLElement;
  private readonly guideButtons: HTMLButtonElement[] = [];
  private requestId: string | null = null;
  private sequence = 0;
  private cancelling: Promise<void> | null = null;
  private readonly newId: () => string;
  /** The last message added while the log was not displayed, to scroll to once it is. */
  private unseen: HTMLElement | null = null;

  constructor(private readonly options: HelpPanelOptions) {
    this.newId = options.newId ?? (() => crypto.randomUUID());
    const root = make("section", "help-panel");
    root.id = "help-panel";
    root.setAttribute("role", "dialog");
    root.setAttribute("aria-label", "Yardım asistanı");
    root.hidden = true;
    holdsFocus(root);
    const close = closeButton("help-close", "Yardımı kapat");
    const intro = make(
      "p",
      "help-intro",
      "Tellora için kısa rehberler; Corvellan ve Gateway soruların için WebUI’deki ücretsiz asistan.",
    );
    const guides = make("div", "help-guides");
    guides.id = "help-guides";
    guides.setAttribute("aria-label", "Tellora kısa rehberleri");
    for (const guide of HELP_GUIDES) {
      const guideButton = button(guide.question, "", "help-guide");
      guideButton.addEventListener("click", () => this.showGuide(guide));
      this.guideButtons.push(guideButton);
      guides.append(guideButton);
    }
    this.log = make("div", "help-messages");
    this.log.id = "help-messages";
    this.log.setAttribute("role", "log");
    this.log.setAttribute("aria-label", "Yardım yanıtları");
    this.log.setAttribute("aria-live", "polite");
    const form = make("form", "help-form");
    form.id = "help-form";
    const label = make("label", "", "Corvellan / Gateway hakkında sor");
    label.htmlFor = "help-question";
    this.input = make("input");
    this.input.id = "help-question";
    this.input.type = "text";
    this.input.maxLength = MAX_QUESTION_UNITS;
    this.input.placeholder = "Nasıl yardımcı olabilirim?";
    this.input.autocomplete = "off";
    this.send = make("button", "", "↑");
    this.send.type = "submit";
    this.send.id = "help-send";
    this.send.setAttribute("aria-label", "Yardım sorusunu gönder");
    const row = make("div", "help-input-row");
    row.append(this.input, this.send);
    const statusRow = make("div", "help-status-row");
    this.status = make("span");
    this.status.id = "help-status";
    this.status.setAttribute("role", "status");
    this.cancelButton = button("İptal", "help-cancel");
    this.cancelButton.hidden = true;
    statusRow.append(this.status, this.cancelButton);
    form.append(label, row, statusRow);
    const privacy = make(
      "p",
      "help-privacy",
      "Yalnız yazdığın soru Corvellan’a gönderilir. Belgen ve API anahtarın eklenmez.",
    );
    root.append(
      panelHeader("BİRLİKTE ÇÖZELİM", "Yardım asistanı", close),
      intro,
      guides,
      this.log,
      form,
      privacy,
    );
    document.body.append(root);
    this.root = root;

    close.addEventListener("click", () => this.toggle(false));
    form.addEventListener("submit", (event) => {
      event.preventDefault();
      void this.ask();
    });
    this.input.addEventListener("input", () => this.updateControls());
    this.cancelButton.addEventListener("click", () => void this.cancel());
    root.addEventListener("keydown", (event) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      event.stopPropagation();
      this.toggle(false);
    });
    this.addMessage(GREETING, "assistant");
    this.updateControls();
    // The log gets a box again when the editor's section comes back.
    if (typeof ResizeObserver === "function") {
      new ResizeObserver(() => this.showUnseen()).observe(this.log);
    }
  }

  /** Opens or closes the panel; without a flag it flips. Closing cancels the question. */
  toggle(open?: boolean): void {
    if (this.options.isClosing()) return;
    const show = open ?? this.root.hidden;
    this.root.hidden = !show;
    this.options.toggleButton.setAttribute("aria-expanded", show ? "true" : "false");
    if (show) {
      this.updateControls();
      this.input.focus();
    } else {
      void this.cancel();
      this.options.toggleButton.focus();
    }
  }

  /**
   * Adds a log message as plain text; the oldest go beyond the limit. The log scrolls to the
   * new message's first line, so that a long answer is read from its start. A closed panel
   * has nothing to scroll: measuring it would only lay the page out at once (at start-up, the
   * greeting would lay out the whole loading page).
   */
  addMessage(text: string, kind: MessageKind): void {
    const message = make("p", `help-message help-message-${kind}`, text);
    this.log.append(message);
    while (this.log.children.length > MAX_MESSAGES) this.log.firstElementChild?.remove();
    if (this.root.hidden) return;
    this.scrollTo(message);
  }

  /**
   * Scrolls the log to a message's first line. An open panel under the news section is not
   * laid out and has nothing to measure: the message waits until the log has a box again.
   */
  private scrollTo(message: HTMLElement): void {
    const log = this.log.getBoundingClientRect();
    if (log.width === 0 && log.height === 0) {
      this.unseen = message;
      return;
    }
    this.unseen = null;
    this.log.scrollTop += message.getBoundingClientRect().top - log.top;
  }

  private showUnseen(): void {
    const message = this.unseen;
    if (message !== null && message.isConnected && !this.root.hidden) this.scrollTo(message);
  }

  /** Sets the controls from the state; a focus in the panel stays there, back in the field. */
  updateControls(): void {
    keepFocusIn(this.root, this.input, () => {
      const closing = this.options.isClosing();
      const busy = this.requestId !== null || this.cancelling !== null;
      this.send.disabled = closing || busy || isBlankQuestion(this.input.value);
      this.input.disabled = closing || busy;
      this.cancelButton.hidden = this.requestId === null;
      this.log.setAttribute("aria-busy", busy ? "true" : "false");
      for (const guide of this.guideButtons) guide.disabled = busy || closing;
    });
  }

  async ask(): Promise<void> {
    const question = trimQuestion(this.input.value);
    if (this.options.isClosing() || this.requestId !== null || this.cancelling !== null) return;
    if (isBlankQuestion(question)) return;
    if (question.length > MAX_QUESTION_UNITS) {
      this.setStatus(TOO_LONG);
      return;
    }
    const id = this.newId();
    const n = ++this.sequence;
    this.requestId = id;
    this.addMessage(question, "user");
    this.input.value = "";
    this.setStatus(ASKING);
    this.updateControls();
    const current = () => !this.options.isClosing() && this.sequence === n;
    try {
      const reply = helpReply(await this.options.calls.askHelp({ requestId: id, question }));
      if (current()) {
        if (reply.model === "fallback") {
          this.addMessage(FALLBACK_NOTICE, "notice");
          this.setStatus(FALLBACK_STATUS);
        } else {
          this.addMessage(reply.answer, "assistant");
          this.setStatus(ANSWERED);
        }
      }
    } catch (error) {
      if (current()) {
        this.addMessage(errorMessage(error), "notice");
        this.setStatus(FAILED_STATUS);
      }
    } finally {
      if (this.sequence === n) {
        this.requestId = null;
        this.updateControls();
      }
    }
  }

  /** Cancels the running question; its late outcome is ignored. */
  async cancel(): Promise<void> {
    const id = this.requestId;
    if (id === null) {
      if (this.cancelling !== null) await this.cancelling;
      return;
    }
    this.sequence++;
    this.requestId = null;
    this.setStatus(CANCELLED);
    const cancelling = this.options.calls.cancelHelp(id).catch(() => undefined);
    this.cancelling = cancelling;
    this.updateControls();
    try {
      await cancelling;
    } finally {
      if (this.cancelling === cancelling) this.cancelling = null;
      this.updateControls();
    }
  }

  prepareClose(): Promise<void> {
    return this.cancel();
  }

  resumeAfterCloseFailure(): void {
    this.updateControls();
  }

  private showGuide(guide: { question: string; answer: string }): void {
    if (this.options.isClosing() || this.requestId !== null || this.cancelling !== null) return;
    this.addMessage(guide.question, "user");
    this.addMessage(guide.answer, "guide");
    this.setStatus(GUIDE_STATUS);
  }

  private setStatus(text: string): void {
    this.status.textContent = text;
  }
}
