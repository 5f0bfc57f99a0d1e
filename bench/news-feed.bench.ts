/**
 * How soon the news section answers with a long feed and many topics, against the fake
 * maker service answering at once: "Daha fazla haber" with 192 cards shown, from the click
 * to the frame after the 12 new cards are drawn; and a key typed into "Konularda ara" over
 * 250 topics, from the key to the frame after the checklist is filtered. Prints the medians
 * of 10 against their targets, with the parts before the frame (the round trip and the
 * cards, their layout, the key's handling) apart from the frame itself, and never fails on a
 * time. Needs an X display and a D-Bus session (tools/with-test-session).
 */
import { loadavg } from "node:os";
import { By, Key } from "selenium-webdriver";
import { afterAll, expect, it } from "vitest";
import { MAKER_SITE_ORIGIN } from "../web/src/model/ai-types";
import { startApp, type RunningApp } from "../e2e/harness/app";
import {
  eventually,
  randomSecret,
  signInApproval,
  signInFromSettings,
  textOf,
} from "../e2e/harness/ai-ui";
import { startFakeServices, type FakeReply, type FakeServices } from "../e2e/harness/fake-services";
import { HEAD, progress, row, setProgressLabel, SETTLE } from "./harness/typing";

const HOST = new URL(MAKER_SITE_ORIGIN).host;
const NEWS = "/api/tellora/news/";
const ROUNDS = 10;
const PAGES = 17;
const MORE_TARGET_MS = 100;
const KEY_TARGET_MS = 16;
const TOPICS = Array.from({ length: 250 }, (_, i) => ({
  slug: `konu-${i}`,
  name: `Konu ${["ekonomi", "spor", "bilim", "sanat", "İstanbul"][i % 5]} ${i}`,
}));

/** The pages of one round: 12 new articles each, the last without a further page. */
function roundPages(round: number): FakeReply[] {
  return Array.from({ length: PAGES }, (_, index) => {
    const offset = index * 12;
    const articles = Array.from({ length: 12 }, (_, i) => ({
      id: `r${round}-a${offset + i}`,
      title: `Haber ${offset + i}: piyasalarda hareketli bir gün`,
      summary: "Günün gelişmeleri kısa bir özetle: ".repeat(6).trim(),
      sourceName: "Ajans Örnek",
      sourceUrl: `https://haber.example/${round}/${offset + i}`,
      publishedAt: "2026-01-05T09:30:00Z",
      category: "konu-0",
    }));
    const nextOffset = index === PAGES - 1 ? null : offset + 12;
    const usage = { countedSummaries: 12, summariesInCurrentBatch: 12, chargedKredo: 0 };
    return { status: 200, body: JSON.stringify({ articles, nextOffset, usage }) };
  });
}

/**
 * Clicks "Daha fazla haber" and answers three times: the click to the 12 new cards in the
 * list (the request, the native round trip and the building of the cards), the cards in the
 * list to the end of the style and layout they cause, and the click to the frame after them.
 */
const MORE = `
  const done = arguments[arguments.length - 1];
  const list = document.getElementById("news-list");
  const wanted = list.children.length + 12;
  const started = performance.now();
  const observer = new MutationObserver(() => {
    if (list.children.length < wanted) return;
    observer.disconnect();
    const added = performance.now();
    document.body.offsetHeight;
    const laidOut = performance.now();
    requestAnimationFrame(() =>
      setTimeout(() => done([added - started, laidOut - added, performance.now() - started]), 0),
    );
  });
  observer.observe(list, { childList: true });
  document.getElementById("news-more").click();`;

/**
 * Times the next key in the topic search: from its keydown to the end of the page's input
 * handling, and to the frame after it.
 */
const WATCH_KEY = `
  const field = document.getElementById("news-topic-search");
  const watch = (window.topicWatch = { pressed: null, handled: null, painted: null });
  field.addEventListener("keydown", () => { watch.pressed = performance.now(); }, { once: true });
  field.addEventListener("input", () => {
    watch.handled = performance.now();
    requestAnimationFrame(() => setTimeout(() => { watch.painted = performance.now(); }, 0));
  }, { once: true });`;

const AWAIT_KEY = `
  const done = arguments[arguments.length - 1];
  const watch = window.topicWatch;
  const poll = () => watch.painted !== null
    ? done([watch.handled - watch.pressed, watch.painted - watch.pressed])
    : setTimeout(poll, 5);
  poll();`;

let fake: FakeServices | undefined;
let app: RunningApp | undefined;

afterAll(async () => {
  await app?.stop();
  fake?.stop();
});

it("draws more articles beside 192 cards and filters 250 topics", async () => {
  setProgressLabel("news-feed");
  fake = await startFakeServices([HOST]);
  app = await startApp({ env: fake.programEnv, newsSection: true });
  const { driver } = app;
  await driver.manage().setTimeouts({ script: 60_000 });
  const categories = JSON.stringify({
    accountScope: "5e".repeat(32),
    categories: TOPICS,
    tariffEnabled: true,
  });
  await fake.script("GET", `${NEWS}categories`, [{ status: 200, body: categories, repeat: true }]);
  await fake.script(
    "POST",
    `${NEWS}catalog`,
    Array.from({ length: ROUNDS }, (_, round) => roundPages(round)).flat(),
  );
  await fake.script("POST", "/api/auth/tellora/login", [
    { status: 200, body: signInApproval(`tellora_${randomSecret(43)}`, "ayse@example.com") },
  ]);
  await signInFromSettings(driver, "ayse@example.com", randomSecret(), "news-settings");
  await eventually(
    () => driver.executeScript("return !document.getElementById('news-setup').hidden"),
    true,
  );

  progress("topic search");
  const search = await driver.findElement(By.id("news-topic-search"));
  const keys: Array<[number, number]> = [];
  for (const key of "ekonomi 1".slice(0, ROUNDS)) {
    await driver.executeAsyncScript(SETTLE);
    await driver.executeScript(WATCH_KEY);
    await search.sendKeys(key);
    keys.push(await driver.executeAsyncScript<[number, number]>(AWAIT_KEY));
  }
  keys.push(
    await (async () => {
      await driver.executeAsyncScript(SETTLE);
      await driver.executeScript(WATCH_KEY);
      await search.sendKeys(Key.BACK_SPACE);
      return driver.executeAsyncScript<[number, number]>(AWAIT_KEY);
    })(),
  );
  await search.clear();
  await driver.findElement(By.css('#news-checklist input[value="konu-0"]')).click();
  await driver.findElement(By.id("news-save-topics")).click();

  const more: Array<[number, number, number]> = [];
  for (let round = 0; round < ROUNDS; round++) {
    progress(`feed round ${round + 1} of ${ROUNDS}`);
    if (round > 0) await driver.findElement(By.id("news-refresh")).click();
    await eventually(() => textOf(driver, "news-status"), "12 haber");
    for (let page = 1; page < PAGES - 1; page++) {
      await driver.findElement(By.id("news-more")).click();
      await eventually(() => textOf(driver, "news-status"), `${(page + 1) * 12} haber`);
    }
    await driver.executeAsyncScript(SETTLE);
    more.push(await driver.executeAsyncScript<[number, number, number]>(MORE));
    expect(await textOf(driver, "news-status")).toBe(`${PAGES * 12} haber`);
  }
  console.log(
    [
      "",
      "News section, ms:",
      HEAD,
      row(
        `"Daha fazla haber" beside 192 cards → frame (${ROUNDS}, target ${MORE_TARGET_MS})`,
        more.map(([, , frame]) => frame),
      ),
      row(
        `  of which the click → 12 cards in the list`,
        more.map(([added]) => added),
      ),
      row(
        `  of which their style and layout`,
        more.map(([, laidOut]) => laidOut),
      ),
      row(
        `key in "Konularda ara", 250 topics → frame (${keys.length}, target ${KEY_TARGET_MS})`,
        keys.map(([, frame]) => frame),
      ),
      row(
        `  of which the key → its input handled`,
        keys.map(([handled]) => handled),
      ),
      `load average (1, 5, 15 min): ${loadavg()
        .map((v) => v.toFixed(1))
        .join(", ")}`,
    ].join("\n"),
  );
});
