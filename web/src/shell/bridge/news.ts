// The news family of the bridge, published as `window.tellora.news`. Its checks and its
// error filter are not part of the program yet: until they are, every call is refused
// before anything is sent, and the family is not offered.

import type { BridgeFamily } from "./frame";

/** Every failed news call. */
export const NEWS_ERROR = "Gazetto’a ulaşılamadı. Biraz sonra tekrar dene.";

/** The news calls of the bridge. */
export interface NewsCalls {
  categories(): Promise<unknown>;
  list(query: unknown): Promise<unknown>;
  /** Opens the source page of a delivered article by its id. */
  openSource(id: string): Promise<void>;
}

/** The news family. */
export function newsFamily(): BridgeFamily<{ news: NewsCalls }> {
  const refuse = async (): Promise<never> => {
    throw new Error(NEWS_ERROR);
  };
  return {
    name: "news",
    offered: false,
    calls: { news: Object.freeze({ categories: refuse, list: refuse, openSource: refuse }) },
  };
}
