// The native Edit menu's undo and redo, which reach the page as "tellora:edit" because GTK
// sees their accelerators before the web view does.

import { isTextField, stepFieldHistory } from "./field-undo";

/**
 * Undoes or redoes where the user is: in a text field outside the document editor, in that
 * field's own history (never the engine's, which also holds the editor's typing); in any other
 * editable element outside the editor, not at all; otherwise through the toolbar's undo or redo
 * button, whose handler acts on the document's history. A hidden button is left alone: the
 * toolbar is hidden while the news section covers the document, which must not change unseen.
 * Other actions are ignored.
 */
export function applyNativeHistoryAction(action: unknown, page: Document): void {
  if (action !== "undo" && action !== "redo") return;
  const field = editableAround(page.activeElement);
  if (field !== null && field.closest(".ql-editor") === null) {
    if (isTextField(field)) stepFieldHistory(field, action);
    return;
  }
  const button = page.getElementById(action) as HTMLButtonElement | null;
  if (button !== null && !button.disabled && button.closest("[hidden]") === null) button.click();
}

/** The nearest input, text area or `contenteditable="true"` element from `start` outwards. */
function editableAround(start: Element | null): Element | null {
  for (let node = start; node !== null; node = node.parentElement) {
    const tag = node.tagName.toLowerCase();
    if (tag === "input" || tag === "textarea" || node.getAttribute("contenteditable") === "true") {
      return node;
    }
  }
  return null;
}
