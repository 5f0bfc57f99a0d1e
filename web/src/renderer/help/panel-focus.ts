// A floating panel that disables or hides the control holding the focus would let the focus
// fall to the page, where Escape no longer reaches the panel. The panel keeps it instead.

/** True when `element` can hold the focus: connected, enabled and in no hidden part. */
function canHoldFocus(element: HTMLElement): boolean {
  return (
    element.isConnected &&
    !(element as HTMLButtonElement).disabled &&
    element.closest("[hidden]") === null
  );
}

/** Makes the panel itself a place for the focus, out of the Tab order. */
export function holdsFocus(root: HTMLElement): void {
  root.tabIndex = -1;
}

/**
 * Runs `change`, which may disable or hide controls of the shown panel `root`. A focus that
 * was inside the panel stays there: on its control while that can still hold it, otherwise
 * on `next` when it can, otherwise on the panel itself; a focus parked on the panel moves
 * on to `next` as soon as that can take it.
 */
export function keepFocusIn(root: HTMLElement, next: HTMLElement, change: () => void): void {
  const focused = root.ownerDocument.activeElement;
  const inside = focused instanceof HTMLElement && root.contains(focused);
  change();
  if (!inside || root.hidden) return;
  if (focused !== root && canHoldFocus(focused)) return;
  const target = canHoldFocus(next) ? next : root;
  if (target !== focused) target.focus();
}
