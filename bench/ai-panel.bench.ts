/**
 * What the AI panel costs the editor: typing into a document at the size limit with the
 * panel closed, open on the whole document with a catalogue loaded, and open while a
 * generation request is held by the fake provider, side by side in one run; whether the
 * panel's scope count is current one frame after the last key; and how long a catalogue of
 * 10,000 models takes from its answer reaching the page to the list drawn. Prints figures and
 * never fails on a time. Needs an X display and a D-Bus session (tools/with-test-session).
 */
import { execFileSync } from "node:child_process";
import { afterAll, expect, it } from "vitest";
import {
  chatReply,
  click,
  eventually,
  openAIPanel,
  randomSecret,
  saveNewConnection,
  selectText,
  textOf,
} from "../e2e/harness/ai-ui";
import { startFakeServices, type FakeServices } from "../e2e/harness/fake-services";
import { emptyAttribution } from "../web/src/model/attribution";
import { MAX_TEXT } from "../web/src/model/document-codec";
import { characterCount } from "../web/src/renderer/ai/ai-panel-texts";
import {
  documentText,
  expectCount,
  HEAD,
  median,
  MEASURED_PRESSES,
  openTimes,
  percentile,
  PRESSES,
  progress,
  row,
  runningApp,
  setProgressLabel,
  stopRunning,
  typeKeys,
  workspaceOf,
  type Press,
  SETTLE,
} from "./harness/typing";

/**
 * Closed and open on the whole document in turn, twice, as the shared machine's load drifts;
 * then open while a request is held, and closed once more.
 */
const ROUNDS = 2;
const CASES = 2 * ROUNDS + 2;
const STORED_LENGTH = MAX_TEXT - CASES * PRESSES;
const SMALL_CATALOGUE = JSON.stringify({
  data: [{ id: "m-alpha", name: "Alfa" }, { id: "m-beta" }],
});
const LARGE_MODELS = 10_000;
const CATALOGUE_LOADS = 10;
/** AI_PANEL_BENCH=catalogue skips the typing runs, for quick side-by-side catalogue figures. */
const CATALOGUE_ONLY = process.env.AI_PANEL_BENCH === "catalogue";

/** Every tenth model unavailable, so that the list carries disabled options too. */
function largeCatalogue(): string {
  const data = Array.from({ length: LARGE_MODELS }, (_, index) => ({
    id: `vendor-${index % 40}/model-${String(index).padStart(5, "0")}`,
    name: `Model ${index}`,
    ...(index % 10 === 9 ? { available: false } : {}),
  }));
  return JSON.stringify({ data });
}

/**
 * Reads the scope count in the frame after each change of the character count, after the
 * page's own frame callbacks, which were asked for inside the text change.
 */
const WATCH_SCOPE = `
  const count = document.getElementById("character-count");
  const scope = document.getElementById("ai-scope-count");
  window.scopeSeen = null;
  if (window.scopeObserver) window.scopeObserver.disconnect();
  window.scopeObserver = new MutationObserver(() =>
    requestAnimationFrame(() => { window.scopeSeen = scope.textContent; }));
  window.scopeObserver.observe(count, { childList: true, characterData: true, subtree: true });`;

/**
 * Times one catalogue load: from the native answer's arrival (the relay's reply event, seen
 * before the page's own listener) to the status line naming the models, and to the frame after.
 */
const WATCH_CATALOGUE = `
  const status = document.getElementById("ai-catalog-status");
  const watch = (window.catalogWatch = { reply: null, built: null, painted: null, options: 0 });
  const onReply = (event) => {
    if (typeof event.detail !== "string" || event.detail.length < 100000) return;
    watch.reply = performance.now();
    window.removeEventListener("tellora-reply", onReply, true);
  };
  window.addEventListener("tellora-reply", onReply, true);
  const observer = new MutationObserver(() => {
    if (watch.reply === null || !/^Katalogda [0-9]+ /.test(status.textContent)) return;
    observer.disconnect();
    watch.built = performance.now();
    watch.options = document.getElementById("ai-model").options.length;
    requestAnimationFrame(() => setTimeout(() => { watch.painted = performance.now(); }, 0));
  });
  observer.observe(status, { childList: true, characterData: true, subtree: true });`;

const AWAIT_CATALOGUE = `
  const done = arguments[arguments.length - 1];
  const poll = () => window.catalogWatch.painted !== null ? done({ ...window.catalogWatch })
    : setTimeout(poll, 5);
  poll();`;

interface Case {
  name: string;
  presses: Press[];
  seen: string | null;
  due: string;
}

let fake: FakeServices | undefined;

afterAll(async () => {
  await stopRunning();
  fake?.stop();
});

function load(): string {
  return execFileSync("uptime", { encoding: "utf8" }).trim();
}

it("types with the AI panel closed, open and holding a request; loads a large catalogue", async () => {
  setProgressLabel("ai-panel");
  const services = await startFakeServices([]);
  fake = services;
  const base = `http://127.0.0.1:${services.httpPort}/v1`;
  await services.script("GET", "/v1/models", [
    { status: 200, body: SMALL_CATALOGUE, repeat: true },
  ]);
  await services.script("POST", "/v1/chat/completions", [
    { status: 200, body: chatReply("Düzeltilmiş metin.", "m-alpha"), hold: true },
  ]);

  progress("document of the size limit");
  const text = documentText(STORED_LENGTH);
  await openTimes(workspaceOf(text, emptyAttribution()), 1, services.programEnv);
  const app = runningApp();
  const { driver } = app;
  let typed = 0;
  const loads: string[] = [load()];

  /**
   * Types one case; answers its presses, what the scope count read a frame after its last
   * key, and the count that was due then.
   */
  const typeCase = async (name: string): Promise<Case> => {
    progress(name);
    await driver.executeScript(WATCH_SCOPE);
    const presses = await typeKeys(app);
    typed += PRESSES;
    const seen = await driver.executeScript<string | null>("return window.scopeSeen");
    return { name, presses, seen, due: characterCount(STORED_LENGTH - 1 + typed) };
  };

  await saveNewConnection(driver, {
    provider: "custom",
    name: "Ölçüm",
    baseUrl: base,
    key: randomSecret(),
  });
  await openAIPanel(driver);
  await eventually(() => textOf(driver, "ai-catalog-status"), "Katalogda 2 uygun model");
  await click(driver, "ai-whole-document");
  expect(await textOf(driver, "ai-scope-description")).toMatch(/^Bu kapsam /);
  await click(driver, "ai-close");

  const closed: Case[] = [];
  const open: Case[] = [];
  let held: Case | undefined;
  if (!CATALOGUE_ONLY) {
    for (let round = 1; round <= ROUNDS; round++) {
      closed.push(await typeCase(`panel closed (${round})`));
      await openAIPanel(driver);
      expect(await textOf(driver, "ai-scope-description")).toMatch(/^Bu kapsam /);
      open.push(await typeCase(`panel open, whole document (${round})`));
      await click(driver, "ai-close");
    }
    await openAIPanel(driver);

    // A short selection can be sent; the request then waits in the fake provider.
    await click(driver, "ai-whole-document");
    await selectText(driver, 10, 40);
    await eventually(() => textOf(driver, "ai-scope-description"), "Seçili bölüm");
    await click(driver, "ai-generate");
    await eventually(() => services.held(), 1);
    held = await typeCase("panel open, request held");

    await click(driver, "ai-cancel");
    await eventually(
      () => driver.executeScript("return document.getElementById('ai-cancel').hidden"),
      true,
    );
    await click(driver, "ai-close");
    closed.push(await typeCase("panel closed (last)"));
    await expectCount(STORED_LENGTH, typed);
    loads.push(load());
  }

  progress("catalogue of 10,000 models");
  await services.reset();
  await services.script("GET", "/v1/models", [
    { status: 200, body: largeCatalogue(), repeat: true },
  ]);
  await openAIPanel(driver);
  const catalogue: Array<{ built: number; painted: number; options: number }> = [];
  for (let index = 0; index < CATALOGUE_LOADS; index++) {
    await eventually(
      () => driver.executeScript("return document.getElementById('ai-refresh').disabled"),
      false,
    );
    await driver.executeAsyncScript(SETTLE);
    await driver.executeScript(WATCH_CATALOGUE);
    await click(driver, "ai-refresh");
    const watch = await driver.executeAsyncScript<{
      reply: number;
      built: number;
      painted: number;
      options: number;
    }>(AWAIT_CATALOGUE);
    catalogue.push({
      built: watch.built - watch.reply,
      painted: watch.painted - watch.reply,
      options: watch.options,
    });
  }
  expect(catalogue.every((entry) => entry.options === LARGE_MODELS)).toBe(true);
  expect(await textOf(driver, "ai-catalog-status")).toBe("Katalogda 9000 uygun model");
  loads.push(load());
  await stopRunning();

  const p95 = (cases: Case[]) =>
    percentile(
      cases.flatMap((entry) => entry.presses.map((p) => p.changeMs)),
      95,
    );
  const rows = (name: string, cases: Case[]) => [
    row(
      `${name}: key → text-change`,
      cases.flatMap((entry) => entry.presses.map((p) => p.changeMs)),
    ),
    row(
      `${name}: key → next frame`,
      cases.flatMap((entry) => entry.presses.map((p) => p.frameMs)),
    ),
  ];
  const scopeLine = ({ name, seen, due }: Case) =>
    `${name}: scope count current one frame after the last key: ` +
    `${seen === due ? "yes" : "no"} (showed "${seen ?? ""}", text is "${due}")`;
  const typing =
    held === undefined
      ? []
      : [
          "",
          `AI panel and a document of ${MAX_TEXT.toLocaleString("en")} characters, ms ` +
            `(${MEASURED_PRESSES} presses a run; closed ${closed.length} runs, open ${open.length}, ` +
            "held 1, in turn):",
          HEAD,
          ...rows("closed", closed),
          ...rows("open, whole document", open),
          ...rows("open, request held", [held]),
          `key → text-change p95, open / closed (target ≤ 1.2×): ` +
            `${(p95(open) / p95(closed)).toFixed(2)}×; request held / closed: ` +
            `${(p95([held]) / p95(closed)).toFixed(2)}×`,
          ...[...open, held].map(scopeLine),
        ];
  const lines = [
    ...typing,
    "",
    `Catalogue of ${LARGE_MODELS.toLocaleString("en")} models, from its answer reaching the ` +
      `page (${CATALOGUE_LOADS} loads, target ≤ 200 ms), ms:`,
    HEAD,
    row(
      "answer → list built",
      catalogue.map((entry) => entry.built),
    ),
    row(
      "list built → next frame",
      catalogue.map((entry) => entry.painted - entry.built),
    ),
    row(
      "answer → next frame",
      catalogue.map((entry) => entry.painted),
    ),
    `median answer → next frame: ${median(catalogue.map((entry) => entry.painted)).toFixed(1)} ms`,
    "",
    "load during the run:",
    ...loads.map((line) => `  ${line}`),
  ];
  process.stdout.write(`${lines.join("\n")}\n\n`);
}, 1_800_000);
