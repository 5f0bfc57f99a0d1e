// A press on the page around the text puts the caret in the text, as a word processor does:
// left alone, the press would take the focus out of the editor and the keys typed next would
// reach nothing.

import type Quill from "quill";

/** Elements that take a press for themselves. */
const OWN_PRESS = "input, textarea, select, button, a, label, [contenteditable], .ql-tooltip";

/**
 * The text index nearest to a point of the page: the start of the text above its first line,
 * the end below its last line, and beside a line the place in it nearest to the point.
 */
export function caretNearPoint(editor: Quill, x: number, y: number): number {
  const end = editor.getLength() - 1;
  const box = editor.root.getBoundingClientRect();
  if (y < box.top) return 0;
  if (y >= box.bottom) return end;
  const inside = Math.min(Math.max(x, box.left + 1), box.right - 1);
  const point = document.caretRangeFromPoint(inside, y);
  if (point === null || !editor.root.contains(point.startContainer)) return end;
  const normalized = editor.selection.normalizeNative(point);
  if (normalized === null) return end;
  return Math.min(editor.selection.normalizedToRange(normalized).index, end);
}

/**
 * Sends presses of the primary button on `area` outside the text and outside the controls into
 * the text at the nearest place; `placed` is told the caret was put there by the user. Presses
 * on the area's scroll bars stay the area's own.
 */
export function wirePageCaret(area: HTMLElement, editor: Quill, placed: () => void): void {
  area.addEventListener("mousedown", (event) => {
    const target = event.target as Element;
    if (event.button !== 0 || !editor.isEnabled() || editor.root.contains(target)) return;
    if (target.closest(OWN_PRESS) !== null || onScrollBar(area, target, event)) return;
    if (!area.querySelector(".page")?.contains(target) && target !== area) return;
    // Kept from the page, the press would move the focus out of the editor.
    event.preventDefault();
    const index = caretNearPoint(editor, event.clientX, event.clientY);
    placed();
    editor.focus();
    editor.setSelection(index, 0, "user");
  });
}

function onScrollBar(area: HTMLElement, target: Element, event: MouseEvent): boolean {
  if (target !== area) return false;
  const box = area.getBoundingClientRect();
  return (
    event.clientX - box.left - area.clientLeft >= area.clientWidth ||
    event.clientY - box.top - area.clientTop >= area.clientHeight
  );
}
