/**
 * The release program as users run it: X keyboard and pointer only. The pointer positions
 * are measured first in tellora-automation, driven by the same X input through the same
 * steps (same page, same window size), where the page can also be read.
 */
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { By } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { IDENTIFIER, programEnd, ROOT, spawnProgram, startApp } from "./harness/app";
import {
  chatReply,
  editorText,
  eventually,
  feedback,
  leakedSecrets,
  randomSecret,
  secretLookup,
} from "./harness/ai-ui";
import { startFakeServices, type FakeServices } from "./harness/fake-services";
import {
  mainWindowId,
  pressKeysInWindow,
  programWindow,
  requestWindowClose,
  screenshotDisplay,
} from "./harness/page";

const KEY = randomSecret();
const MODELS = JSON.stringify({ data: [{ id: "m-alpha", name: "Alfa" }] });
type Point = { x: number; y: number };

function xdotool(...args: string[]): string {
  return execFileSync("xdotool", args, { encoding: "utf8", timeout: 10_000 });
}

function windowSize(window: string): string {
  return xdotool("getwindowgeometry", window).match(/Geometry: (\S+)/)![1]!;
}

const pause = (ms: number) => new Promise((done) => setTimeout(done, ms));

function storedDocument(dataHome: string) {
  const path = join(dataHome, IDENTIFIER, "workspace.json");
  if (!existsSync(path)) return null;
  const workspace = JSON.parse(readFileSync(path, "utf8"));
  return workspace.documents.find((entry: { id: string }) => entry.id === workspace.activeId);
}

const storedText = (dataHome: string) =>
  storedDocument(dataHome)
    ?.delta.ops.map((op: { insert: string }) => op.insert)
    .join("") ?? null;

function settingsOf(dataHome: string) {
  const path = join(dataHome, IDENTIFIER, "settings.json");
  return existsSync(path) ? JSON.parse(readFileSync(path, "utf8")) : null;
}

/**
 * The user's steps: a new document with two words, a custom connection with its key, the
 * AI panel, "Yeniden yaz" with the caret between the words. `locate` answers where to click.
 */
async function userSteps(
  window: string,
  dataHome: string,
  fake: FakeServices,
  locate: (selector: string) => Promise<Point>,
  check: (step: string) => Promise<void>,
): Promise<void> {
  const keys = (...combinations: string[]) =>
    combinations.forEach((combination) => pressKeysInWindow(window, combination));
  const type = (text: string) => xdotool("type", "--delay", "40", text);
  const clickOn = async (selector: string) => {
    const { x, y } = await locate(selector);
    xdotool("mousemove", "--window", window, String(x), String(y), "click", "1");
    await pause(500);
  };

  // Keys before the first store could reach a page still starting.
  await eventually(() => storedDocument(dataHome) !== null, true);
  // The release program opens on the news section.
  await clickOn("#tellora-tab");
  keys("ctrl+n");
  await eventually(() => storedText(dataHome), "\n");
  type("Birinci ikinci");
  await eventually(() => storedText(dataHome), "Birinci ikinci\n");
  await check("typed");

  await clickOn("#profile-toggle");
  await clickOn("#connection-new");
  // From the name field back to the provider list, then by its first letter.
  keys("shift+Tab");
  type("D");
  keys("Tab", "ctrl+a");
  type("Deneme");
  keys("Tab");
  type(`http://127.0.0.1:${fake.httpPort}/v1`);
  keys("Tab");
  type(KEY);
  await check("form");
  keys("Return");
  await eventually(() => settingsOf(dataHome)?.connections.length ?? 0, 1);
  keys("Escape");
  await pause(500);

  await clickOn("#ai-toggle");
  await eventually(async () => (await fake.requests()).some((r) => r.path === "/v1/models"), true);
  await pause(1_000);
  await clickOn("#ai-instruction");
  keys("shift+Tab");
  type("Yen");
  await clickOn("#editor .ql-editor p");
  keys("Home", ...Array<string>(7).fill("Right"));
  await check("ready");
  await clickOn("#ai-generate");
  await eventually(() => storedText(dataHome), "Birinci alfa sözü ikinci\n");
}

describe("the release program driven by X input", () => {
  let fake: FakeServices;
  const positions = new Map<string, Point>();
  let size = "";

  beforeAll(async () => {
    fake = await startFakeServices([]);
    await fake.script("GET", "/v1/models", [{ status: 200, body: MODELS, repeat: true }]);
    await fake.script("POST", "/v1/chat/completions", [
      { status: 200, body: chatReply("alfa sözü", "m-alpha"), repeat: true },
    ]);
  });

  afterAll(() => fake?.stop());

  it("measures the positions in tellora-automation through the same steps", async () => {
    const app = await startApp();
    const { driver } = app;
    try {
      const window = mainWindowId();
      size = windowSize(window);
      const viewport = await driver.executeScript<number>("return window.innerHeight");
      const top = Number(size.split("x")[1]) - viewport;
      const locate = async (selector: string) => {
        const rect = await driver.findElement(By.css(selector)).getRect();
        const point = {
          x: Math.round(rect.x + Math.min(rect.width / 2, 40)),
          y: Math.round(rect.y + rect.height / 2 + top),
        };
        positions.set(selector, point);
        return point;
      };
      const value = (id: string) =>
        driver.executeScript<string>("return document.getElementById(arguments[0]).value", id);
      await userSteps(window, app.dataHome, fake, locate, async (step) => {
        if (step === "typed") await eventually(() => editorText(driver), "Birinci ikinci\n");
        if (step === "form") {
          expect([await value("connection-provider"), await value("connection-name")]).toEqual([
            "custom",
            "Deneme",
          ]);
        }
        if (step === "ready") expect(await value("ai-operation")).toBe("rewrite");
      });
      await eventually(
        () => feedback(driver),
        ["AI metni imleç konumuna eklendi. Kullanılan model: Alfa.", "false"],
      );
    } finally {
      await app.stop();
    }
  });

  it("adds the connection, inserts the answer, keeps the key in the Secret Service only and shows both after a restart", async () => {
    expect(positions.size).toBeGreaterThan(0);
    await fake.reset();
    await fake.script("GET", "/v1/models", [{ status: 200, body: MODELS, repeat: true }]);
    await fake.script("POST", "/v1/chat/completions", [
      { status: 200, body: chatReply("alfa sözü", "m-alpha") },
    ]);
    const dataHome = join(mkdtempSync(join(tmpdir(), "tellora-release-")), "data");
    const program = spawnProgram({ dataHome, captureErrors: true });
    const ended = programEnd(program);
    const window = await programWindow(ended);
    expect(windowSize(window)).toBe(size);
    await userSteps(
      window,
      dataHome,
      fake,
      async (selector) => positions.get(selector)!,
      async () => undefined,
    );
    const contributions = storedDocument(dataHome).attribution.contributions;
    expect(contributions.map((c: { model: string }) => c.model)).toEqual(["m-alpha"]);
    const [list] = (await fake.requests()).filter((r) => r.path === "/v1/models");
    expect(list!.headers).toContainEqual(["authorization", `Bearer ${KEY}`]);
    const ref = settingsOf(dataHome).connections[0].credentialRef;
    expect(secretLookup(ref)).toBe(KEY);

    requestWindowClose(window);
    const first = await ended;
    expect(first.code).toBe(0);

    const again = spawnProgram({ dataHome, captureErrors: true });
    const endedAgain = programEnd(again);
    const shown = await programWindow(endedAgain);
    const folder = join(ROOT, "e2e/artifacts");
    mkdirSync(folder, { recursive: true });
    const shot = join(folder, "release-after-restart.png");
    // A blank window compresses to a few kilobytes; a loaded machine paints late.
    const deadline = Date.now() + 60_000;
    do {
      await pause(1_000);
      screenshotDisplay(shot);
    } while (statSync(shot).size <= 10_000 && Date.now() < deadline);
    await pause(1_500);
    screenshotDisplay(shot);
    requestWindowClose(shown);
    const second = await endedAgain;
    expect(second.code).toBe(0);
    expect(storedText(dataHome)).toBe("Birinci alfa sözü ikinci\n");
    expect(storedDocument(dataHome).attribution.contributions.length).toBe(1);
    expect(leakedSecrets(dataHome, first.errors + second.errors, [KEY])).toEqual([]);
  });
});
