// Output views over the editor: where an Instagram caption of the document ends, or where
// an article's AI declaration will go, shown as a bar above the page and a marker in the
// text. Planning failures are shown in the bar only.

import { articleDisclosurePlacement } from "../../model/article-ai-disclosure";
import type { Document } from "../../model/document-codec";
import { INSTAGRAM_CAPTION_LIMIT, planInstagramCaption } from "../../model/instagram-caption";
import { turkishCount } from "../../model/turkish-count";
import { element } from "./dom";

/** The output views, in their order: value and label. */
export const OUTPUT_VIEWS = Object.freeze([
  { value: "tellora", label: "Tellora (.tlra)" },
  { value: "instagram", label: "Instagram açıklaması" },
  { value: "elsevier", label: "Elsevier AI beyanı" },
] as const);

/** An output view's value. */
export type OutputMode = (typeof OUTPUT_VIEWS)[number]["value"];

/** What the view reads of the editor. */
export interface OutputEditor {
  readonly root: HTMLElement;
  readonly container: HTMLElement;
  getLength(): number;
  getBounds(index: number): { left: number; top: number; height: number } | null;
}

const PLANNING_FAILED = "Çıktı görünümü hazırlanamadı.";

interface Plan {
  status: string;
  boundary: number | null;
  markerLabel: string;
  jumpLabel: string;
}

function instagramPlan(document: Document): Plan {
  const plan = planInstagramCaption(document);
  const counted = `${turkishCount(plan.characters)} / ${turkishCount(INSTAGRAM_CAPTION_LIMIT)}`;
  const extent = plan.truncated ? "İşaretten önceki metin dahil." : "Metnin tamamı dahil.";
  return {
    status: `${counted} karakter · Başlık ve kaynak notları dahil. ${extent}`,
    boundary: plan.truncated ? plan.end : null,
    markerLabel: "Instagram sınırı",
    jumpLabel: "Sınıra git",
  };
}

function elsevierPlan(document: Document): Plan {
  const place = articleDisclosurePlacement(document);
  return {
    status: place.beforeReferences
      ? "Onaylanan beyan, Elsevier çıktısında kaynakçanın hemen önüne eklenir."
      : "Kaynakça başlığı bulunamadı. Onaylanan beyan Elsevier çıktısında metnin sonuna eklenir.",
    boundary: place.index,
    markerLabel: "AI beyanının yeri",
    jumpLabel: "Beyan yerine git",
  };
}

/** The output view of the editor; its mode persists across documents. */
export class OutputView {
  mode: OutputMode = "tellora";
  private frame = 0;
  private boundary: number | null = null;
  private readonly marker = document.createElement("div");
  private readonly pageScroll = element("page-scroll");
  private readonly bar = element("output-view-bar");
  private readonly label = element("output-view-label");
  private readonly status = element("output-view-status");
  private readonly jump = element<HTMLButtonElement>("output-view-jump");
  private readonly policy = element("output-view-policy");

  /** `read` gives the active document, or null before start-up and while read-only. */
  constructor(
    private readonly editor: OutputEditor,
    private readonly read: () => Document | null,
  ) {
    this.marker.className = "output-view-marker";
    this.marker.hidden = true;
    this.marker.setAttribute("aria-hidden", "true");
    editor.container.append(this.marker);
    this.jump.addEventListener("click", () => this.jumpToMarker());
    if (typeof ResizeObserver === "function") {
      new ResizeObserver(() => this.layoutMarker()).observe(editor.root);
    }
  }

  /** Shows another output view. */
  select(mode: OutputMode): void {
    this.mode = mode;
    this.refresh();
  }

  /** Redraws after a change: at once for the plain view, else on the next frame. */
  refresh(): void {
    if (this.frame !== 0) cancelAnimationFrame(this.frame);
    this.frame = 0;
    if (this.mode === "tellora") {
      this.bar.hidden = true;
      this.policy.hidden = true;
      this.boundary = null;
      this.layoutMarker();
      return;
    }
    this.frame = requestAnimationFrame(() => {
      this.frame = 0;
      this.render();
    });
  }

  /** Draws the bar and the marker for the active document. */
  render(): void {
    const document = this.read();
    this.bar.hidden = document === null;
    this.policy.hidden = this.mode !== "elsevier" || document === null;
    this.boundary = null;
    this.label.textContent = OUTPUT_VIEWS.find((view) => view.value === this.mode)?.label ?? "";
    if (document !== null && this.mode !== "tellora") {
      try {
        const plan = this.mode === "instagram" ? instagramPlan(document) : elsevierPlan(document);
        this.status.textContent = plan.status;
        this.boundary = plan.boundary;
        this.marker.title = plan.markerLabel;
        this.jump.textContent = plan.jumpLabel;
      } catch (error) {
        this.status.textContent = (error instanceof Error && error.message) || PLANNING_FAILED;
      }
    }
    this.layoutMarker();
  }

  /** Places the marker at the boundary, or hides it and the jump button. */
  layoutMarker(): void {
    const bounds =
      this.boundary === null || this.bar.hidden
        ? null
        : this.editor.getBounds(Math.min(this.boundary, Math.max(0, this.editor.getLength() - 1)));
    this.marker.hidden = bounds === null;
    this.jump.hidden = bounds === null;
    if (bounds === null) return;
    this.marker.style.left = `${bounds.left}px`;
    this.marker.style.top = `${bounds.top}px`;
    this.marker.style.height = `${Math.max(16, bounds.height)}px`;
    this.marker.dataset.output = this.mode;
  }

  private jumpToMarker(): void {
    const offset =
      this.marker.getBoundingClientRect().top - this.pageScroll.getBoundingClientRect().top;
    this.pageScroll.scrollTop += offset - this.pageScroll.clientHeight * 0.3;
  }
}
