// The news family of the bridge, published as `window.tellora.news`: the account's topics,
// pages of summarised articles and the source page of a delivered article. Every call is
// refused while the bridge is closed or a close runs, before sending and again when the
// answer arrives; arguments and answers pass the checks of `news-checks`.

import type { BridgeFamily, BridgeFrame } from "./frame";
import {
  INVALID_NEWS_LINK,
  NEWS_ERROR,
  newsArticleId,
  newsCategories,
  newsError,
  newsPage,
  newsQuery,
  type NewsCategories,
  type NewsPage,
} from "./news-checks";

export { NEWS_ERROR };

/** The news calls of the bridge. */
export interface NewsCalls {
  categories(): Promise<NewsCategories>;
  list(query: unknown): Promise<NewsPage>;
  /** Opens the source page of a delivered article by its id. */
  openSource(id: unknown): Promise<void>;
}

/** Runs one news command; a closed or closing bridge fails with `NEWS_ERROR`. */
export async function newsCall(
  frame: BridgeFrame,
  command: string,
  args: Record<string, unknown>,
): Promise<unknown> {
  if (frame.closed || frame.closing) throw new Error(NEWS_ERROR);
  let answer: unknown;
  try {
    answer = await frame.invokeRaw(command, args);
  } catch (error) {
    throw newsError(error);
  }
  // An answer that arrives after a close began is dropped: the page is stopping.
  if (frame.closed || frame.closing) throw new Error(NEWS_ERROR);
  return answer;
}

/** The news family over a frame. */
export function newsFamily(frame: BridgeFrame): BridgeFamily<{ news: NewsCalls }> {
  return {
    name: "news",
    offered: true,
    calls: {
      news: Object.freeze({
        categories: async () => newsCategories(await newsCall(frame, "news_categories", {})),
        list: async (value: unknown) => {
          const query = newsQuery(value);
          const answer = await newsCall(frame, "news_articles", { query });
          return newsPage(answer, query.limit, query.offset);
        },
        openSource: async (id: unknown) => {
          if (!newsArticleId(id)) throw new Error(INVALID_NEWS_LINK);
          await newsCall(frame, "news_open_source", { id });
        },
      }),
    },
  };
}
