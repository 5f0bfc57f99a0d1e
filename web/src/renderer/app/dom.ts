// Small helpers the page's views share for looking up and making elements.

/** The fallback text of a thrown value that is not an error. */
export const GENERIC_ERROR = "İşlem tamamlanamadı. Lütfen yeniden dene.";

/** The element with this id; a missing one is a fault of the page, reported by its id. */
export function element<T extends HTMLElement = HTMLElement>(id: string): T {
  const found = document.getElementById(id);
  if (found === null) throw new Error(`Eksik arayüz öğesi: ${id}`);
  return found as T;
}

/** A new option element with this value, text and disabled state. */
export function option(value: string, label: string, disabled = false): HTMLOptionElement {
  const made = document.createElement("option");
  made.value = value;
  made.textContent = label;
  // A new option is enabled; lists of 10,000 models skip the needless setter.
  if (disabled) made.disabled = true;
  return made;
}

/** The message of an error, or the generic text for any other thrown value. */
export function errorMessage(error: unknown): string {
  return error instanceof Error ? error.message : GENERIC_ERROR;
}

/** Puts a corrected text into a field, the caret where it was (no further than the end). */
export function replaceFieldText(field: HTMLInputElement, text: string): void {
  const start = Math.min(field.selectionStart ?? text.length, text.length);
  const end = Math.min(field.selectionEnd ?? text.length, text.length);
  field.value = text;
  field.setSelectionRange(start, end);
}
