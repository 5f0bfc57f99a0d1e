import { describe, expect, it } from "vitest";
import { deferred } from "../../../tests/deferred";
import { BridgeFrame } from "./frame";
import { newsFamily } from "./news";
import {
  INVALID_NEWS_ANSWER,
  INVALID_NEWS_LINK,
  INVALID_NEWS_SEARCH,
  NEWS_ERROR,
} from "./news-checks";

const noop = async () => undefined;
const SCOPE = "0f".repeat(32);

function host(answer: (command: string, args: Record<string, unknown>) => Promise<unknown>) {
  const sent: Array<[string, Record<string, unknown>]> = [];
  const frame = new BridgeFrame(
    {
      invoke: (command, args = {}) => {
        sent.push([command, args]);
        return answer(command, args);
      },
      listen: async () => () => undefined,
    },
    { importPdf: noop, importDocx: noop, exportDocx: noop, cancel: noop, dispose: noop },
  );
  const family = newsFamily(frame);
  return { frame, family, news: family.calls.news, sent };
}

const emptyPage = (nextOffset: number | null) => ({
  articles: [],
  nextOffset,
  usage: { countedSummaries: 0, summariesInCurrentBatch: 0, chargedKredo: 0 },
});

describe("the news family", () => {
  it("is offered and published frozen", () => {
    const { family } = host(async () => null);
    expect(family.offered).toBe(true);
    expect(Object.isFrozen(family.calls.news)).toBe(true);
  });

  it("sends the rewritten query and checks the page against its limit and offset", async () => {
    const made = host(async () => emptyPage(24));
    await expect(made.news.list({ q: " dolar ", limit: 12, offset: 12 })).resolves.toEqual(
      emptyPage(24),
    );
    expect(made.sent).toEqual([
      ["news_articles", { query: { q: "dolar", limit: 12, offset: 12 } }],
    ]);
    const wrong = host(async () => emptyPage(36));
    await expect(wrong.news.list({ q: "dolar", limit: 12, offset: 12 })).rejects.toThrow(
      INVALID_NEWS_ANSWER,
    );
    const missing = host(async () => ({ articles: [], usage: emptyPage(null).usage }));
    await expect(missing.news.list({})).rejects.toThrow(INVALID_NEWS_ANSWER);
  });

  it("refuses a bad query or id before anything is sent", async () => {
    const made = host(async () => null);
    await expect(made.news.list({ page: 2 })).rejects.toThrow(INVALID_NEWS_SEARCH);
    await expect(made.news.list({ terms: ["a"] })).rejects.toThrow(INVALID_NEWS_SEARCH);
    await expect(made.news.openSource("a b")).rejects.toThrow(INVALID_NEWS_LINK);
    await expect(made.news.openSource("a".repeat(121))).rejects.toThrow(INVALID_NEWS_LINK);
    expect(made.sent).toEqual([]);
  });

  it("opens a source by its id and ignores the answer", async () => {
    const made = host(async () => ({ anything: true }));
    await expect(made.news.openSource("a-1")).resolves.toBeUndefined();
    expect(made.sent).toEqual([["news_open_source", { id: "a-1" }]]);
  });

  it("asks for categories without arguments and reads a missing tariff as false", async () => {
    const made = host(async () => ({ accountScope: SCOPE, categories: [] }));
    await expect(made.news.categories()).resolves.toEqual({
      accountScope: SCOPE,
      categories: [],
      tariffEnabled: false,
    });
    expect(made.sent).toEqual([["news_categories", {}]]);
  });

  it("passes on a user message and hides any other rejection", async () => {
    const refused = (text: string) => host(async () => Promise.reject(new Error(text)));
    const limit = "Haber istek sınırına ulaşıldı. Biraz sonra tekrar dene.";
    await expect(refused(limit).news.categories()).rejects.toThrow(limit);
    await expect(
      refused("Bu pencerenin yerel belge erişimi yok.").news.categories(),
    ).rejects.toThrow(NEWS_ERROR);
  });

  it("refuses every call while closed or closing, before sending", async () => {
    const closing = host(async () => emptyPage(null));
    closing.frame.beginClose(1);
    await expect(closing.news.list({})).rejects.toThrow(NEWS_ERROR);
    await expect(closing.news.openSource("a")).rejects.toThrow(NEWS_ERROR);
    closing.frame.endClose();
    await expect(closing.news.list({})).resolves.toEqual(emptyPage(null));
    const closed = host(async () => emptyPage(null));
    closed.frame.dispose();
    await expect(closed.news.categories()).rejects.toThrow(NEWS_ERROR);
    expect(closed.sent).toEqual([]);
  });

  it.each([
    ["a close began", (frame: BridgeFrame) => frame.beginClose(3)],
    ["the bridge was disposed", (frame: BridgeFrame) => frame.dispose()],
  ])("drops an answer that arrives after %s", async (_, end) => {
    const reply = deferred<unknown>();
    const made = host(() => reply.promise);
    const call = made.news.categories();
    end(made.frame);
    reply.resolve({ accountScope: SCOPE, categories: [] });
    await expect(call).rejects.toThrow(NEWS_ERROR);
  });
});
