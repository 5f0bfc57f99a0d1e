/**
 * How soon the Blogger dialog is ready for the 99-page document: from choosing "Blogger" in
 * the export list to the frame after the preview shows and the blog list is loaded (the only
 * blog chosen, the dialog idle), with a connected account and the fake Google answering at
 * once. Medians of five openings against the target; prints the figures and never fails on a
 * time. Needs an X display and a D-Bus session (tools/with-test-session).
 */
import { By } from "selenium-webdriver";
import { afterAll, expect, it } from "vitest";
import { startApp, type RunningApp } from "../e2e/harness/app";
import { clearRefreshToken, storeRefreshToken } from "../e2e/harness/blogger-token";
import { startFakeServices, type FakeServices } from "../e2e/harness/fake-services";
import { validateWorkspace } from "../web/src/model/document-codec";
import { longDocument, PAGES } from "./harness/long-document";
import {
  awaitStored,
  dataHomeWith,
  HEAD,
  median,
  progress,
  row,
  setProgressLabel,
  SETTLE,
} from "./harness/typing";

const RUNS = 5;
const TARGET_MS = 500;
const GOOGLE_HOSTS = ["accounts.google.com", "oauth2.googleapis.com", "www.googleapis.com"];
const JSON_TYPE: [string, string] = ["Content-Type", "application/json"];

/** Notes when the export list reports its choice, before the page's own handler runs. */
const WATCH = `
  const watch = (window.bloggerWatch = { chosen: null, ready: null });
  document.getElementById("export-format").addEventListener(
    "change", () => { watch.chosen = performance.now(); }, { capture: true, once: true });
  const dialog = document.querySelector(".blogger-dialog");
  const ready = () =>
    dialog.open &&
    document.getElementById("blogger-preview-body").childElementCount > 0 &&
    !document.getElementById("blogger-close").disabled &&
    document.getElementById("blogger-target").value === "100";
  const observer = new MutationObserver(() => {
    if (watch.chosen === null || !ready()) return;
    observer.disconnect();
    requestAnimationFrame(() => setTimeout(() => { watch.ready = performance.now(); }, 0));
  });
  observer.observe(dialog, { subtree: true, childList: true, attributes: true });`;

const AWAIT = `
  const done = arguments[arguments.length - 1];
  const poll = () => window.bloggerWatch.ready !== null
    ? done(window.bloggerWatch.ready - window.bloggerWatch.chosen) : setTimeout(poll, 5);
  poll();`;

let fake: FakeServices | undefined;
let app: RunningApp | undefined;

afterAll(async () => {
  await app?.stop();
  fake?.stop();
  clearRefreshToken();
});

it("opens the Blogger dialog on a 99-page document", async () => {
  setProgressLabel("blogger-preview");
  fake = await startFakeServices(GOOGLE_HOSTS);
  storeRefreshToken("bench-refresh");
  await fake.script(
    "POST",
    "/token",
    [{ status: 200, headers: [JSON_TYPE], body: '{"access_token":"at-1"}', repeat: true }],
    "oauth2.googleapis.com",
  );
  const blogs = JSON.stringify({
    items: [{ id: "100", name: "Güz Defteri", url: "http://b.example/" }],
  });
  await fake.script(
    "GET",
    "/blogger/v3/users/self/blogs",
    [{ status: 200, headers: [JSON_TYPE], body: blogs, repeat: true }],
    "www.googleapis.com",
  );
  const document = longDocument();
  const workspace = validateWorkspace({ version: 1, activeId: document.id, documents: [document] });
  app = await startApp({ dataHome: dataHomeWith(workspace), env: fake.programEnv });
  const { driver } = app;
  await driver.manage().setTimeouts({ script: 60_000 });
  await awaitStored(app);

  const opened: number[] = [];
  for (let run = 0; run < RUNS; run++) {
    progress(`opening ${run + 1} of ${RUNS}`);
    await driver.executeAsyncScript(SETTLE);
    await driver.executeScript(WATCH);
    await driver.findElement(By.css('#export-format option[value="blogger"]')).click();
    opened.push(await driver.executeAsyncScript<number>(AWAIT));
    expect(await driver.findElement(By.id("blogger-status")).getText()).toBe("");
    await driver.findElement(By.id("blogger-close")).click();
    await driver.wait(
      () => driver.executeScript<boolean>(`return !document.querySelector(".blogger-dialog").open`),
      10_000,
    );
  }
  console.log(
    [
      "",
      "Blogger dialog, ms:",
      HEAD,
      row(`"Blogger", ${PAGES} pages → preview and blogs (${RUNS})`, opened),
      `target: median under ${TARGET_MS} ms: ${median(opened) < TARGET_MS ? "met" : "missed"}`,
      "",
    ].join("\n"),
  );
});
