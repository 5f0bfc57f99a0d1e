// Brings a part of the AI panel's fields into view inside their own scrolling box. A catalogue
// still loading when that was asked lays out its fields above the part later and would push it
// out again, so the part is brought back once more when the catalogue is shown, unless the user
// has scrolled or worked in the fields meanwhile.

/** The top and bottom of a box on the page. */
export interface Span {
  top: number;
  bottom: number;
}

/**
 * The scroll position at which `view` shows `target`: the same when it shows all of it,
 * else the nearest that shows all of it, or its start when it is taller than the view.
 */
export function scrollToShow(scrollTop: number, view: Span, target: Span): number {
  const above = target.top - view.top;
  const below = target.bottom - view.bottom;
  if (above < 0) return scrollTop + above;
  if (below <= 0) return scrollTop;
  return scrollTop + Math.min(below, above);
}

/** What the user does in the fields that takes the part's place from the program. */
const USER_EVENTS = ["wheel", "pointerdown", "keydown", "focusin"] as const;

export class FieldReveal {
  /** The part to bring back once the loading catalogue is shown. */
  private kept: HTMLElement | null = null;

  constructor(private readonly box: HTMLElement) {
    for (const type of USER_EVENTS) box.addEventListener(type, () => (this.kept = null));
  }

  /** Brings `part` into view; with `loading`, once more when `shown` follows. */
  show(part: HTMLElement, loading: boolean): void {
    this.kept = loading ? part : null;
    this.reveal(part);
  }

  /** The catalogue was drawn; with `loading` false its load is over. */
  shown(loading: boolean): void {
    if (this.kept !== null) this.reveal(this.kept);
    if (!loading) this.kept = null;
  }

  private reveal(part: HTMLElement): void {
    const target = part.getBoundingClientRect();
    // A hidden part has no box to show.
    if (target.height === 0) return;
    const next = scrollToShow(this.box.scrollTop, this.box.getBoundingClientRect(), target);
    if (next !== this.box.scrollTop) this.box.scrollTop = next;
  }
}
