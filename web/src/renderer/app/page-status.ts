// The page's two ways of telling the user something: the save status in the status bar and
// the message bar above the page.

import { element } from "./dom";
import type { SaveState } from "../editor/workspace-saver";

/** Shown in place of the saved status while the active document is read-only. */
export const READ_ONLY_STATUS = "Salt okunur · aslı korunuyor";
/** Start of every failure shown in the message bar. */
export const FAILURE_PREFIX = "İşlem tamamlanamadı. ";

/** The save status, which remembers what it shows so that it can be drawn again. */
export class SaveStatus {
  private text = "";
  private state: SaveState = "saved";

  /** `readOnly` tells whether the active document is read-only. */
  constructor(private readonly readOnly: () => boolean) {}

  /** Shows a status; a saved one reads "Salt okunur · aslı korunuyor" while read-only. */
  set(text: string, state: SaveState = "saved"): void {
    this.text = text;
    this.state = state;
    this.render();
  }

  /** Draws the last status again, for a document that became active. */
  render(): void {
    if (this.text === "") return;
    element("save-status").dataset.state = this.state;
    const readOnlySaved = this.state === "saved" && this.readOnly();
    element("save-status-text").textContent = readOnlySaved ? READ_ONLY_STATUS : this.text;
  }
}

/** Shows the message bar with a message, its kind and an optional detail as tooltip. */
export function showMessage(message: string, isError = false, detail = ""): void {
  const bar = element("message-bar");
  element("message-text").textContent = message;
  bar.title = detail;
  bar.dataset.kind = isError ? "error" : "info";
  bar.hidden = false;
}

/** Hides the message bar when it still shows `message`. */
export function hideMessage(message: string): void {
  if (element("message-text").textContent === message) element("message-bar").hidden = true;
}

/** Shows a failure as "İşlem tamamlanamadı. " and its message; answers the text shown. */
export function showError(error: unknown): string {
  const message = error instanceof Error ? error.message : String(error);
  const text = `${FAILURE_PREFIX}${message}`;
  showMessage(text, true);
  return text;
}

/** Lets the dismiss button hide the message bar. */
export function wireMessageBar(): void {
  element("message-dismiss").addEventListener("click", () => {
    element("message-bar").hidden = true;
  });
}
