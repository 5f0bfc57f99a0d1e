// The row of followed-topic buttons. It is redrawn in place: a topic that stays followed keeps
// its button, and a keyboard user the focus on it, across every redraw of the controls. The
// buttons are marked disabled, which keeps the focus where `disabled` would drop it while the
// load a button started runs.

import type { NewsCategory } from "../../shell/bridge/news-checks";
import { markDisabled, refuseWhileMarked } from "../app/marked-disabled";
import { button } from "../help/dom-build";

/** How the row is drawn now. */
export interface FollowedRowState {
  /** The followed topics, in topic order. */
  topics: readonly NewsCategory[];
  /** The topic filter's value; its button is pressed. */
  selected: string;
  disabled: boolean;
  hidden: boolean;
}

export class FollowedRow {
  private buttons = new Map<string, HTMLButtonElement>();

  constructor(
    private readonly row: HTMLElement,
    private readonly choose: (slug: string) => void,
  ) {}

  render({ topics, selected, disabled, hidden }: FollowedRowState): void {
    const next = new Map<string, HTMLButtonElement>();
    for (const { slug, name } of topics) {
      const chip = this.buttons.get(slug) ?? this.made(slug);
      if (chip.textContent !== name) chip.textContent = name;
      markDisabled(chip, disabled);
      chip.setAttribute("aria-pressed", String(selected === slug));
      next.set(slug, chip);
    }
    this.buttons = next;
    const chips = [...next.values()];
    const kept = this.row.children;
    // Putting the same buttons back would take the focus off them.
    if (chips.length !== kept.length || chips.some((chip, index) => kept[index] !== chip)) {
      this.row.replaceChildren(...chips);
    }
    this.row.hidden = hidden || chips.length === 0;
  }

  private made(slug: string): HTMLButtonElement {
    const chip = button("", "", "small-button news-followed-topic");
    refuseWhileMarked(chip);
    chip.addEventListener("click", () => this.choose(slug));
    return chip;
  }
}
