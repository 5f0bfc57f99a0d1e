// The articles the news list shows: in arrival order without duplicate ids, with the offset of
// the next page and the search they answer. A load from the start takes them off the list and
// can put them back when a close stops it.

import type { NewsArticle, NewsPage } from "../../shell/bridge/news-checks";

/** What the list showed, as a load from the start took it away. */
interface ShownList {
  readonly items: NewsArticle[];
  readonly ids: Set<string>;
  readonly nextOffset: number | null;
  readonly search: string;
  readonly cards: Element[];
}

export class ShownArticles {
  private items: NewsArticle[] = [];
  private ids = new Set<string>();
  /** The offset of the next page, or null when there is none. */
  nextOffset: number | null = null;
  /** The trimmed title search of the list shown. */
  search = "";
  /** What the running load from the start took off the list, put back if a close stops it. */
  private replaced: { sequence: number; shown: ShownList } | null = null;

  constructor(private readonly list: HTMLElement) {}

  get count(): number {
    return this.items.length;
  }

  /** Empties the list for good. */
  clear(): void {
    this.replaced = null;
    this.takeAway();
  }

  /** Empties the list for the load from the start numbered `sequence`, keeping what it showed. */
  clearFor(sequence: number): void {
    this.replaced = { sequence, shown: this.takeAway() };
  }

  /** The load from the start has its answer: what it replaced is gone for good. */
  forgetReplaced(): void {
    this.replaced = null;
  }

  /** Shows again what the load from the start numbered `sequence` took away, cards and all. */
  putBack(sequence: number): void {
    const replaced = this.replaced;
    this.replaced = null;
    if (replaced?.sequence !== sequence) return;
    const shown = replaced.shown;
    this.items = shown.items;
    this.ids = shown.ids;
    this.nextOffset = shown.nextOffset;
    this.search = shown.search;
    this.list.replaceChildren(...shown.cards);
  }

  private takeAway(): ShownList {
    const shown = {
      items: this.items,
      ids: this.ids,
      nextOffset: this.nextOffset,
      search: this.search,
      cards: [...this.list.children],
    };
    this.items = [];
    this.ids = new Set();
    this.nextOffset = null;
    this.search = "";
    this.list.replaceChildren();
    return shown;
  }

  /** Counts a page as shown; answers its articles that were not shown yet. */
  take(page: NewsPage): NewsArticle[] {
    const added = page.articles.filter((article) => !this.ids.has(article.id));
    for (const article of added) {
      this.items.push(article);
      this.ids.add(article.id);
    }
    this.nextOffset = page.nextOffset;
    return added;
  }
}
