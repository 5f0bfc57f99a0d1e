/**
 * The news feed as the fake maker service plays it: its address, the account's topics, pages
 * of articles, and the AI gateway that adapts an article.
 */
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { By, type WebDriver } from "selenium-webdriver";
import { MAKER_SITE_ORIGIN } from "../../web/src/model/ai-types";
import { eventually, randomSecret, signInApproval, signInFromSettings, textOf } from "./ai-ui";
import { startApp, type RunningApp } from "./app";
import { startFakeServices, type FakeServices } from "./fake-services";
import { pointerOf } from "./pointer";

export const HOST = new URL(MAKER_SITE_ORIGIN).host;
export const NEWS = "/api/tellora/news/";
export const SCOPE = "3d".repeat(32);

export const CATEGORIES = JSON.stringify({
  accountScope: SCOPE,
  categories: [
    { slug: "ekonomi", name: "Ekonomi" },
    { slug: "spor", name: "Spor" },
    { slug: "bilim", name: "Bilim" },
  ],
  tariffEnabled: true,
});

export const article = (n: number, overrides: Record<string, unknown> = {}) => ({
  id: `haber-${n}`,
  title: `Haber başlığı ${n}`,
  summary: `Piyasalarda ${n}. günün özeti.`,
  sourceName: "Ajans Örnek",
  sourceUrl: `https://haber.example/yazi/${n}?kaynak=gazetto`,
  publishedAt: "2026-01-05T09:30:00Z",
  category: "ekonomi",
  ...overrides,
});

/** The source line an article of `article` gets in the text. */
export const SOURCE_LINE = "Haber kaynağı: Ajans Örnek · 2026-01-05";

export const page = (articles: unknown[], nextOffset: number | null, batch = 37, charged = 1) =>
  JSON.stringify({
    articles,
    nextOffset,
    usage: {
      countedSummaries: articles.length,
      summariesInCurrentBatch: batch,
      chargedKredo: charged,
    },
  });

/** Whether the element `id` is shown. */
export const shown = (driver: WebDriver, id: string) =>
  driver.executeScript<boolean>(
    `const e = document.getElementById(arguments[0]);
     return !!e && !e.hidden && getComputedStyle(e).visibility !== "hidden";`,
    id,
  );

/** The gateway's one model, for adapting articles through the account's connection. */
export async function scriptGateway(fake: FakeServices): Promise<void> {
  const model = { id: "gw-model", name: "Kapı" };
  await fake.script("GET", "/v1/models", [
    { status: 200, body: JSON.stringify({ data: [model] }), repeat: true },
  ]);
  await fake.script("GET", "/v1/catalog", [
    { status: 200, body: JSON.stringify({ models: [model] }), repeat: true },
  ]);
}

/**
 * Starts the fake services and the program on the news section, signs in from the news
 * section's settings button, follows `topics` and answers once the feed shows `articles`.
 */
export async function startSignedInFeed(
  sign: { token: string; email: string; password: string },
  topics: readonly string[],
  articles: unknown[],
): Promise<{ fake: FakeServices; app: RunningApp }> {
  const fake = await startFakeServices([HOST]);
  const app = await startApp({ env: fake.programEnv, newsSection: true });
  await app.driver.manage().setTimeouts({ script: 60_000 });
  await fake.script("POST", "/api/auth/tellora/login", [
    { status: 200, body: signInApproval(sign.token, sign.email) },
  ]);
  await fake.script("GET", `${NEWS}categories`, [{ status: 200, body: CATEGORIES, repeat: true }]);
  await fake.script("POST", `${NEWS}catalog`, [
    { status: 200, body: page(articles, null), repeat: true },
  ]);
  await scriptGateway(fake);
  const { driver } = app;
  await signInFromSettings(driver, sign.email, sign.password, "news-settings");
  await eventually(() => shown(driver, "news-setup"), true);
  for (const slug of topics) {
    await driver.findElement(By.css(`#news-checklist input[value="${slug}"]`)).click();
  }
  await driver.findElement(By.id("news-save-topics")).click();
  await eventually(() => textOf(driver, "news-status"), `${articles.length} haber`);
  return { fake, app };
}

/** A feed of twelve articles, one page. */
export const ARTICLES = Array.from({ length: 12 }, (_, i) => article(i + 1));

/** The feed's card `n`, and the places of its buttons that insert and adapt its article. */
export const card = (n: number) => `#news-list article:nth-child(${n})`;
export const INSERT = 2;
export const ADAPT = 3;

/**
 * The program on a fresh account's news workspace: signed in, following `topics`, the twelve
 * ARTICLES shown; with the pointer into its window.
 */
export async function startNewsWorkspace(topics: readonly string[]) {
  const sign = {
    token: `tellora_${randomSecret(43)}`,
    email: "ayse@example.com",
    password: randomSecret(),
  };
  const { fake, app } = await startSignedInFeed(sign, topics, ARTICLES);
  return { fake, app, pointer: await pointerOf(app.driver) };
}

/** The stored workspace's active document: its id and text. */
export function storedDocument(app: RunningApp): { id: string; text: string } {
  const workspace = JSON.parse(readFileSync(join(app.dataFolder, "workspace.json"), "utf8"));
  const active = workspace.documents.find(
    (entry: { id: string }) => entry.id === workspace.activeId,
  );
  return {
    id: active.id,
    text: active.delta.ops.map((op: { insert: string }) => op.insert).join(""),
  };
}
