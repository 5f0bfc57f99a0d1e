/**
 * How soon the reference panel draws an encyclopedia lookup: from the click on "Ansiklopedi"
 * to the frame after its fifth card is in the page, the fake wiki answering at once. Prints
 * the median of 10 lookups against its target and never fails on a time. Needs an X display
 * and a D-Bus session (tools/with-test-session).
 */
import { afterAll, expect, it } from "vitest";
import { startApp, type RunningApp } from "../e2e/harness/app";
import { click, textOf, typeDocument } from "../e2e/harness/ai-ui";
import { startFakeServices, type FakeServices } from "../e2e/harness/fake-services";
import { openReferenceOn } from "../e2e/harness/reference-ui";
import { HEAD, median, row, setProgressLabel, progress, SETTLE } from "./harness/typing";

const WIKIPEDIA = "tr.wikipedia.org";
const HOSTS = ["corvellan.example", WIKIPEDIA, "tr.wiktionary.org"];
const API = "/w/api.php";
const LOOKUPS = 10;
const TARGET_MS = 100;
const TITLES = ["Ankara Üniversitesi", "Ankara", "Üniversite", "Kitap", "Kütüphane"];

const HITS = JSON.stringify({
  batchcomplete: true,
  query: {
    search: TITLES.map((title) => ({
      ns: 0,
      title,
      snippet: `<span class="searchmatch">${title}</span> hakkında kısa özet`,
    })),
  },
});

/**
 * Starts the clock in a capturing click listener on the window, before the panel's own
 * handler; the results' observer sees the cards once the handler's task has put all of them
 * in, and the frame after that is the lookup on screen.
 */
const WATCH_LOOKUP = `
  const results = document.getElementById("reference-results");
  const watch = (window.referenceWatch = { clicked: null, drawn: null, painted: null });
  const onClick = (event) => {
    if (!event.target.closest("#reference-encyclopedia")) return;
    watch.clicked = performance.now();
    window.removeEventListener("click", onClick, true);
  };
  window.addEventListener("click", onClick, true);
  const observer = new MutationObserver(() => {
    if (watch.clicked === null || results.querySelectorAll("details").length < 5) return;
    observer.disconnect();
    watch.drawn = performance.now();
    requestAnimationFrame(() => setTimeout(() => { watch.painted = performance.now(); }, 0));
  });
  observer.observe(results, { childList: true });`;

const AWAIT_LOOKUP = `
  const done = arguments[arguments.length - 1];
  const poll = () => window.referenceWatch.painted !== null ? done({ ...window.referenceWatch })
    : setTimeout(poll, 5);
  poll();`;

let fake: FakeServices | undefined;
let app: RunningApp | undefined;

afterAll(async () => {
  await app?.stop();
  fake?.stop();
});

it("draws five encyclopedia cards after a click on Ansiklopedi", async () => {
  setProgressLabel("reference-panel");
  fake = await startFakeServices(HOSTS);
  app = await startApp({ env: fake.programEnv });
  const { driver } = app;
  await driver.manage().setTimeouts({ script: 60_000 });
  await typeDocument(driver, "Ankara Üniversitesi kitap");
  await openReferenceOn(driver, 0, "Ankara Üniversitesi".length);

  await fake.script(
    "GET",
    API,
    [{ status: 200, headers: [["content-type", "application/json"]], body: HITS, repeat: true }],
    WIKIPEDIA,
  );
  const drawn: number[] = [];
  const painted: number[] = [];
  for (let lookup = 1; lookup <= LOOKUPS; lookup++) {
    await driver.executeAsyncScript(SETTLE);
    await driver.executeScript(WATCH_LOOKUP);
    await click(driver, "reference-encyclopedia");
    const watch = await driver.executeAsyncScript<{
      clicked: number;
      drawn: number;
      painted: number;
    }>(AWAIT_LOOKUP);
    drawn.push(watch.drawn - watch.clicked);
    painted.push(watch.painted - watch.clicked);
    progress(`lookup ${lookup} of ${LOOKUPS}`);
  }
  expect(await textOf(driver, "reference-status")).toBe("Vikipedi · 5 karşılık · Arama özetleri");
  expect((await fake.requests()).filter((request) => request.path === API)).toHaveLength(LOOKUPS);

  const figure = median(painted);
  console.log(
    [
      "",
      `Reference panel, "Ansiklopedi" to five cards, fake answering at once (${LOOKUPS} lookups), ms:`,
      HEAD,
      row("click → fifth card in the page", drawn),
      row("click → next frame", painted),
      `median click → next frame: ${figure.toFixed(1)} ms (target < ${TARGET_MS} ms: ` +
        `${figure < TARGET_MS ? "met" : "missed"})`,
    ].join("\n"),
  );
});
