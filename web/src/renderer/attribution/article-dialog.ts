// The dialog that writes an article's AI-use declaration into a DOCX copy of the document.
// The workspace document itself is never changed; the copy is made from the document as it
// was when the dialog opened, and refused when the document changed meanwhile.

import {
  articleDisclosurePlacement,
  documentWithArticleDisclosure,
  suggestedArticleAIUse,
  type DeclarationLanguage,
} from "../../model/article-ai-disclosure";
import type { Document } from "../../model/document-codec";
import { element } from "../app/dom";

const FIELD_LIMIT = 1000;
const CHANGED_MEANWHILE = "Beyan açıkken belge değişti. Beyan penceresini yeniden aç.";
const SAVE_FAILED = "Beyan kaydedilemedi.";

/** What the dialog needs from the application module. */
export interface ArticleDialogHost {
  activeDocument(): Document;
  /** The workspace revision, raised by every change. */
  revision(): number;
  /** True while a user command runs. */
  isBusy(): boolean;
  /** Runs a task as the one user command. */
  run(task: () => Promise<unknown>): Promise<void>;
  flush(): Promise<void>;
  /** Saves a document as an article DOCX; false when the dialog was cancelled. */
  save(document: Document): Promise<boolean>;
}

/** The article declaration dialog. */
export class ArticleDialog {
  private readonly dialog = element<HTMLDialogElement>("article-disclosure-dialog");
  private readonly language = element<HTMLSelectElement>("article-disclosure-language");
  private readonly tools = element<HTMLTextAreaElement>("article-disclosure-tools");
  private readonly purpose = element<HTMLTextAreaElement>("article-disclosure-purpose");
  private readonly oversight = element<HTMLTextAreaElement>("article-disclosure-oversight");
  private readonly reviewed = element<HTMLInputElement>("article-disclosure-reviewed");
  private readonly status = element("article-disclosure-status");
  private readonly saveButton = element<HTMLButtonElement>("article-disclosure-save");
  private opened: { documentId: string; revision: number; purpose: string } | null = null;

  constructor(private readonly host: ArticleDialogHost) {
    this.language.addEventListener("change", () => this.onLanguageChange());
    element("article-disclosure-cancel").addEventListener("click", () => {
      if (!this.saving) this.dialog.close();
    });
    this.dialog.addEventListener("cancel", (event) => {
      if (this.saving) event.preventDefault();
    });
    element("article-disclosure-form").addEventListener("submit", (event) => {
      event.preventDefault();
      if (this.saving || this.host.isBusy()) return;
      void this.host.run(() => this.submit());
    });
  }

  private get saving(): boolean {
    return this.saveButton.disabled;
  }

  /** Opens the dialog with the suggestions for the active document; fails for a document that already has a declaration. */
  async open(): Promise<void> {
    if (this.dialog.open) return;
    const active = this.host.activeDocument();
    const place = articleDisclosurePlacement(active);
    const language: DeclarationLanguage = active.language === "en" ? "en" : "tr";
    const suggestion = suggestedArticleAIUse(active, language);
    this.language.value = language;
    this.tools.value = suggestion.tools.length <= FIELD_LIMIT ? suggestion.tools : "";
    this.purpose.value = suggestion.purpose;
    this.oversight.value = "";
    this.reviewed.checked = false;
    this.status.textContent = "";
    element("article-disclosure-placement").textContent = place.beforeReferences
      ? "Beyan DOCX kopyasında kaynakçanın hemen önüne eklenir."
      : "Kaynakça başlığı bulunamadı. Beyan makalenin sonuna eklenir. Kaynakçan varsa Word’de beyanın hemen sonrasına yerleştir.";
    this.opened = {
      documentId: active.id,
      revision: this.host.revision(),
      purpose: suggestion.purpose,
    };
    this.dialog.showModal();
  }

  private onLanguageChange(): void {
    if (this.opened === null || this.purpose.value !== this.opened.purpose) return;
    const language: DeclarationLanguage = this.language.value === "en" ? "en" : "tr";
    const suggested = suggestedArticleAIUse(this.host.activeDocument(), language).purpose;
    this.purpose.value = suggested;
    this.opened.purpose = suggested;
  }

  private async submit(): Promise<void> {
    this.status.textContent = "";
    this.saveButton.disabled = true;
    try {
      const active = this.host.activeDocument();
      const opened = this.opened;
      if (
        opened === null ||
        opened.documentId !== active.id ||
        opened.revision !== this.host.revision()
      ) {
        throw new Error(CHANGED_MEANWHILE);
      }
      const language: DeclarationLanguage = this.language.value === "en" ? "en" : "tr";
      const fields = {
        tools: this.tools.value,
        purpose: this.purpose.value,
        oversight: this.oversight.value,
      };
      const copy = documentWithArticleDisclosure(
        structuredClone(active),
        fields,
        language,
        this.reviewed.checked,
      );
      await this.host.flush();
      if (await this.host.save(copy)) this.dialog.close();
    } catch (error) {
      this.status.textContent = (error instanceof Error && error.message) || SAVE_FAILED;
    } finally {
      this.saveButton.disabled = false;
    }
  }
}
