// A press on the page around the text puts the caret in the text, as a word processor does:
// left alone, the press would take the focus out of the editor and the keys typed next would
// reach nothing. Shift with the press extends the selection, and a drag from there selects,
// as they do on the text.

import type Quill from "quill";

/** Elements that take a press for themselves. */
const OWN_PRESS = "input, textarea, select, button, a, label, [contenteditable], .ql-tooltip";

/** The text index of a position in the editor's text, or null outside it. */
function indexAt(editor: Quill, node: Node, offset: number): number | null {
  if (!editor.root.contains(node)) return null;
  const point = document.createRange();
  point.setStart(node, offset);
  const normalized = editor.selection.normalizeNative(point);
  if (normalized === null) return null;
  return Math.min(editor.selection.normalizedToRange(normalized).index, editor.getLength() - 1);
}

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
  if (point === null) return end;
  return indexAt(editor, point.startContainer, point.startOffset) ?? end;
}

/** Where a selection extended now starts: the end the selection did not move, else the caret. */
function selectionAnchor(editor: Quill): number {
  const native = document.getSelection();
  const anchor =
    native?.anchorNode == null ? null : indexAt(editor, native.anchorNode, native.anchorOffset);
  return anchor ?? editor.selection.savedRange.index;
}

/**
 * Selects from `anchor` to `focus` with the direction kept, so that Shift with an arrow key
 * moves the end the user moved. The view stays where it is: the selection is set on the page,
 * not by the editor, which would bring its old caret into view first.
 */
function selectSpan(editor: Quill, anchor: number, focus: number): void {
  const [anchorNode, anchorOffset] = editor.selection.rangeToNative({ index: anchor, length: 0 });
  const [focusNode, focusOffset] = editor.selection.rangeToNative({ index: focus, length: 0 });
  if (anchorNode === null || focusNode === null) return;
  editor.root.focus({ preventScroll: true });
  document.getSelection()?.setBaseAndExtent(anchorNode, anchorOffset, focusNode, focusOffset);
  editor.selection.update("user");
}

/**
 * Follows a drag that began on the page outside the text: the selection runs from `anchor` to
 * the text nearest the pointer, and a pointer beyond the top or bottom of `area` scrolls it.
 */
function followDrag(area: HTMLElement, editor: Quill, anchor: number): void {
  const move = (event: MouseEvent) => {
    if ((event.buttons & 1) === 0) return stop();
    const view = area.getBoundingClientRect();
    if (event.clientY < view.top) area.scrollTop -= view.top - event.clientY;
    else if (event.clientY > view.bottom) area.scrollTop += event.clientY - view.bottom;
    const y = Math.min(Math.max(event.clientY, view.top + 1), view.bottom - 1);
    selectSpan(editor, anchor, caretNearPoint(editor, event.clientX, y));
  };
  const stop = () => {
    document.removeEventListener("mousemove", move);
    document.removeEventListener("mouseup", stop);
  };
  document.addEventListener("mousemove", move);
  document.addEventListener("mouseup", stop);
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
    const anchor = event.shiftKey ? selectionAnchor(editor) : index;
    placed();
    selectSpan(editor, anchor, index);
    followDrag(area, editor, anchor);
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
