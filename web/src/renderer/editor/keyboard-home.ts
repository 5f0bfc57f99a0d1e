// The text is the keyboard's home while the editor's section is shown. A press on the bare
// chrome around it (the tab strip, the toolbar's strip, the sidebar, the ruler, the status
// bar) would move the focus to the page's body, where typing reaches nothing; it leaves the
// focus where it was instead, and gives the keys back to the text when nothing held them.
// The link box gives them back as well when a press lands outside it.

import type Quill from "quill";
import type { BaseTooltip } from "quill/themes/base";

/** Elements that take a press, and with it the focus, for themselves. */
const OWN_PRESS =
  "input, textarea, select, button, a, label, summary, [contenteditable], [tabindex], .ql-picker";
/** Elements that keep the keys they hold: fields and the text. */
const FIELDS = "input, textarea, select, [contenteditable='true']";

/**
 * Keeps presses of the primary button on the bare parts of `chrome` from taking the focus, and
 * calls `giveKeys` when the keys were held by nothing or by a control of that chrome. A press
 * is left alone while `active` answers false (the editor's section is not shown).
 */
export function wireChromePresses(
  chrome: readonly HTMLElement[],
  active: () => boolean,
  giveKeys: () => void,
): void {
  const inChrome = (node: Node) => chrome.some((part) => part.contains(node));
  for (const part of chrome) {
    part.addEventListener("mousedown", (event) => {
      const target = event.target as Element;
      if (event.button !== 0 || event.defaultPrevented || !active()) return;
      if (target.closest(OWN_PRESS) !== null || onScrollBar(target, event)) return;
      event.preventDefault();
      const focused = document.activeElement;
      const held = focused !== null && focused !== document.body;
      if (!held || (inChrome(focused) && !focused.matches(FIELDS))) giveKeys();
    });
  }
}

/** True when the press is on the scroll bar of the element pressed. */
function onScrollBar(target: Element, event: MouseEvent): boolean {
  const box = target.getBoundingClientRect();
  return (
    (target.scrollHeight > target.clientHeight &&
      event.clientX - box.left - target.clientLeft >= target.clientWidth) ||
    (target.scrollWidth > target.clientWidth &&
      event.clientY - box.top - target.clientTop >= target.clientHeight)
  );
}

/**
 * Closes the editor's link box, as Escape does, when a press lands anywhere outside it: the
 * keys go back to the text, and the press then places the caret as it would have.
 */
export function wireLinkBoxClose(editor: Quill): void {
  const box = (editor.theme as { tooltip?: BaseTooltip }).tooltip;
  if (box === undefined) return;
  const isEditing = () =>
    box.root.classList.contains("ql-editing") && !box.root.classList.contains("ql-hidden");
  document.addEventListener(
    "mousedown",
    (event) => {
      if (isEditing() && !box.root.contains(event.target as Node)) box.cancel();
    },
    { capture: true },
  );
}
