// The article cards of the news section, built from text nodes only, and the one message that
// stands in the card whose hand-over failed, where the user pressed.

import { isLanguageCode, languageLabel } from "../../model/languages";
import type { NewsArticle } from "../../shell/bridge/news-checks";
import { button, make } from "../help/dom-build";
import * as T from "./news-texts";

/** What a card's buttons run; nothing while the window closes. */
export interface CardActions {
  isClosing(): boolean;
  openSource(article: NewsArticle): void;
  insert(article: NewsArticle, card: HTMLElement): void;
  adapt(article: NewsArticle, card: HTMLElement): void;
}

let dateFormat: Intl.DateTimeFormat | undefined;

/** A publication date in the Turkish medium style; the formatter is made on first use. */
function formatDate(publishedAt: string): string {
  // The first formatter loads locale data, which start-up should not wait for.
  dateFormat ??= new Intl.DateTimeFormat("tr-TR", { dateStyle: "medium" });
  return dateFormat.format(new Date(publishedAt));
}

/** The card of an article: credit line, title, summary and its three buttons. */
export function newsCard(article: NewsArticle, actions: CardActions): HTMLElement {
  const card = make("article", "news-card");
  const credit = [
    article.sourceName,
    article.publishedAt === null ? "" : formatDate(article.publishedAt),
    article.language !== undefined && isLanguageCode(article.language)
      ? languageLabel(article.language)
      : "",
  ].filter((part) => part !== "");
  const footer = make("footer", "news-card-actions");
  const cardButton = (text: string, run: () => void) => {
    const made = button(text, "", "small-button");
    made.addEventListener("click", () => {
      if (!actions.isClosing()) run();
    });
    return made;
  };
  footer.append(
    cardButton(T.OPEN_SOURCE, () => actions.openSource(article)),
    cardButton(T.INSERT, () => actions.insert(article, card)),
    cardButton(T.ADAPT, () => actions.adapt(article, card)),
  );
  card.append(
    make("p", "news-credit", credit.join(" · ")),
    make("h3", "news-card-title", article.title),
    make("p", "news-summary", article.summary),
    footer,
  );
  return card;
}

/**
 * Where the focus of "Daha fazla haber" goes when the last page hides it: the first card the
 * page added, else the last card shown (each at its first button); null without cards.
 */
export function focusAfterMore(
  added: readonly HTMLElement[],
  list: HTMLElement,
): HTMLButtonElement | null {
  const card = added[0] ?? list.lastElementChild;
  return card?.querySelector("button") ?? null;
}

/** The failure of a hand-over, shown in its card and scrolled into view; one at a time. */
export class CardNotice {
  private shown: HTMLElement | null = null;

  show(card: HTMLElement, text: string): void {
    this.clear();
    const note = make("p", "news-card-message", text);
    note.setAttribute("role", "alert");
    card.append(note);
    this.shown = note;
    note.scrollIntoView?.({ block: "nearest" });
  }

  clear(): void {
    this.shown?.remove();
    this.shown = null;
  }
}
