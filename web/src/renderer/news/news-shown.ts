// The articles the news list shows: in arrival order without duplicate ids, with the offset of
// the next page and the search they answer. A load from the start takes them off the list and
// can put them back when a close stops it.

import type { NewsArticle, NewsPage } from "../../shell/bridge/news-checks";

/** What the list showed, as `clear` took it away. */
export interface ShownList {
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

  constructor(private readonly list: HTMLElement) {}

  get count(): number {
    return this.items.length;
  }

  /** Empties the list; answers what it showed. */
  clear(): ShownList {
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

  /** Shows again what `clear` took away, cards and all. */
  restore(shown: ShownList): void {
    this.items = shown.items;
    this.ids = shown.ids;
    this.nextOffset = shown.nextOffset;
    this.search = shown.search;
    this.list.replaceChildren(...shown.cards);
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
