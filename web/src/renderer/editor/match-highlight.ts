// Shows the find bar's current match while the focus stays in the bar: the page has one
// selection, and it sits in the bar's field then. The match is painted as a highlight of its
// range, which leaves the document, its undo history and the selection untouched.

import { highlightSupport } from "../attribution/attribution-paint";

/** The highlight's name in the page's style sheet (`::highlight(find-match)`). */
export const MATCH_HIGHLIGHT = "find-match";

/** Paints `range` as the current match, in place of any earlier one. */
export function showMatch(range: Range): void {
  const support = highlightSupport();
  support?.registry.set(MATCH_HIGHLIGHT, support.make([range]));
}

/** Removes the painted match, if any. */
export function clearMatch(): void {
  highlightSupport()?.registry.delete(MATCH_HIGHLIGHT);
}

/** Scrolls `scroller` so that `range` stands in the middle of its view. */
export function centerInView(scroller: HTMLElement, range: Range): void {
  const box = range.getBoundingClientRect();
  const view = scroller.getBoundingClientRect();
  const offset = box.top + box.height / 2 - (view.top + view.height / 2);
  scroller.scrollTop += offset;
}
