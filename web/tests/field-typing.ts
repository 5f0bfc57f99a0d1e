/** Edits of a text field with the events a browser sends while the user types. */

type Field = HTMLInputElement | HTMLTextAreaElement;

/** Replaces the selection of `field` with `text` as one input of type `inputType`. */
export function editField(field: Field, text: string, inputType = "insertText"): void {
  const start = field.selectionStart ?? field.value.length;
  const end = field.selectionEnd ?? start;
  field.dispatchEvent(
    new InputEvent("beforeinput", { bubbles: true, cancelable: true, inputType, data: text }),
  );
  field.value = field.value.slice(0, start) + text + field.value.slice(end);
  field.setSelectionRange(start + text.length, start + text.length);
  field.dispatchEvent(new InputEvent("input", { bubbles: true, inputType, data: text }));
}

/** Types `text` at the caret of `field`, one key at a time. */
export function typeInField(field: Field, text: string): void {
  for (const character of text) editField(field, character);
}

/** Presses a key combination such as "Control+Shift+z" on `target`; answers whether it was taken. */
export function pressKeys(target: EventTarget, combination: string): boolean {
  const parts = combination.split("+");
  const key = parts.pop()!;
  const event = new KeyboardEvent("keydown", {
    key,
    bubbles: true,
    cancelable: true,
    ctrlKey: parts.includes("Control"),
    shiftKey: parts.includes("Shift"),
    altKey: parts.includes("Alt"),
  });
  target.dispatchEvent(event);
  return event.defaultPrevented;
}
