// The news panel over fake calls and a storage in memory, as the panel's tests build it.

import { vi } from "vitest";
import { deferred } from "./deferred";
import type { NewsArticle, NewsCategories, NewsPage } from "../src/shell/bridge/news-checks";
import { NewsPanel, PREFERENCE, TARIFF_CONSENT } from "../src/renderer/news/news-panel";

export const SCOPE = "5a".repeat(32);
export const OTHER_SCOPE = "6b".repeat(32);

export function get<E extends HTMLElement = HTMLElement>(id: string): E {
  const found = document.getElementById(id);
  if (found === null) throw new Error(id);
  return found as E;
}

export const status = () => get("news-status").textContent;
export const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

export const categories = (
  topics: readonly [string, string][] = [
    ["ekonomi", "Ekonomi"],
    ["spor", "Spor"],
    ["bilim", "Bilim"],
  ],
  overrides: Partial<NewsCategories> = {},
): NewsCategories => ({
  accountScope: SCOPE,
  categories: topics.map(([slug, name]) => ({ slug, name })),
  tariffEnabled: true,
  ...overrides,
});

export const article = (id: string, overrides: Partial<NewsArticle> = {}): NewsArticle => ({
  id,
  title: `Başlık ${id}`,
  summary: `Özet ${id}`,
  sourceName: "Kaynak",
  sourceUrl: `https://haber.example/${id}`,
  publishedAt: "2026-01-05T09:30:00Z",
  category: "ekonomi",
  ...overrides,
});

export const page = (
  ids: readonly string[],
  nextOffset: number | null = null,
  usage: Partial<NewsPage["usage"]> = {},
): NewsPage => ({
  articles: ids.map((id) => article(id)),
  nextOffset,
  usage: { countedSummaries: 0, summariesInCurrentBatch: 37, chargedKredo: 0, ...usage },
});

/** A storage over a map; `refuse` makes every write fail. */
export function memoryStorage(entries: Record<string, string> = {}) {
  const map = new Map(Object.entries(entries));
  const state = { refuse: false };
  const storage = {
    getItem: (key: string) => map.get(key) ?? null,
    setItem: (key: string, value: string) => {
      if (state.refuse) throw new Error("QuotaExceededError");
      map.set(key, value);
    },
  } as unknown as Storage;
  return { storage, map, state };
}

export function setUp(
  options: {
    stored?: Record<string, string>;
    categories?: NewsCategories;
    pages?: (query: Record<string, unknown>) => Promise<NewsPage>;
  } = {},
) {
  document.body.replaceChildren();
  const root = document.createElement("section");
  root.id = "gazetto";
  document.body.append(root);
  const memory = memoryStorage(options.stored);
  const state = { closing: false, signedIn: true };
  const calls = {
    categories: vi.fn(async () => structuredClone(options.categories ?? categories())),
    list: vi.fn(options.pages ?? (async (_query: Record<string, unknown>) => page(["a"]))),
    openSource: vi.fn(async (_id: string) => undefined),
  };
  const insert = vi.fn((_article: NewsArticle) => true);
  const adapt = vi.fn((_article: NewsArticle) => true);
  const openSettings = vi.fn();
  const panel = new NewsPanel(root, calls as never, {
    openSettings,
    isClosing: () => state.closing,
    signedIn: () => state.signedIn,
    insert,
    adapt,
    storage: () => memory.storage,
  });
  return { panel, root, calls, state, memory, insert, adapt, openSettings };
}

export const followedStore = (slugs: readonly string[], scope = SCOPE) => ({
  [PREFERENCE + scope]: JSON.stringify(slugs),
  [TARIFF_CONSENT + scope]: "1",
});

export function tick(slug: string) {
  const box = get("news-checklist").querySelector<HTMLInputElement>(`input[value="${slug}"]`)!;
  box.checked = !box.checked;
  box.dispatchEvent(new Event("change"));
}

export const cardTitles = () =>
  [...get("news-list").querySelectorAll("h3")].map((heading) => heading.textContent);

/** The panel opened on a followed topic, its first load waiting for `held`. */
export async function openedWithHeldLoad() {
  const held = deferred<NewsPage>();
  const made = setUp({ stored: followedStore(["spor"]), pages: () => held.promise });
  made.panel.open();
  await flush();
  return { held, made };
}
