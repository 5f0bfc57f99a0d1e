// The Blogger dialog: shows the active document as it will be posted, connects or
// disconnects the Google account, lets the user choose a blog, saves the document there as a
// draft or publishes it after a confirmation, and opens the published post. One operation
// runs at a time (`busy`); every control is set from the state by `refresh`.

import type { Document } from "../../model/document-codec";
import { renderBloggerDocument } from "../../model/print-document";
import {
  BLOGGER_ERROR,
  type Blog,
  type BloggerStatus,
  type PostReceipt,
} from "../../shell/bridge/blogger-checks";
import type { BloggerCalls } from "../../shell/bridge/blogger";
import { option } from "../app/dom";
import { make } from "../app/markup";

/** The texts the dialog shows. */
export const BLOGGER_TEXTS = Object.freeze({
  heading: "Blogger’da yayınla",
  connect: "Google hesabını bağla",
  cancelConnect: "Bağlanmayı iptal et",
  notConfigured: "Blogger bağlantısı bu pakette henüz yapılandırılmadı.",
  label: " · Tellora etiketi",
  chooseBlog: "Blog seç",
  noBlogs: "Bu hesapta yazı gönderebileceğin blog bulunamadı.",
  waitingForBrowser: "Google hesabını açık tarayıcıda onayla.",
  disconnected: "Blogger bağlantısı kaldırıldı.",
  publishing: "Blogger yayın durumunu doğruluyor…",
  saving: "Taslak Blogger’a kaydediliyor…",
  live: "Yazı Blogger’da yayında.",
  draftSaved: "Yazı Blogger’da taslak olarak kaydedildi.",
  leftAsDraft: "Blogger yazıyı taslakta bıraktı.",
});

/** The one label every post gets. */
export const POST_LABEL = "Tellora";

/** A link to a source note or back to its marker, as the Blogger projection writes it. */
const SOURCE_NOTE_LINK = /^#(corvellan-source-[0-9a-f]{8}-(?:note|ref)-[1-9][0-9]*)$/;

/** The Blogger calls the dialog uses; without `openPost` a published post is not offered. */
export type BloggerPanelCalls = Omit<BloggerCalls, "openPost"> &
  Partial<Pick<BloggerCalls, "openPost">>;

/** What the dialog will send: the projection of the document and its id. */
interface Snapshot {
  title: string;
  html: string;
  id: string;
}

const hostName = (blog: Blog): string => new URL(blog.url).hostname;

/** The Blogger dialog; built once and appended to the page. */
export class BloggerPanel {
  readonly dialog: HTMLDialogElement;
  private readonly closeButton: HTMLButtonElement;
  private readonly connectButton: HTMLButtonElement;
  private readonly disconnectButton: HTMLButtonElement;
  private readonly choice: HTMLSelectElement;
  private readonly hint: HTMLElement;
  private readonly previewTitle: HTMLElement;
  private readonly previewBody: HTMLElement;
  private readonly status: HTMLElement;
  private readonly confirmation: HTMLElement;
  private readonly confirmText: HTMLElement;
  private readonly noButton: HTMLButtonElement;
  private readonly yesButton: HTMLButtonElement;
  private readonly actions: HTMLElement;
  private readonly openPostButton: HTMLButtonElement;
  private readonly saveButton: HTMLButtonElement;
  private readonly publishButton: HTMLButtonElement;

  private current: BloggerStatus | undefined;
  private targets: Blog[] = [];
  private snapshot: Snapshot | undefined;
  private receipt: { blogId: string; result: PostReceipt } | undefined;
  private busy = false;
  private connecting = false;
  /** The chosen blog id, kept across openings; the empty text for none. */
  private selected = "";

  constructor(
    private readonly calls: BloggerPanelCalls,
    /** True while the window closes: every control stays disabled. */
    private readonly isClosing: () => boolean = () => false,
    parent: HTMLElement = document.body,
  ) {
    const T = BLOGGER_TEXTS;
    const heading = make("h2", { id: "blogger-heading" }, T.heading);
    this.closeButton = make(
      "button",
      {
        type: "button",
        id: "blogger-close",
        class: "icon-button",
        "aria-label": "Pencereyi kapat",
      },
      "×",
    );
    this.connectButton = make(
      "button",
      { type: "button", id: "blogger-connect", class: "small-button" },
      T.connect,
    );
    this.disconnectButton = make(
      "button",
      { type: "button", id: "blogger-disconnect", class: "text-button", hidden: true },
      "Bağlantıyı kes",
    );
    this.choice = make("select", { id: "blogger-target" });
    this.hint = make("p", { id: "blogger-hint", class: "field-help" });
    this.previewTitle = make("h3", { id: "blogger-preview-title" });
    this.previewBody = make("div", { id: "blogger-preview-body" });
    this.status = make("p", { id: "blogger-status", role: "status", "aria-live": "polite" });
    this.confirmText = make("p", { id: "blogger-confirm-text" });
    this.noButton = make(
      "button",
      { type: "button", id: "blogger-no", class: "small-button" },
      "Vazgeç",
    );
    this.yesButton = make(
      "button",
      { type: "button", id: "blogger-yes", class: "primary-button" },
      "Herkese açık yayınla",
    );
    this.confirmation = make(
      "div",
      { id: "blogger-confirm", class: "blogger-actions", hidden: true },
      this.confirmText,
      this.noButton,
      this.yesButton,
    );
    this.openPostButton = make(
      "button",
      { type: "button", id: "blogger-open-post", class: "text-button", hidden: true },
      "Yazıyı aç ↗",
    );
    this.saveButton = make(
      "button",
      { type: "button", id: "blogger-save", class: "small-button" },
      "Blogger’da taslak kaydet",
    );
    this.publishButton = make(
      "button",
      { type: "button", id: "blogger-publish", class: "primary-button" },
      "Yayınla…",
    );
    this.actions = make(
      "div",
      { id: "blogger-actions", class: "blogger-actions" },
      this.openPostButton,
      this.saveButton,
      this.publishButton,
    );
    this.dialog = make(
      "dialog",
      { class: "blogger-dialog", "aria-labelledby": heading.id },
      make("div", { class: "blogger-header" }, heading, this.closeButton),
      make(
        "div",
        { class: "blogger-body" },
        make("div", { class: "blogger-account" }, this.connectButton, this.disconnectButton),
        make("label", { class: "field-label", for: this.choice.id }, "Blog"),
        this.choice,
        this.hint,
        make(
          "section",
          { class: "blogger-preview", "aria-label": "Gönderilecek yazı" },
          this.previewTitle,
          this.previewBody,
        ),
        this.status,
      ),
      this.confirmation,
      this.actions,
    );
    this.choice.append(option("", T.chooseBlog));
    parent.append(this.dialog);
    this.wire();
    this.refresh();
  }

  /**
   * Opens the dialog on a copy of a document and loads the account's state; answers when
   * that load ends. A document the projection refuses throws, and the dialog stays shut.
   */
  open(document: Document): Promise<void> {
    const { title, html } = renderBloggerDocument(document);
    this.snapshot = { title, html, id: document.id };
    this.receipt = undefined;
    this.confirmation.hidden = true;
    this.previewTitle.textContent = title;
    // The projection escapes every text and keeps only safe links.
    this.previewBody.innerHTML = html;
    this.setStatus("");
    if (!this.dialog.open) this.dialog.showModal();
    this.refresh();
    return this.run(async () => {
      this.current = await this.calls.status();
      await this.loadBlogs();
    });
  }

  /** Sets every control from the state; while the window closes all stay disabled. */
  refresh(): void {
    const configured = this.current?.configured ?? false;
    const connected = this.current?.connected ?? false;
    const chosen = this.chosen();
    const live = this.receipt?.result.status === "LIVE";
    if (this.current !== undefined && !configured) {
      this.hint.textContent = BLOGGER_TEXTS.notConfigured;
    } else {
      this.hint.textContent = chosen === undefined ? "" : hostName(chosen) + BLOGGER_TEXTS.label;
    }
    this.connectButton.hidden = connected;
    this.connectButton.disabled = !configured || (this.busy && !this.connecting);
    this.connectButton.textContent = this.connecting
      ? BLOGGER_TEXTS.cancelConnect
      : BLOGGER_TEXTS.connect;
    this.disconnectButton.hidden = !connected;
    this.disconnectButton.disabled = this.busy;
    this.choice.disabled = !connected || this.busy;
    this.actions.hidden = !this.confirmation.hidden;
    const cannotSend = this.busy || this.snapshot === undefined || chosen === undefined || live;
    for (const button of [this.saveButton, this.publishButton, this.yesButton]) {
      button.disabled = cannotSend;
    }
    this.openPostButton.hidden = !live || this.calls.openPost === undefined;
    this.openPostButton.disabled = this.busy;
    this.closeButton.disabled = this.busy;
    this.noButton.disabled = false;
    if (this.isClosing()) {
      for (const control of this.dialog.querySelectorAll<HTMLButtonElement | HTMLSelectElement>(
        "button, select",
      )) {
        control.disabled = true;
      }
    }
  }

  private wire(): void {
    this.closeButton.addEventListener("click", () => {
      if (!this.busy) this.dialog.close();
    });
    this.dialog.addEventListener("cancel", (event) => {
      if (this.busy) event.preventDefault();
    });
    this.connectButton.addEventListener("click", () => void this.connect());
    this.disconnectButton.addEventListener("click", () => void this.disconnect());
    this.choice.addEventListener("change", () => {
      this.confirmation.hidden = true;
      this.selected = this.choice.value;
      this.receipt = undefined;
      this.refresh();
    });
    this.saveButton.addEventListener("click", () => void this.submit(false));
    this.publishButton.addEventListener("click", () => this.confirmPublish());
    this.noButton.addEventListener("click", () => {
      this.confirmation.hidden = true;
      this.refresh();
      this.publishButton.focus();
    });
    this.yesButton.addEventListener("click", () => {
      if (this.confirmation.hidden) return;
      this.confirmation.hidden = true;
      void this.submit(true);
    });
    this.openPostButton.addEventListener("click", () => void this.openPost());
    this.previewBody.addEventListener("click", (event) => this.followPreviewLink(event));
    // A middle click would open the link elsewhere.
    this.previewBody.addEventListener("auxclick", (event) => {
      if (event.target instanceof Element && event.target.closest("a") !== null) {
        event.preventDefault();
      }
    });
  }

  /** The target whose id the blog choice shows, if any. */
  private chosen(): Blog | undefined {
    const value = this.choice.value;
    return value === "" ? undefined : this.targets.find((blog) => blog.id === value);
  }

  private setStatus(text: string): void {
    this.status.textContent = text;
  }

  /** Runs one operation of the dialog; a second one meanwhile is ignored. */
  private async run(action: () => Promise<void>): Promise<void> {
    if (this.busy) return;
    this.busy = true;
    this.refresh();
    try {
      await action();
    } catch (error) {
      this.setStatus(error instanceof Error ? error.message : BLOGGER_ERROR);
    } finally {
      this.busy = false;
      this.refresh();
    }
  }

  /** Lists the blogs of a connected account and keeps the choice when it is still listed. */
  private async loadBlogs(): Promise<void> {
    const connected = this.current?.connected === true;
    const targets = connected ? await this.calls.listBlogs() : [];
    this.targets = targets;
    if (!targets.some((blog) => blog.id === this.selected)) {
      // No preferred blog address in this build: only a single blog is chosen by itself.
      this.selected = targets.length === 1 ? (targets[0]?.id ?? "") : "";
    }
    this.setStatus(connected && targets.length === 0 ? BLOGGER_TEXTS.noBlogs : "");
    this.choice.replaceChildren(
      option("", BLOGGER_TEXTS.chooseBlog),
      ...targets.map((blog) => option(blog.id, blog.name)),
    );
    this.choice.value = this.selected;
  }

  private connect(): Promise<void> {
    if (this.connecting) {
      // The waiting connect then ends with the native side's cancel message.
      this.calls.cancelConnect().catch(() => undefined);
      return Promise.resolve();
    }
    return this.run(async () => {
      this.connecting = true;
      this.refresh();
      this.setStatus(BLOGGER_TEXTS.waitingForBrowser);
      try {
        this.current = await this.calls.connect();
        await this.loadBlogs();
      } finally {
        this.connecting = false;
      }
    });
  }

  private disconnect(): Promise<void> {
    return this.run(async () => {
      await this.calls.disconnect();
      this.current = await this.calls.status();
      this.selected = "";
      await this.loadBlogs();
      this.receipt = undefined;
      this.setStatus(BLOGGER_TEXTS.disconnected);
    });
  }

  private confirmPublish(): void {
    const blog = this.chosen();
    if (blog === undefined || this.snapshot === undefined || this.busy) return;
    this.confirmText.textContent = `“${this.snapshot.title}” yazısı ${hostName(blog)} adresinde herkese açık olacak.`;
    this.confirmation.hidden = false;
    this.refresh();
    this.noButton.focus();
  }

  /** Sends the snapshot to the chosen blog as a draft, or publishes it. */
  private submit(publish: boolean): Promise<void> {
    const blog = this.chosen();
    const snapshot = this.snapshot;
    if (blog === undefined || snapshot === undefined || this.busy) return Promise.resolve();
    if (this.receipt?.result.status === "LIVE") return Promise.resolve();
    this.confirmation.hidden = true;
    return this.run(async () => {
      this.setStatus(publish ? BLOGGER_TEXTS.publishing : BLOGGER_TEXTS.saving);
      const post = {
        blogId: blog.id,
        documentId: snapshot.id,
        title: snapshot.title,
        content: snapshot.html,
        labels: [POST_LABEL],
      };
      const result = await this.calls.submit(post, publish);
      this.receipt = { blogId: blog.id, result };
      if (publish && result.status !== "LIVE") throw new Error(BLOGGER_TEXTS.leftAsDraft);
      this.setStatus(result.status === "LIVE" ? BLOGGER_TEXTS.live : BLOGGER_TEXTS.draftSaved);
    });
  }

  private openPost(): Promise<void> {
    return this.run(async () => {
      const receipt = this.receipt;
      if (receipt !== undefined && this.calls.openPost !== undefined) {
        await this.calls.openPost(receipt.blogId, receipt.result.postId);
      }
    });
  }

  /** No link of the preview navigates; a source note link moves the focus to its note. */
  private followPreviewLink(event: MouseEvent): void {
    const link = event.target instanceof Element ? event.target.closest("a") : null;
    if (link === null) return;
    event.preventDefault();
    const id = SOURCE_NOTE_LINK.exec(link.getAttribute("href") ?? "")?.[1];
    if (id === undefined) return;
    const note = this.previewBody.querySelector<HTMLElement>(`[id="${id}"]`);
    if (note === null) return;
    if (!note.hasAttribute("tabindex")) note.tabIndex = -1;
    note.focus({ preventScroll: true });
    note.scrollIntoView({ block: "nearest", inline: "nearest" });
  }
}
