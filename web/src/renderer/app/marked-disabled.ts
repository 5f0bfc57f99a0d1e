// Controls that are disabled for a while yet keep the keyboard's focus. The engine takes the
// focus off a control that becomes `disabled`, and the next Tab then starts over at the top of
// the page; such a control is marked by `aria-disabled` instead and refuses the user while
// marked. The close's lock still sets `disabled` on every control.

type Control = HTMLButtonElement | HTMLSelectElement;

/** Whether `control` is marked disabled. */
export function isMarkedDisabled(control: Element): boolean {
  return control.getAttribute("aria-disabled") === "true";
}

/** Marks `control` disabled or enabled; it stays focusable either way. */
export function markDisabled(control: Control, disabled: boolean): void {
  control.setAttribute("aria-disabled", String(disabled));
}

/** Keys that move a closed list or open its popup. */
const LIST_KEYS = new Set([
  "ArrowUp",
  "ArrowDown",
  "ArrowLeft",
  "ArrowRight",
  "Home",
  "End",
  "PageUp",
  "PageDown",
  "Enter",
  "F4",
]);

/**
 * Whether a key on a select would move it or open its list: a list key, or a typed character
 * that finds an entry. Keys with Ctrl, and characters with Alt, belong to the window's menu.
 */
export function movesList(
  key: Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey" | "altKey">,
): boolean {
  if (key.ctrlKey || key.metaKey) return false;
  return LIST_KEYS.has(key.key) || (!key.altKey && [...key.key].length === 1);
}

/**
 * Makes `control` refuse the user while it is marked disabled: a button's press, which is also
 * how Enter in a field submits the form of a default button, and a select's keys that would
 * move it or open its list (the pointer passes a marked control by, see app.css). A select is
 * kept from moving rather than moved back: the engine reports a change only for a choice other
 * than the one it reported last, and a value set by code does not count. Called before the
 * control's own listeners are added, so that they never see what was refused.
 */
export function refuseWhileMarked(control: Control): void {
  if (control instanceof HTMLButtonElement) {
    control.addEventListener("click", (event) => {
      if (!isMarkedDisabled(control)) return;
      event.preventDefault();
      event.stopImmediatePropagation();
    });
    return;
  }
  control.addEventListener("keydown", (event) => {
    if (isMarkedDisabled(control) && movesList(event)) event.preventDefault();
  });
}
