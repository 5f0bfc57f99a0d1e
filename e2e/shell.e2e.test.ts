import { createServer, type Server } from "node:http";
import type { ChildProcess } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  IDENTIFIER,
  ROOT,
  programEnd,
  spawnProgram,
  startApp,
  waitForPageValue,
  webProcessOf,
  type RunningApp,
} from "./harness/app";
import {
  invokeFromPage,
  mainWindowId,
  pressNativeKeys,
  programWindow,
  screenshotDisplay,
} from "./harness/page";

/** A local server that counts what reaches it: the page must never reach it. */
async function startCountingServer(): Promise<{
  server: Server;
  port: number;
  hits: () => number;
}> {
  let hits = 0;
  const server = createServer((_request, response) => {
    hits++;
    response.setHeader("content-type", "text/html");
    response.end("<p id='outside'>outside page</p>");
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  const address = server.address();
  const port = typeof address === "object" && address ? address.port : 0;
  return { server, port, hits: () => hits };
}

describe("the shell", () => {
  let app: RunningApp;
  let outside: Awaited<ReturnType<typeof startCountingServer>>;

  let home: string;

  beforeAll(async () => {
    outside = await startCountingServer();
    // Its own home, where a download would land.
    home = mkdtempSync(join(tmpdir(), "tellora-home-"));
    app = await startApp({ env: { HOME: home } });
  });

  afterAll(async () => {
    await app?.stop();
    outside?.server.close();
  });

  it("opens window main with the program's page", async () => {
    expect(await app.driver.getCurrentUrl()).toBe("tellora://localhost/index.html");
    expect(mainWindowId()).not.toBe("");
    // The style sheet and the entry module came from the embedded files.
    const look = await app.driver.executeScript<unknown[]>(
      `return [getComputedStyle(document.body).backgroundColor,
               document.documentElement.dataset.desktopHost,
               document.getElementById("print-document").hidden]`,
    );
    expect(look).toEqual(["rgb(247, 246, 241)", "vantor", false]);
  });

  it("answers commands through the channel and refuses what it does not grant", async () => {
    expect(await invokeFromPage(app.driver, "print_supported")).toEqual({ ok: true, value: true });
    expect(await invokeFromPage(app.driver, "print_supportedx")).toEqual({
      ok: false,
      error: "command print_supportedx not allowed",
    });
    expect(await invokeFromPage(app.driver, "plugin:event|emit", { event: "x" })).toEqual({
      ok: false,
      error: "command plugin:event|emit not allowed",
    });
    // Arguments are read before anything else: a missing key is the argument error.
    expect(await invokeFromPage(app.driver, "store_workspace")).toEqual({
      ok: false,
      error:
        "invalid args `contents` for command `store_workspace`: " +
        "command store_workspace missing required key contents",
    });
  });

  it("exposes no message handler to page scripts or frames", async () => {
    const reach = await app.driver.executeScript<string[]>(
      `const frame = document.createElement("iframe");
       document.body.append(frame);
       return [typeof window.webkit?.messageHandlers?.tellora,
               typeof frame.contentWindow.webkit?.messageHandlers?.tellora];`,
    );
    expect(reach).toEqual(["undefined", "undefined"]);
    // A call dispatched in a frame's document is relayed by nobody.
    const fromFrame = await invokeFromPage(
      app.driver,
      "print_supported",
      {},
      {
        waitMs: 1500,
        frameSelector: "iframe",
      },
    );
    expect(fromFrame).toBeNull();
  });

  it("keeps the page out of frames, windows and other addresses", async () => {
    const outsideAddress = `http://127.0.0.1:${outside.port}/`;
    await app.driver.executeScript(
      `const frame = document.createElement("iframe");
       frame.id = "outside-frame";
       frame.src = arguments[0];
       document.body.append(frame);`,
      outsideAddress,
    );
    const opened = await app.driver.executeScript<boolean>(
      "return window.open(arguments[0]) !== null || window.open('/index.html') !== null",
      outsideAddress,
    );
    expect(opened).toBe(false);
    for (const address of [
      outsideAddress,
      "tellora://localhost/index.html?x=1",
      "tellora://localhost/other.html",
    ]) {
      await app.driver.executeScript("location.href = arguments[0]", address);
      await new Promise((done) => setTimeout(done, 500));
      expect(await app.driver.getCurrentUrl()).toBe("tellora://localhost/index.html");
    }
    expect((await app.driver.getAllWindowHandles()).length).toBe(1);
    expect(outside.hits()).toBe(0);
    expect(await invokeFromPage(app.driver, "print_supported")).toEqual({ ok: true, value: true });
  });

  it("refuses reloads, history steps and downloads, keeping the page as it is", async () => {
    await app.driver.executeScript("window.keptMark = 'kept'");
    for (const step of ["location.reload()", "history.go(0)", "location.assign(location.href)"]) {
      await app.driver.executeScript(step);
      await new Promise((done) => setTimeout(done, 1_000));
      expect([step, await app.driver.executeScript("return window.keptMark")]).toEqual([
        step,
        "kept",
      ]);
    }
    await app.driver.executeScript(
      `for (const [address, name] of arguments[0]) {
         const link = document.createElement("a");
         link.href = address;
         link.download = name;
         document.body.append(link);
         link.click();
         link.remove();
       }`,
      [
        [`http://127.0.0.1:${outside.port}/linked.bin`, "linked.bin"],
        ["data:text/plain,veri", "data.txt"],
        [
          await app.driver.executeScript<string>(
            "return URL.createObjectURL(new Blob(['veri'], { type: 'text/plain' }))",
          ),
          "blob.txt",
        ],
      ],
    );
    await new Promise((done) => setTimeout(done, 1_500));
    expect(await app.driver.executeScript("return window.keptMark")).toBe("kept");
    expect(outside.hits()).toBe(0);
    const landed = readdirSync(home, { recursive: true, encoding: "utf8" }).filter((name) =>
      /(linked\.bin|data\.txt|blob\.txt)$/.test(name),
    );
    expect(landed).toEqual([]);
  });

  it("runs module workers and refuses every fetch", async () => {
    const reply = await app.driver.executeAsyncScript<unknown>(
      `const done = arguments[arguments.length - 1];
       const worker = new Worker("./tellora-docx-worker.js", { type: "module", name: "Tellora belge dönüştürme" });
       worker.onmessage = (event) => done(event.data);
       worker.onerror = () => done("worker failed");
       worker.postMessage({ ticket: 3, operation: "export" });`,
    );
    expect(reply).toEqual({ ticket: 3, ok: false, code: "conversion_failed" });
    const fetches = await app.driver.executeAsyncScript<string[]>(
      `const done = arguments[arguments.length - 1];
       const attempt = (address) => fetch(address).then(() => "loaded", () => "refused");
       Promise.all([attempt(arguments[0]), attempt("/app.js"), attempt("tellora://localhost/index.html")]).then(done);`,
      `http://127.0.0.1:${outside.port}/data`,
    );
    expect(fetches).toEqual(["refused", "refused", "refused"]);
    expect(outside.hits()).toBe(0);
    const uuid = await app.driver.executeScript<string>("return crypto.randomUUID()");
    expect(uuid).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  });
});

describe("the program as users run it", () => {
  it("shows the page in its window", async () => {
    const program = spawnProgram();
    try {
      mainWindowId();
      const artifacts = join(ROOT, "e2e/artifacts");
      mkdirSync(artifacts, { recursive: true });
      const shot = join(artifacts, "main-window.png");
      // A blank window compresses to a few kilobytes; a loaded machine paints late, so look
      // again until the page shows or a generous deadline passes.
      const deadline = Date.now() + 60_000;
      do {
        await new Promise((done) => setTimeout(done, 1000));
        screenshotDisplay(shot);
      } while (statSync(shot).size <= 10_000 && Date.now() < deadline);
      expect(statSync(shot).size).toBeGreaterThan(10_000);
    } finally {
      program.kill("SIGKILL");
    }
  });
});

describe("native input and exit", () => {
  let app: RunningApp;

  beforeAll(async () => {
    app = await startApp();
  });

  afterAll(async () => {
    await app?.stop();
  });

  it("forwards menu accelerators to the page as events", async () => {
    for (const event of ["tellora:menu", "tellora:edit"]) {
      expect((await invokeFromPage(app.driver, "plugin:event|listen", { event }))?.ok).toBe(true);
    }
    await app.driver.executeScript(
      `window.receivedEvents = [];
       document.addEventListener("tellora-event", (event) => window.receivedEvents.push(JSON.parse(event.detail)));`,
    );
    for (const keys of [
      "ctrl+n",
      "ctrl+shift+s",
      "ctrl+shift+e",
      "ctrl+z",
      "ctrl+shift+z",
      "ctrl+y",
      "ctrl+f",
    ]) {
      pressNativeKeys(keys);
    }
    await app.driver.wait(
      async () =>
        (await app.driver.executeScript<unknown[]>("return window.receivedEvents")).length >= 7,
      10_000,
    );
    expect(await app.driver.executeScript("return window.receivedEvents")).toEqual([
      { event: "tellora:menu", payload: "new" },
      { event: "tellora:menu", payload: "save-as" },
      { event: "tellora:menu", payload: "export-pdf" },
      { event: "tellora:edit", payload: "undo" },
      { event: "tellora:edit", payload: "redo" },
      { event: "tellora:edit", payload: "redo" },
      { event: "tellora:menu", payload: "find" },
    ]);
  });

  it("lets the predefined edit items act on the page", async () => {
    await app.driver.executeScript(
      `const field = document.createElement("input");
       field.id = "probe";
       field.value = "yazı";
       document.body.append(field);
       field.focus();`,
    );
    pressNativeKeys("ctrl+a");
    pressNativeKeys("ctrl+x");
    await waitForPageValue(app.driver, "return document.getElementById('probe').value", "");
    pressNativeKeys("ctrl+v");
    pressNativeKeys("ctrl+v");
    await waitForPageValue(app.driver, "return document.getElementById('probe').value", "yazıyazı");
  });
});

describe("exit requests", () => {
  it("turns SIGTERM into the close protocol, which the page confirms", async () => {
    const app = await startApp();
    try {
      const pid = app.pid();
      process.kill(pid, "SIGTERM");
      // The program ends only after the page answered the announced close with close_ready.
      await app.driver.wait(async () => !existsSync(`/proc/${pid}`), 20_000);
    } finally {
      await app.stop();
    }
  });

  it.each([
    ["SIGTERM", (program: ChildProcess) => program.kill("SIGTERM")],
    ["Close window", () => pressNativeKeys("ctrl+w")],
  ])("exits with 0 after %s once the page has stored its work", async (_how, close) => {
    const dataHome = join(mkdtempSync(join(tmpdir(), "tellora-exit-")), "data");
    const program = spawnProgram({ dataHome });
    const ended = programEnd(program);
    await workspaceStored(dataHome);
    await programWindow(ended);
    close(program);
    expect((await ended).code).toBe(0);
  });

  // A close must not wait for a page that can no longer answer (the watchdog would give the
  // controls back to no one, and the program would never end).
  it.each([
    ["SIGTERM", (program: ChildProcess) => program.kill("SIGTERM")],
    ["Close window", () => pressNativeKeys("ctrl+w")],
  ])("exits with 0 after %s once the page's process has ended", async (_how, close) => {
    const dataHome = join(mkdtempSync(join(tmpdir(), "tellora-exit-")), "data");
    const program = spawnProgram({ dataHome, captureErrors: true });
    const ended = programEnd(program);
    let said = "";
    program.stderr!.on("data", (text: string) => (said += text));
    await workspaceStored(dataHome);
    process.kill(webProcessOf(program.pid!), "SIGKILL");
    // A key pressed before the window knows would still go to the page, and be lost.
    for (let attempt = 0; attempt < 200 && !said.includes("has ended"); attempt++) {
      await new Promise((done) => setTimeout(done, 50));
    }
    close(program);
    const { code, errors } = await ended;
    expect(code).toBe(0);
    expect(errors).toContain("the page of window main has ended: crashed or killed");
  });

  it("exits with 0 when its whole process group gets SIGTERM, as at the session's end", async () => {
    const dataHome = join(mkdtempSync(join(tmpdir(), "tellora-exit-")), "data");
    const program = spawnProgram({ dataHome, detached: true });
    const ended = programEnd(program);
    await workspaceStored(dataHome);
    process.kill(-program.pid!, "SIGTERM");
    expect((await ended).code).toBe(0);
  });
});

async function workspaceStored(dataHome: string): Promise<void> {
  const stored = join(dataHome, IDENTIFIER, "workspace.json");
  for (let attempt = 0; attempt < 300 && !existsSync(stored); attempt++) {
    await new Promise((done) => setTimeout(done, 100));
  }
}
