// The Instagram card's dialog: the title, text and photo fields beside a preview that is
// redrawn in full on every edit, and saving the drawn card as a JPEG through the bridge. Only
// the latest choice of photo can set it.

import type { SaveOutcome } from "../../shell/bridge/checks";
import { MAX_JPEG_BYTES } from "../../model/instagram-jpeg";
import { make } from "../app/markup";
import { TEXTS } from "./instagram-card-texts";
import { CARD_HEIGHT, CARD_WIDTH, instagramExcerpt, renderCard } from "./instagram-layout";
import { loadPhoto, PhotoError, type CardPhoto } from "./instagram-photo";

const JPEG_QUALITY = 0.92;

/** What the page gives the card when it opens it. */
export interface InstagramCardInput {
  title: string;
  text: string;
  credit: string;
  shortened?: boolean;
}

function canvasJpeg(canvas: HTMLCanvasElement): Promise<Blob | null> {
  return new Promise((resolve) => canvas.toBlob(resolve, "image/jpeg", JPEG_QUALITY));
}

/** The card's dialog; built once and appended to the page. */
export class InstagramCardPanel {
  readonly dialog: HTMLDialogElement;
  private readonly canvas: HTMLCanvasElement;
  private readonly titleField: HTMLInputElement;
  private readonly textField: HTMLTextAreaElement;
  private readonly photoField: HTMLInputElement;
  private readonly fileName: HTMLElement;
  private readonly removeButton: HTMLButtonElement;
  private readonly closeButton: HTMLButtonElement;
  private readonly hint: HTMLElement;
  private readonly status: HTMLElement;
  private readonly saveButton: HTMLButtonElement;
  private credit = "";
  private photo: CardPhoto | null = null;
  private photoSequence = 0;
  private loadingPhoto = false;
  private saving = false;
  /** The window is closing: nothing is enabled again until the close is given up. */
  private closing = false;
  private shortened = false;
  private cardError: string | null = null;

  constructor(
    private readonly save: (bytes: Uint8Array, title: string) => Promise<SaveOutcome>,
    parent: HTMLElement = document.body,
  ) {
    const heading = make("h2", { id: "instagram-card-heading" }, "Instagram görseli");
    this.closeButton = make(
      "button",
      { type: "button", class: "instagram-card-close", "aria-label": "Görsel penceresini kapat" },
      "×",
    );
    this.canvas = make("canvas", {
      width: CARD_WIDTH,
      height: CARD_HEIGHT,
      "aria-label": "Instagram görsel önizlemesi",
    });
    this.titleField = make("input", { type: "text", id: "instagram-card-title" });
    this.textField = make("textarea", { rows: 6, id: "instagram-card-text" });
    this.photoField = make("input", {
      type: "file",
      id: "instagram-card-photo",
      accept: "image/jpeg,image/png,image/webp,.jpg,.jpeg,.png,.webp",
    });
    this.fileName = make("p", { class: "instagram-card-file" });
    this.removeButton = make("button", { type: "button", hidden: true }, "Fotoğrafı kaldır");
    const fields = make(
      "div",
      { class: "instagram-card-fields", role: "group", "aria-label": "Görsel içeriği" },
      make("label", { for: "instagram-card-title" }, "Başlık"),
      this.titleField,
      make("label", { for: "instagram-card-text" }, "Görsel metni"),
      this.textField,
      make("label", { for: "instagram-card-photo" }, "Fotoğraf (isteğe bağlı)"),
      this.photoField,
      this.fileName,
      this.removeButton,
    );
    this.hint = make("p", { class: "instagram-card-hint", "aria-live": "polite" });
    this.status = make("p", { class: "instagram-card-status", role: "status" });
    this.saveButton = make(
      "button",
      { type: "button", class: "primary-button instagram-card-save" },
      "JPG kaydet",
    );
    this.dialog = make(
      "dialog",
      {
        id: "instagram-card-dialog",
        class: "page-dialog instagram-card-dialog",
        "aria-labelledby": heading.id,
      },
      make("header", { class: "instagram-card-header" }, heading, this.closeButton),
      make(
        "div",
        { class: "instagram-card-body" },
        make(
          "figure",
          { class: "instagram-card-preview" },
          this.canvas,
          make("figcaption", {}, "1080 × 1350 px · JPG"),
        ),
        fields,
      ),
      make(
        "footer",
        { class: "instagram-card-footer dialog-actions" },
        this.hint,
        this.status,
        this.saveButton,
      ),
    );
    parent.append(this.dialog);
    this.wire();
  }

  private wire(): void {
    this.titleField.addEventListener("input", () => {
      this.setStatus("");
      this.render();
    });
    this.textField.addEventListener("input", () => {
      this.shortened = false;
      this.setStatus("");
      this.render();
    });
    this.photoField.addEventListener("change", () => void this.choosePhoto());
    this.removeButton.addEventListener("click", () => {
      this.dropPhoto();
      this.setStatus("");
      this.render();
    });
    this.closeButton.addEventListener("click", () => this.dialog.close());
    this.dialog.addEventListener("cancel", (event) => {
      if (this.saving) event.preventDefault();
    });
    this.dialog.addEventListener("close", () => {
      this.photoSequence++;
      this.loadingPhoto = false;
      this.dropPhoto();
    });
    this.saveButton.addEventListener("click", () => void this.saveImage());
  }

  /** Opens the card; ignored while it is open or saving. */
  open(input: InstagramCardInput): void {
    if (this.dialog.open || this.saving) return;
    this.dropPhoto();
    this.fileName.textContent = "";
    const text = input.text.trim();
    const excerpt = instagramExcerpt(input.text);
    this.titleField.value = input.title.trim();
    this.textField.value = excerpt;
    this.shortened = input.shortened === true || excerpt !== text;
    this.credit = input.credit.trim();
    this.setStatus("");
    this.render();
    this.dialog.showModal();
  }

  /** The window begins to close: a save that ends meanwhile leaves the controls disabled. */
  async prepareClose(): Promise<void> {
    this.closing = true;
  }

  /** The close was given up: the controls show the card's own state again. */
  resumeAfterCloseFailure(): void {
    this.closing = false;
    this.render();
  }

  private dropPhoto(): void {
    this.photo?.release();
    this.photo = null;
    this.fileName.textContent = "";
  }

  private setStatus(text: string, error = false): void {
    this.status.textContent = text;
    this.status.classList.toggle("is-error", error);
  }

  private async choosePhoto(): Promise<void> {
    const file = this.photoField.files?.[0];
    this.photoField.value = "";
    if (file === undefined || this.saving) return;
    const sequence = ++this.photoSequence;
    this.loadingPhoto = true;
    this.setStatus(TEXTS.photoOpening);
    this.render();
    try {
      const photo = await loadPhoto(file);
      if (sequence !== this.photoSequence || !this.dialog.open) {
        photo.release();
        return;
      }
      this.photo?.release();
      this.photo = photo;
      this.fileName.textContent = file.name;
      this.setStatus("");
    } catch (error) {
      if (sequence !== this.photoSequence) return;
      this.setStatus(error instanceof PhotoError ? error.message : TEXTS.photoFailed, true);
    } finally {
      if (sequence === this.photoSequence) {
        this.loadingPhoto = false;
        this.render();
      }
    }
  }

  /** Redraws the card and the state of the controls. */
  render(): void {
    const drawn = renderCard(
      this.canvas,
      {
        title: this.titleField.value.trim(),
        text: this.textField.value.trim(),
        credit: this.credit,
      },
      this.photo,
    );
    this.cardError = "error" in drawn ? drawn.error : null;
    const notes: string[] = [];
    if (this.shortened) notes.push(TEXTS.shortened);
    if ("shortCredit" in drawn && drawn.shortCredit) notes.push(TEXTS.shortCredit);
    this.hint.textContent = this.cardError ?? notes.join(" ");
    this.hint.classList.toggle("is-error", this.cardError !== null);
    const locked = this.saving || this.closing;
    this.saveButton.disabled = this.cardError !== null || this.loadingPhoto || locked;
    this.saveButton.textContent = this.saving ? "Kaydediliyor…" : "JPG kaydet";
    for (const control of [this.titleField, this.textField, this.photoField, this.closeButton]) {
      control.disabled = locked;
    }
    this.removeButton.hidden = this.photo === null && !this.loadingPhoto;
  }

  private async saveImage(): Promise<void> {
    if (this.saveButton.disabled || !this.dialog.open) return;
    this.saving = true;
    this.setStatus("");
    this.render();
    try {
      const blob = await canvasJpeg(this.canvas);
      if (blob === null || blob.type !== "image/jpeg" || blob.size > MAX_JPEG_BYTES) {
        throw new Error(TEXTS.saveFailed);
      }
      const bytes = new Uint8Array(await blob.arrayBuffer());
      const outcome = await this.save(bytes, this.titleField.value.trim());
      if (!outcome.canceled) this.setStatus(TEXTS.saved);
    } catch {
      this.setStatus(TEXTS.saveFailed, true);
    } finally {
      this.saving = false;
      this.render();
    }
  }
}
