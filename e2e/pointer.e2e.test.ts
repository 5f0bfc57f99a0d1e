/**
 * What a person does with the pointer and the keyboard, sent through the X server to
 * tellora-automation in a 1440 × 960 window: the page is read over WebDriver only to find
 * where to click and to check the outcome.
 */
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { IDENTIFIER, ROOT, startApp, type RunningApp } from "./harness/app";
import {
  chatReply,
  choose,
  eventually,
  feedback,
  fill,
  randomSecret,
  saveNewConnection,
  textOf,
} from "./harness/ai-ui";
import { startFakeServices, type FakeServices } from "./harness/fake-services";
import { pressKeysInWindow, screenshotDisplay, typeNatively } from "./harness/page";
import { chooseInList, pause, pointerOf, xdotool } from "./harness/pointer";

const ARTIFACTS = join(ROOT, "e2e/artifacts");
const MODELS = JSON.stringify({ data: [{ id: "m-alpha", name: "Alfa" }] });
const PARAGRAPH = "Bu paragrafı yeniden yaz.";
const URL_REFUSED = "AI veya bağlantı isteği geçerli değil.";

/** The clipboard's content as `type`, or "" when it has none. */
function clipboard(type: string): string {
  try {
    return execFileSync("xclip", ["-o", "-selection", "clipboard", "-t", type], {
      encoding: "utf8",
      stdio: ["ignore", "pipe", "ignore"],
      timeout: 10_000,
    });
  } catch {
    return "";
  }
}

/** A data folder whose workspace holds a paragraph followed by a second-level heading. */
function dataHomeWithHeading(): string {
  const dataHome = join(mkdtempSync(join(tmpdir(), "tellora-pointer-")), "data");
  mkdirSync(join(dataHome, IDENTIFIER), { recursive: true });
  const document = {
    id: "belge-1",
    title: "Başlıklı belge",
    createdAt: "2024-06-01T12:00:00.000Z",
    updatedAt: "2024-06-01T12:00:00.000Z",
    origin: "created",
    language: "tr",
    delta: {
      ops: [
        { insert: `${PARAGRAPH}\nBaşlık` },
        { insert: "\n", attributes: { header: 2 } },
        { insert: "Son satır.\n" },
      ],
    },
  };
  const workspace = { version: 1, activeId: document.id, documents: [document] };
  writeFileSync(join(dataHome, IDENTIFIER, "workspace.json"), JSON.stringify(workspace));
  return dataHome;
}

function shoot(name: string): string {
  mkdirSync(ARTIFACTS, { recursive: true });
  const path = join(ARTIFACTS, name);
  screenshotDisplay(path);
  return path;
}

describe("pointer and keyboard through the X server", () => {
  let fake: FakeServices;
  let app: RunningApp | undefined;

  beforeAll(async () => {
    fake = await startFakeServices([]);
  });

  beforeEach(async () => {
    await fake.reset();
    await fake.script("GET", "/v1/models", [{ status: 200, body: MODELS, repeat: true }]);
  });

  afterEach(async () => {
    await app?.stop();
    app = undefined;
  });

  afterAll(() => fake?.stop());

  /** The program on the heading document, with a connection to the fake and the AI panel open. */
  async function withAIPanel() {
    app = await startApp({ env: fake.programEnv, dataHome: dataHomeWithHeading() });
    const { driver } = app;
    const pointer = await pointerOf(driver);
    await saveNewConnection(driver, {
      provider: "custom",
      name: "Deneme",
      baseUrl: `http://127.0.0.1:${fake.httpPort}/v1`,
      key: randomSecret(),
    });
    await pointer.click("#ai-toggle");
    await eventually(() => textOf(driver, "ai-catalog-status"), "Katalogda 1 uygun model");
    return { driver, pointer };
  }

  it("keeps a rewrite of a triple-clicked paragraph out of the heading below it", async () => {
    await fake.script("POST", "/v1/chat/completions", [
      { status: 200, body: chatReply("yeni cümle", "m-alpha") },
    ]);
    const { driver, pointer } = await withAIPanel();
    await choose(driver, "ai-operation", "rewrite");

    await pointer.click("#editor .ql-editor p", 3);
    await eventually(() => textOf(driver, "ai-scope-description"), "Seçili bölüm");
    // The triple click took the line end along: the selection reaches the heading's start.
    expect(await textOf(driver, "ai-scope-count")).toBe(`${PARAGRAPH.length + 1} karakter`);
    await pointer.click("#ai-generate");
    await eventually(
      () => feedback(driver),
      ["AI metni imleç konumuna eklendi. Kullanılan model: Alfa.", "false"],
    );
    const lines = await driver.executeScript(
      `return [...document.querySelector("#editor .ql-editor").children]
         .map((line) => [line.tagName, line.textContent]);`,
    );
    expect(lines).toEqual([
      ["P", `${PARAGRAPH} yeni cümle`],
      ["H2", "Başlık"],
      ["P", "Son satır."],
    ]);
  });

  it("copies the formatted text when the export entry is chosen with the pointer", async () => {
    app = await startApp({ dataHome: dataHomeWithHeading() });
    const { driver } = app;
    // Something else on the clipboard first; xclip serves it until the program takes over.
    const holder = spawn("xclip", ["-quiet", "-selection", "clipboard", "-i"], {
      stdio: ["pipe", "ignore", "ignore"],
    });
    holder.stdin.end("önceki metin");
    try {
      await eventually(() => clipboard("UTF8_STRING"), "önceki metin");
      await chooseInList(driver, app.pid(), "#export-format", "html-copy", () =>
        shoot("export-list-by-pointer.png"),
      );
      await eventually(
        () =>
          driver.executeScript(
            `return document.getElementById("message-bar").hidden ? "" : document.getElementById("message-text").textContent`,
          ),
        "Biçimli metin panoya kopyalandı.",
      );
      const targets = clipboard("TARGETS").split("\n");
      expect(targets).toEqual(expect.arrayContaining(["text/html", "UTF8_STRING"]));
      expect(clipboard("text/html")).toMatch(/<h2[^>]*>Başlık<\/h2>/);
      expect(clipboard("UTF8_STRING")).toContain(`${PARAGRAPH}\nBaşlık\nSon satır.`);
    } finally {
      holder.kill();
    }
  });

  it("moves through the export list with keys, starting only what Enter or the pointer chooses", async () => {
    app = await startApp({ dataHome: dataHomeWithHeading(), dialogAnswers: ["cancel", "cancel"] });
    const { driver } = app;
    const window = (await pointerOf(driver)).window;
    const shown = () =>
      driver.executeScript<[string, string]>(
        `const list = document.getElementById("export-format");
         return [list.value, list.selectedOptions[0].textContent.trim()];`,
      );
    const titles = () => app!.dialogLog().map((dialog: { title: string }) => dialog.title);
    // Focused as Tab would leave it: the keys below are the X server's.
    await driver.executeScript(`document.getElementById("export-format").focus()`);
    pressKeysInWindow(window, "Down");
    await eventually(shown, ["docx", "Word belgesi (.docx)"]);
    pressKeysInWindow(window, "Down");
    await eventually(shown, ["pdf", "PDF belgesi (.pdf)"]);
    // Typed ahead: "B" reaches "Biçimli kopyala" on the way to "Blogger".
    typeNatively("Bl");
    await eventually(shown, ["blogger", "Blogger"]);
    await pause(300);
    shoot("export-list-moved-by-keys.png");
    pressKeysInWindow(window, "Home");
    pressKeysInWindow(window, "Down");
    await eventually(shown, ["docx", "Word belgesi (.docx)"]);
    pressKeysInWindow(window, "Return");
    await eventually(titles, ["Word belgesi olarak dışa aktar"]);
    await eventually(shown, ["", "Dışa aktar…"]);
    const [message, bloggerOpen] = await driver.executeScript<[string, boolean]>(
      `return [document.getElementById("message-text").textContent,
               document.querySelector(".blogger-dialog")?.open === true]`,
    );
    expect(message).not.toBe("Biçimli metin panoya kopyalandı.");
    expect(bloggerOpen).toBe(false);

    await chooseInList(driver, app.pid(), "#export-format", "pdf");
    await eventually(titles, ["Word belgesi olarak dışa aktar", "PDF olarak dışa aktar"]);
    await eventually(shown, ["", "Dışa aktar…"]);
  });

  it("brings a refused connection's message into view and leaves the focus in the form", async () => {
    app = await startApp();
    const { driver } = app;
    const pointer = await pointerOf(driver);
    await pointer.click("#profile-toggle");
    await pointer.click("#connection-new");
    await choose(driver, "connection-provider", "custom");
    await fill(driver, "connection-name", "Uzak sunucu");
    await fill(driver, "connection-url", "http://uzak.example/v1");
    await pointer.click("#connection-key");
    xdotool("type", "--delay", "40", "anahtar");
    pressKeysInWindow(pointer.window, "Return");
    await eventually(() => textOf(driver, "settings-feedback"), URL_REFUSED);
    await pause(1_000);
    const shot = shoot("settings-refused-connection.png");
    const seen = await driver.executeScript<{ top: number; bottom: number }>(
      `const dialog = document.getElementById("settings-dialog").getBoundingClientRect();
       const header = document.querySelector(".settings-header").getBoundingClientRect();
       const line = document.getElementById("settings-feedback").getBoundingClientRect();
       return { top: line.top - header.bottom, bottom: dialog.bottom - line.bottom };`,
    );
    expect({ shot, above: seen.top >= 0, below: seen.bottom >= 0 }).toEqual({
      shot,
      above: true,
      below: true,
    });
    expect(await driver.executeScript("return document.activeElement.id")).toBe("connection-key");
  });

  it("shows the hint under the AI panel's button, uncovered by it", async () => {
    const { driver, pointer } = await withAIPanel();
    await pointer.click("#editor .ql-editor p", 3);
    const seen: Record<string, string> = {};
    // Each operation makes the form longer; the longest ones scroll it.
    for (const operation of ["rewrite", "translate", "support"]) {
      await choose(driver, "ai-operation", operation);
      await pause(1_000);
      shoot(`ai-panel-hint-${operation}.png`);
      // What the pointer finds at the hint's middle is what a person sees there.
      seen[operation] = await driver.executeScript<string>(
        `const hint = document.getElementById("ai-generation-effect");
         const box = hint.getBoundingClientRect();
         const top = document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2);
         return top === null ? "nothing" : hint.contains(top) ? "hint" : top.id || top.className;`,
      );
    }
    expect(seen).toEqual({ rewrite: "hint", translate: "hint", support: "hint" });
  });
});
