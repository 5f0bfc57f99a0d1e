/**
 * The Blogger dialog of the release program, built without Google settings, as users run it:
 * X pointer only. Positions are measured first in tellora-automation through the same steps
 * (same page, same window size), where the page can be read; the release program's page
 * cannot, so what it shows is compared pixel for pixel with the expected state drawn in
 * tellora-automation.
 */
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { By, type WebDriver } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { validateDocument } from "../web/src/model/document-codec";
import { makeDocument } from "../web/tests/document-fixtures";
import { eventually } from "./harness/ai-ui";
import { IDENTIFIER, programEnd, spawnProgram, startApp, waitForPageValue } from "./harness/app";
import { SCREENSHOTS } from "./harness/help-ui";
import { mainWindowId, programWindow, requestWindowClose, screenshotDisplay } from "./harness/page";
import { pause, windowsOf, xdotool } from "./harness/pointer";

const NOT_CONFIGURED = "Blogger bağlantısı bu pakette henüz yapılandırılmadı.";
type Rect = { x: number; y: number; width: number; height: number };

function seededDataHome(): string {
  const dataHome = join(mkdtempSync(join(tmpdir(), "tellora-blogger-release-")), "data");
  mkdirSync(join(dataHome, IDENTIFIER), { recursive: true });
  const record = validateDocument(makeDocument("Merhaba dünya\n", { title: "Gün" }));
  const workspace = { version: 1, activeId: record.id, documents: [record] };
  writeFileSync(join(dataHome, IDENTIFIER, "workspace.json"), JSON.stringify(workspace));
  return dataHome;
}

const storedDocument = (dataHome: string) =>
  JSON.parse(readFileSync(join(dataHome, IDENTIFIER, "workspace.json"), "utf8")).documents[0];

const windowSize = (window: string) =>
  xdotool("getwindowgeometry", window).match(/Geometry: (\S+)/)![1]!;

/** The part of a screenshot inside `rect`, as a PNG file. */
function crop(shot: string, rect: Rect, name: string): string {
  const out = join(mkdtempSync(join(tmpdir(), "tellora-crop-")), name);
  const geometry = `${rect.width}x${rect.height}+${rect.x}+${rect.y}`;
  execFileSync("convert", [shot, "-crop", geometry, "+repage", out]);
  return out;
}

/**
 * How many pixels differ between two images of one size by more than a fifth of the colour
 * range: the two programs draw text edges a few shades apart, while a missing hint or an
 * enabled button changes pixels from background to text colour.
 */
function differingPixels(a: string, b: string): number {
  try {
    execFileSync("compare", ["-fuzz", "20%", "-metric", "AE", a, b, "null:"], { stdio: "pipe" });
    return 0;
  } catch (error) {
    const text = String((error as { stderr?: Buffer }).stderr ?? "");
    const count = Number.parseFloat(text);
    return Number.isFinite(count) ? count : Number.POSITIVE_INFINITY;
  }
}

describe("Blogger in the release program without Google settings", () => {
  const shots = mkdtempSync(join(tmpdir(), "tellora-blogger-shots-"));
  let size = "";
  let exportList = { x: 0, y: 0 };
  /** The editor's tab: the release program opens on the news section. */
  let editorTab = { x: 0, y: 0 };
  /** Where the entry "Blogger" sits in the open list, as fractions of the list window. */
  let entry = { across: 0, down: 0 };
  const regions = new Map<string, Rect>();
  const expected = new Map<string, string>();

  beforeAll(() => mkdirSync(SCREENSHOTS, { recursive: true }));
  afterAll(() => undefined);

  /** Opens the export list with the pointer and clicks "Blogger" in it. */
  async function chooseBlogger(window: string, pid: () => number): Promise<void> {
    const before = new Set(windowsOf(pid()));
    xdotool("mousemove", "--window", window, String(exportList.x), String(exportList.y));
    xdotool("click", "1");
    let popup: string | undefined;
    await eventually(() => {
      popup = windowsOf(pid()).find((shown) => !before.has(shown));
      return popup !== undefined;
    }, true);
    await pause(300);
    const geometry = xdotool("getwindowgeometry", popup!);
    const [, left, top] = /Position: (\d+),(\d+)/.exec(geometry)!.map(Number);
    const [, width, height] = /Geometry: (\d+)x(\d+)/.exec(geometry)!.map(Number);
    xdotool(
      "mousemove",
      String(Math.round(left! + width! * entry.across)),
      String(Math.round(top! + height! * entry.down)),
    );
    await pause(300);
    xdotool("click", "1");
    await pause(300);
    // Away from the dialog, so that no hover changes what is compared.
    xdotool("mousemove", "--window", window, "5", "5");
  }

  it("measures the list and the dialog in tellora-automation and draws the expected state", async () => {
    const app = await startApp({ dataHome: seededDataHome() });
    const { driver } = app;
    try {
      await waitForPageValue(
        driver,
        `return document.body.classList.contains("is-loading")`,
        false,
      );
      const window = mainWindowId();
      size = windowSize(window);
      const viewport = await driver.executeScript<number>("return window.innerHeight");
      const top = Number(size.split("x")[1]) - viewport;
      const rectOf = async (selector: string): Promise<Rect> => {
        const rect = await driver.findElement(By.css(selector)).getRect();
        return {
          x: Math.round(rect.x),
          y: Math.round(rect.y + top),
          width: Math.round(rect.width),
          height: Math.round(rect.height),
        };
      };
      const tab = await rectOf("#tellora-tab");
      editorTab = { x: tab.x + tab.width / 2, y: tab.y + tab.height / 2 };
      const list = await rectOf("#export-format");
      exportList = { x: list.x + Math.min(list.width / 2, 40), y: list.y + list.height / 2 };
      // The list shows every option and group label, hidden ones too, in rows of one height.
      const [row, rows] = await driver.executeScript<[number, number]>(
        `const entries = [...document.querySelectorAll("#export-format option, #export-format optgroup")];
         return [entries.findIndex((entry) => entry.value === "blogger"), entries.length];`,
      );
      entry = { across: 1 / 3, down: (row + 0.5) / rows };
      await chooseBlogger(window, () => app.pid());
      await waitForPageValue(
        driver,
        `return document.querySelector(".blogger-dialog")?.open === true`,
        true,
      );
      await waitForPageValue(
        driver,
        `return document.getElementById("blogger-close").disabled`,
        false,
      );
      // This program carries the fake services' Google client: the connection is offered.
      expect(await driver.findElement(By.id("blogger-hint")).getText()).toBe("");
      expect(await driver.findElement(By.id("blogger-connect")).isEnabled()).toBe(true);

      // The state the release program must show, drawn here where the page can be set.
      await driver.executeScript(
        `document.getElementById("blogger-hint").textContent = arguments[0];
         document.getElementById("blogger-connect").disabled = true;
         document.getElementById("blogger-status").textContent = "";
         document.activeElement?.blur?.();`,
        NOT_CONFIGURED,
      );
      // The page has drawn the state once two frames have passed; the screen shows it once two
      // screenshots in a row agree.
      await driver.executeAsyncScript(
        "const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(done));",
      );
      regions.set("hint", await rectOf("#blogger-hint"));
      regions.set("connect", await rectOf("#blogger-connect"));
      const drawn = join(shots, "automation.png");
      const crops = () => {
        screenshotDisplay(drawn);
        return [...regions].map(([name, rect]) => crop(drawn, rect, `${name}.png`));
      };
      let last = crops();
      await eventually(() => {
        const now = crops();
        const settled = now.every((made, index) => differingPixels(made, last[index]!) === 0);
        last = now;
        return settled;
      }, true);
      [...regions.keys()].forEach((name, index) => expected.set(name, last[index]!));
    } finally {
      await app.stop();
    }
  });

  it("shows the not-configured hint and a disabled connect button", async () => {
    expect(regions.size).toBe(2);
    const dataHome = seededDataHome();
    const program = spawnProgram({ dataHome, captureErrors: true });
    const ended = programEnd(program);
    const window = await programWindow(ended);
    expect(windowSize(window)).toBe(size);
    // Clicks before the page has started could reach a page still loading: it stores the
    // document, with the attribution it adds, once it has shown it.
    await eventually(() => storedDocument(dataHome).attribution !== undefined, true);
    xdotool("mousemove", "--window", window, String(editorTab.x), String(editorTab.y));
    xdotool("click", "1");
    await pause(500);
    await chooseBlogger(window, () => program.pid!);
    const shot = join(shots, "release.png");
    await eventually(() => {
      screenshotDisplay(shot);
      return [...regions].map(([name, rect]) =>
        differingPixels(crop(shot, rect, `${name}.png`), expected.get(name)!),
      );
    }, [0, 0]);
    screenshotDisplay(join(SCREENSHOTS, "tellora-blogger-release-unconfigured.png"));
    requestWindowClose(window);
    expect((await ended).code).toBe(0);
  });
});
