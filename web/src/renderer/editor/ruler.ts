// The 21 cm page ruler above the page, kept aligned with the page and with its text column.
// Layouts are coalesced to one per animation frame.

/** Half-centimetre steps of the track: 0 to 42, so 43 ticks over 21 cm. */
export const RULER_STEPS = 42;

/** A horizontal box in viewport pixels. */
export interface HorizontalBox {
  left: number;
  right: number;
}

/** Where the ruler goes, in pixels: its width and left margin, and the text column within it. */
export interface RulerLayout {
  width: number;
  marginLeft: number;
  textLeft: number;
  textRight: number;
}

/**
 * The ruler's placement for a page, the content box of the ruler's strip and the text column;
 * null when the page has no width.
 */
export function rulerLayout(
  page: HorizontalBox,
  stripLeft: number,
  column: HorizontalBox,
): RulerLayout | null {
  const width = page.right - page.left;
  if (!(width > 0)) return null;
  const textLeft = clamp(column.left - page.left, 0, width);
  return {
    width,
    marginLeft: Math.max(0, page.left - stripLeft),
    textLeft,
    textRight: clamp(column.right - page.left, textLeft, width),
  };
}

/** Builds the ruler's ticks in the ruler element and keeps it aligned with the page. */
export class PageRuler {
  private frame: number | null = null;

  constructor(
    private readonly ruler: HTMLElement,
    private readonly page: HTMLElement,
    private readonly editorRoot: HTMLElement,
  ) {
    ruler.replaceChildren(buildTrack(ruler.ownerDocument), unitLabel(ruler.ownerDocument));
    const request = () => this.requestLayout();
    if (typeof ResizeObserver !== "undefined") {
      const observer = new ResizeObserver(request);
      for (const watched of [page, editorRoot, page.parentElement]) {
        if (watched !== null) observer.observe(watched);
      }
    }
    ruler.ownerDocument.defaultView?.addEventListener("resize", request);
    this.requestLayout();
  }

  /** Asks for one layout on the next animation frame; further requests before it are dropped. */
  requestLayout(): void {
    if (this.frame !== null) return;
    this.frame = requestAnimationFrame(() => {
      this.frame = null;
      this.layout();
    });
  }

  /** Places the ruler over the page and sets `--ruler-left` and `--ruler-right`. */
  layout(): void {
    const strip = this.ruler.parentElement;
    if (strip === null) return;
    const placed = rulerLayout(
      this.page.getBoundingClientRect(),
      contentBox(strip).left,
      contentBox(this.editorRoot),
    );
    if (placed === null) return;
    const style = this.ruler.style;
    style.width = `${placed.width}px`;
    style.marginLeft = `${placed.marginLeft}px`;
    style.setProperty("--ruler-left", `${placed.textLeft}px`);
    style.setProperty("--ruler-right", `${placed.textRight}px`);
  }
}

function buildTrack(document: Document): HTMLElement {
  const track = document.createElement("div");
  track.className = "page-ruler-track";
  track.setAttribute("aria-hidden", "true");
  for (let step = 0; step <= RULER_STEPS; step++) {
    const tick = document.createElement("span");
    tick.className = step % 2 === 0 ? "ruler-tick is-major" : "ruler-tick";
    tick.style.left = `${(step / RULER_STEPS) * 100}%`;
    if (step % 2 === 0) tick.append(tickNumber(document, step / 2));
    track.append(tick);
  }
  return track;
}

function tickNumber(document: Document, centimetre: number): HTMLElement {
  const number = document.createElement("span");
  number.className = centimetre % 2 === 1 ? "ruler-number ruler-odd-number" : "ruler-number";
  number.textContent = String(centimetre);
  return number;
}

function unitLabel(document: Document): HTMLElement {
  const unit = document.createElement("span");
  unit.className = "ruler-unit";
  unit.textContent = "cm";
  return unit;
}

// The box inside border and padding: the strip's margin is measured from it, and the text
// column is the editor root without its padding.
function contentBox(element: HTMLElement): HorizontalBox {
  const box = element.getBoundingClientRect();
  const style = getComputedStyle(element);
  const px = (value: string) => parseFloat(value) || 0;
  return {
    left: box.left + px(style.borderLeftWidth) + px(style.paddingLeft),
    right: box.right - px(style.borderRightWidth) - px(style.paddingRight),
  };
}

function clamp(value: number, low: number, high: number): number {
  return Math.min(high, Math.max(low, value));
}
