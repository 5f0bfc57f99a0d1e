// The user's own declarations of AI-made text: the dialog "ai-declaration-dialog" that names
// the tool or model, opened from the declaration button, the editor's context button or the
// toolbar's "Etiketi düzenle", and the removal of a declaration. A declaration change replaces
// the document's attribution directly; it is not an undo step.

import type Quill from "quill";
import { emptyAttribution, type Attribution } from "../../model/attribution";
import { declareContribution, reviseDeclaration } from "../../model/attribution-recording";
import type { Document } from "../../model/document-codec";
import { isBlank } from "../../model/text-rules";
import { element } from "../app/dom";
import { expandProofreadScope } from "../editor/proofread-plan";
import type { TextSelection } from "../editor/word-target";

/** Shown when a new declaration is asked for without selected text. */
export const SELECT_FIRST = "Önce AI katkısı olarak işaretlemek istediğin metni seç.";

/** What the declarations need from the application module. */
export interface DeclarationHost {
  /** The document's editor. */
  editor: Quill;
  /** The active document; null before start-up. */
  document(): Document | null;
  /** Ready, not closing, loading or read-only, and the AI panel not busy. */
  canEdit(): boolean;
  /** The workspace revision. */
  revision(): number;
  /** The last editor selection. */
  selection(): TextSelection | null;
  /** A new random UUID. */
  newId(): string;
  /** The current time as ISO text. */
  now(): string;
  /** Stores a new attribution in the active document: updatedAt, save, redraw, AI scope. */
  apply(next: Attribution): void;
  /** Shows an information message. */
  showMessage(message: string): void;
  /** Shows a failure as "İşlem tamamlanamadı. " and its message. */
  showError(error: unknown): void;
  /** Hides the attribution view's toolbar. */
  hideTools(): void;
}

interface PendingDeclaration {
  documentId: string;
  revision: number;
  id?: string;
  range?: TextSelection;
}

/** The declaration dialog and the editor's context button; built once. */
export class DeclarationDialog {
  private readonly dialog = element<HTMLDialogElement>("ai-declaration-dialog");
  private readonly model = element<HTMLInputElement>("ai-declaration-model");
  private readonly title = element("ai-declaration-title");
  private readonly context = element<HTMLButtonElement>("ai-declaration-context");
  private pending: PendingDeclaration | null = null;

  constructor(private readonly host: DeclarationHost) {
    element("ai-declaration-button").addEventListener("click", () => this.open());
    this.context.addEventListener("click", () => this.open());
    element("ai-declaration-cancel").addEventListener("click", () => this.close());
    element("ai-declaration-form").addEventListener("submit", (event) => {
      event.preventDefault();
      this.save();
    });
    this.wireContext();
  }

  /** Opens the dialog for a new declaration of the selection, or to rename declaration `id`. */
  open(id?: string): void {
    const active = this.host.document();
    if (active === null || !this.host.canEdit() || this.dialog.open) return;
    const pending: PendingDeclaration = { documentId: active.id, revision: this.host.revision() };
    let alias = "";
    if (id !== undefined) {
      const declaration = active.attribution?.contributions.find((entry) => entry.id === id);
      if (declaration?.kind !== "declared") return;
      alias = declaration.modelAlias ?? "";
      pending.id = id;
    } else {
      const range = this.host.selection();
      const text = this.host.editor.getText();
      if (range === null || isBlank(text.slice(range.index, range.index + range.length))) {
        this.host.showMessage(SELECT_FIRST);
        return;
      }
      pending.range = { index: range.index, length: range.length };
    }
    this.model.value = alias;
    this.title.textContent =
      id === undefined ? "AI katkısı olarak işaretle" : "AI katkısı etiketini düzenle";
    this.hideContext();
    this.host.hideTools();
    this.dialog.showModal();
    this.pending = pending;
  }

  /** Removes declaration `id` from the active document. */
  remove(id: string): void {
    const active = this.host.document();
    if (active === null || !this.host.canEdit()) return;
    this.replace(active, (state) => reviseDeclaration(state, id, null));
  }

  /** Hides the context button. */
  hideContext(): void {
    this.context.hidden = true;
  }

  private close(): void {
    this.pending = null;
    if (this.dialog.open) this.dialog.close();
  }

  // Applies only to the document and revision the dialog was opened on.
  private save(): void {
    const pending = this.pending;
    const name = this.model.value;
    this.close();
    const active = this.host.document();
    if (pending === null || active === null || !this.host.canEdit()) return;
    if (active.id !== pending.documentId || this.host.revision() !== pending.revision) return;
    this.replace(active, (state) => {
      if (pending.id !== undefined) return reviseDeclaration(state, pending.id, name);
      const text = this.host.editor.getText();
      const scope = expandProofreadScope(text, pending.range!);
      const end = scope.index + scope.length;
      return declareContribution(
        state,
        text,
        scope.index,
        end,
        this.host.newId(),
        this.host.now(),
        name,
      );
    });
  }

  private replace(active: Document, change: (state: Attribution) => Attribution): void {
    const state = active.attribution ?? emptyAttribution();
    let next: Attribution;
    try {
      next = change(state);
    } catch (error) {
      this.host.showError(error);
      return;
    }
    if (next !== state) this.host.apply(next);
  }

  private wireContext(): void {
    const root = this.host.editor.root;
    root.addEventListener("contextmenu", (event) => {
      const range = this.host.selection();
      if (range === null || range.length === 0 || !this.host.canEdit()) return;
      event.preventDefault();
      this.showContext(event.clientX, event.clientY);
    });
    document.addEventListener(
      "pointerdown",
      (event) => {
        if (!this.context.contains(event.target as Node)) this.hideContext();
      },
      true,
    );
    document.addEventListener("keydown", (event) => {
      if (event.key === "Escape" && !this.context.hidden) this.hideContext();
    });
    document.addEventListener("scroll", () => this.hideContext(), true);
  }

  private showContext(x: number, y: number): void {
    const button = this.context;
    button.hidden = false;
    const right = window.innerWidth - button.offsetWidth - 8;
    const bottom = window.innerHeight - button.offsetHeight - 8;
    button.style.left = `${Math.max(8, Math.min(x, right))}px`;
    button.style.top = `${Math.max(8, Math.min(y, bottom))}px`;
    button.focus();
  }
}
