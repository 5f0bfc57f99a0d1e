// The source badge and its AI-trace panel: a non-modal panel under the badge button that
// opens on hover, click or focus and closes shortly after pointer and focus have left both.

import { PRESENTATIONS, STATUS_TOOLTIP } from "./attribution-colors";
import { option } from "../app/dom";
import { OUTPUT_VIEWS } from "../app/output-view";

/** Milliseconds the panel stays open after the pointer or focus left badge and panel. */
export const PANEL_CLOSE_DELAY = 160;

const FOCUSABLE = "button:not([disabled]), select:not([disabled]), input:not([disabled])";

function control(label: string, select: HTMLSelectElement, title = ""): HTMLLabelElement {
  const wrapper = document.createElement("label");
  wrapper.className = "attribution-control";
  if (title !== "") wrapper.title = title;
  const caption = document.createElement("span");
  caption.textContent = label;
  wrapper.append(caption, select);
  return wrapper;
}

/** The panel "source-explanation" with its badge button; built once. */
export class SourcePanel {
  /** The panel element. */
  readonly panel = document.createElement("section");
  /** The status line. */
  readonly status = document.createElement("p");
  /** The legend of models and translators. */
  readonly legend = document.createElement("div");
  /** The presentation select "AI katkılarının görünümü". */
  readonly presentation = document.createElement("select");
  /** The output-view select "Çıktı görünümü". */
  readonly outputView = document.createElement("select");

  private closeTimer: ReturnType<typeof setTimeout> | undefined;
  private focusGivenBack = false;

  constructor(
    private readonly button: HTMLButtonElement,
    private readonly badge: HTMLElement,
    declarationButton: HTMLButtonElement,
  ) {
    this.build(declarationButton);
    this.wire();
  }

  /** True while the panel is shown. */
  get isOpen(): boolean {
    return !this.panel.hidden;
  }

  /** Shows the panel under the button. */
  open(): void {
    this.cancelClose();
    this.panel.hidden = false;
    this.button.setAttribute("aria-expanded", "true");
    const anchor = this.button.getBoundingClientRect();
    const room = window.innerWidth - this.panel.offsetWidth - 8;
    this.panel.style.top = `${anchor.bottom + 8}px`;
    this.panel.style.left = `${Math.max(8, Math.min(anchor.left, room))}px`;
    this.panel.style.maxHeight = `${Math.max(100, window.innerHeight - anchor.bottom - 24)}px`;
  }

  /** Hides the panel; with `focusButton` the focus goes back to the badge button. */
  close(focusButton = false): void {
    this.cancelClose();
    this.panel.hidden = true;
    this.button.setAttribute("aria-expanded", "false");
    if (!focusButton) return;
    this.focusGivenBack = true;
    this.button.focus();
    this.focusGivenBack = false;
  }

  private build(declarationButton: HTMLButtonElement): void {
    const panel = this.panel;
    panel.id = "source-explanation";
    panel.className = "attribution-panel source-explanation";
    panel.setAttribute("role", "dialog");
    panel.setAttribute("aria-modal", "false");
    panel.setAttribute("aria-label", "Kaynak izi ve çıktı görünümü");
    panel.hidden = true;
    this.status.className = "source-explanation-status";
    this.status.title = STATUS_TOOLTIP;
    this.legend.className = "source-legend";
    this.presentation.setAttribute("aria-label", "AI katkılarının görünümü");
    this.presentation.append(...PRESENTATIONS.map((entry) => option(entry.value, entry.label)));
    this.outputView.setAttribute("aria-label", "Çıktı görünümü");
    this.outputView.append(...OUTPUT_VIEWS.map((entry) => option(entry.value, entry.label)));
    declarationButton.hidden = false;
    panel.append(
      this.status,
      this.legend,
      control(
        "Katkı görünümü",
        this.presentation,
        "Kaydedilmiş AI katkılarını model rengi, gri ton veya dipnotla göster.",
      ),
      control("Çıktı görünümü", this.outputView),
      declarationButton,
    );
    document.body.append(panel);
  }

  private wire(): void {
    const { button, badge, panel } = this;
    button.addEventListener("pointerenter", () => this.open());
    button.addEventListener("click", () => this.open());
    button.addEventListener("focus", () => {
      if (!this.focusGivenBack) this.open();
    });
    button.addEventListener("keydown", (event) => {
      if (event.key !== "ArrowDown") return;
      event.preventDefault();
      this.open();
      panel.querySelector<HTMLElement>(FOCUSABLE)?.focus();
    });
    for (const area of [badge, panel]) {
      area.addEventListener("keydown", (event) => {
        if (event.key === "Escape" && this.isOpen) {
          event.preventDefault();
          this.close(true);
        }
      });
      area.addEventListener("pointerleave", () => this.scheduleClose());
      area.addEventListener("focusout", () => this.scheduleClose());
    }
    panel.addEventListener("pointerenter", () => this.cancelClose());
    document.addEventListener(
      "pointerdown",
      (event) => {
        const target = event.target as Node | null;
        if (this.isOpen && !badge.contains(target) && !panel.contains(target)) this.close();
      },
      true,
    );
  }

  private scheduleClose(): void {
    if (!this.isOpen) return;
    this.cancelClose();
    this.closeTimer = setTimeout(() => {
      this.closeTimer = undefined;
      const focused = document.activeElement;
      if (this.badge.contains(focused) || this.panel.contains(focused)) return;
      this.close();
    }, PANEL_CLOSE_DELAY);
  }

  private cancelClose(): void {
    if (this.closeTimer !== undefined) clearTimeout(this.closeTimer);
    this.closeTimer = undefined;
  }
}
