/**
 * The help and reference panels in the running program against the fake help service and
 * wikis: questions with their cancel, lookups with their cards and pages, hostile replies,
 * the request gate through `window.tellora`, and a close with requests held.
 */
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { By, Key } from "selenium-webdriver";
import { selectEditorTab, startApp, type RunningApp } from "./harness/app";
import {
  chatReply,
  click,
  editorText,
  eventually,
  fill,
  openSettings,
  randomSecret,
  saveNewConnection,
  textOf,
  typeDocument,
} from "./harness/ai-ui";
import { startFakeServices, type FakeServices } from "./harness/fake-services";
import { requestMainWindowClose, screenshotDisplay } from "./harness/page";
import { dataHomeWithRecordingBrowser } from "./harness/recording-browser";
import { openReferenceOn, shown } from "./harness/reference-ui";
import {
  HELP_HOST,
  WIKIPEDIA,
  WIKTIONARY,
  HOSTS,
  ASK,
  API,
  JSON_TYPE,
  TEXT,
  ANSWERED,
  CANCELLED,
  SCREENSHOTS,
  header,
  hostOf,
  hits,
  helpAnswer,
  holdQuestion,
  messages,
  cardTitles,
  bridgeCall,
  startCall,
  lookup,
} from "./harness/help-ui";

describe("help and reference panels", () => {
  let fake: FakeServices;
  let app: RunningApp;
  let browser: ReturnType<typeof dataHomeWithRecordingBrowser>;

  beforeAll(async () => {
    fake = await startFakeServices(HOSTS);
    browser = dataHomeWithRecordingBrowser();
    app = await startApp({ dataHome: browser.dataHome, env: fake.programEnv, captureErrors: true });
    await typeDocument(app.driver, TEXT);
  });

  afterAll(async () => {
    await app?.stop();
    fake?.stop();
  });

  it("shows the guides and answers a question sent with its headers only", async () => {
    const { driver } = app;
    await click(driver, "help-toggle");
    await eventually(() => shown(driver, "help-panel"), true);
    expect((await messages(driver)).map(([kind]) => kind)).toEqual(["assistant"]);
    const guides = await driver.findElements(By.css("#help-guides button"));
    expect(guides).toHaveLength(4);
    await guides[1]!.click();
    expect((await messages(driver)).map(([kind]) => kind)).toEqual(["assistant", "user", "guide"]);
    expect(await textOf(driver, "help-status")).toBe("Tellora kısa rehberi · Çevrimdışı");

    await fake.script(
      "POST",
      ASK,
      [
        {
          status: 200,
          headers: [JSON_TYPE],
          body: helpAnswer("  Kredo bir kullanım birimidir.  "),
        },
        { status: 200, headers: [JSON_TYPE], body: helpAnswer("metin", "fallback") },
      ],
      HELP_HOST,
    );
    await fill(driver, "help-question", "  Kredo nedir?  ");
    await click(driver, "help-send");
    await eventually(() => textOf(driver, "help-status"), ANSWERED);
    expect((await messages(driver)).slice(-2)).toEqual([
      ["user", "Kredo nedir?"],
      ["assistant", "Kredo bir kullanım birimidir."],
    ]);
    const [sent] = (await fake.requests()).filter((r) => r.path === ASK);
    expect(sent!.body).toBe('{"question":"Kredo nedir?"}');
    expect(hostOf(sent!)).toBe(HELP_HOST);
    expect(header(sent!, "accept")).toEqual(["application/json"]);
    expect(header(sent!, "cache-control")).toEqual(["no-store"]);
    expect(header(sent!, "content-type")).toEqual(["application/json"]);
    expect(header(sent!, "user-agent")).toEqual(["Tellora/0.6.9 (https://corvellan.example/)"]);
    expect(header(sent!, "authorization")).toEqual([]);
    expect(header(sent!, "cookie")).toEqual([]);

    await fill(driver, "help-question", "Yine?");
    await click(driver, "help-send");
    await eventually(
      () => textOf(driver, "help-status"),
      "Kısa rehberleri kullanmaya devam edebilirsin.",
    );
    expect((await messages(driver)).at(-1)).toEqual([
      "notice",
      "Yardım servisi şu an yanıt veremiyor. Biraz sonra tekrar deneyebilir veya destek@corvellan.example adresine yazabilirsin.",
    ]);
    screenshotDisplay(join(SCREENSHOTS, "tellora-help-panel.png"));
  });

  it("cancels a held question, drops its connection and ignores its answer", async () => {
    const { driver } = app;
    await holdQuestion(fake);
    const dropped = await fake.dropped();
    const before = (await messages(driver)).length;
    await fill(driver, "help-question", "Bekleyen soru");
    await click(driver, "help-send");
    await eventually(() => fake.held(), 1);
    await click(driver, "help-cancel");
    expect(await textOf(driver, "help-status")).toBe(CANCELLED);
    await eventually(async () => (await fake.dropped()) > dropped, true);
    await fake.release();
    await new Promise((done) => setTimeout(done, 500));
    expect(await messages(driver)).toHaveLength(before + 1);
    expect(await textOf(driver, "help-status")).toBe(CANCELLED);

    await click(driver, "help-close");
    expect(await shown(driver, "help-panel")).toBe(false);
    await click(driver, "help-toggle");
    await driver.findElement(By.id("help-question")).sendKeys(Key.ESCAPE);
    await eventually(() => shown(driver, "help-panel"), false);
    expect(await editorText(driver)).toBe(`${TEXT}\n`);
  });

  it("looks a chosen phrase up in the encyclopedia and the dictionary and opens its pages", async () => {
    const { driver } = app;
    await openReferenceOn(driver, 0, "Ankara Üniversitesi".length);
    expect(
      await driver.executeScript("return document.getElementById('reference-query').value"),
    ).toBe("Ankara Üniversitesi");
    await fake.script(
      "GET",
      API,
      [
        {
          status: 200,
          headers: [JSON_TYPE],
          body: hits("Ankara Üniversitesi", "Ankara", "Üniversite"),
        },
      ],
      WIKIPEDIA,
    );
    await lookup(driver, "encyclopedia", "Vikipedi · 3 karşılık · Arama özetleri");
    const search = (await fake.requests()).filter((r) => r.path === API).at(-1)!;
    expect(hostOf(search)).toBe(WIKIPEDIA);
    expect(search.method).toBe("GET");
    expect(search.query.replace(/^\?/, "")).toBe(
      "action=query&list=search&format=json&formatversion=2&srnamespace=0&srprop=snippet&srlimit=5&srsearch=Ankara+%C3%9Cniversitesi",
    );
    expect(await cardTitles(driver)).toEqual(["Ankara Üniversitesi", "Ankara", "Üniversite"]);
    screenshotDisplay(join(SCREENSHOTS, "tellora-reference-panel.png"));

    await driver.findElement(By.css("#reference-results details summary")).click();
    await driver.findElement(By.css("#reference-results details button")).click();
    await eventually(
      () => browser.opened().includes("https://tr.wikipedia.org/wiki/Ankara_%C3%9Cniversitesi"),
      true,
    );
    await click(driver, "reference-license");
    await eventually(
      () => browser.opened().includes("https://creativecommons.org/licenses/by-sa/4.0/"),
      true,
    );

    await fake.script(
      "GET",
      API,
      [{ status: 200, headers: [JSON_TYPE], body: hits("kitap") }],
      WIKTIONARY,
    );
    await lookup(driver, "dictionary", "Vikisözlük · 1 karşılık · Arama özetleri");
    expect(hostOf((await fake.requests()).filter((r) => r.path === API).at(-1)!)).toBe(WIKTIONARY);

    await fill(driver, "reference-query", "Ollama");
    await lookup(driver, "help", "Tellora yardımı · 2 ilgili rehber · Çevrimdışı");
    expect(await cardTitles(driver)).toEqual([
      "Kipset nasıl seçilir?",
      "Yerel model nasıl bağlanır?",
    ]);
  });

  it("drops a held lookup when the query is typed into", async () => {
    const { driver } = app;
    await fill(driver, "reference-query", "kitap");
    await fake.script(
      "GET",
      API,
      [{ status: 200, headers: [JSON_TYPE], body: hits("kitap"), hold: true }],
      WIKIPEDIA,
    );
    const dropped = await fake.dropped();
    await click(driver, "reference-encyclopedia");
    await eventually(() => fake.held(), 1);
    await driver.findElement(By.id("reference-query")).sendKeys("lar");
    expect(await textOf(driver, "reference-status")).toBe("Bir kaynak seç.");
    await eventually(async () => (await fake.dropped()) > dropped, true);
    await fake.release();
    await new Promise((done) => setTimeout(done, 500));
    expect(await cardTitles(driver)).toEqual([]);
    expect(await textOf(driver, "reference-status")).toBe("Bir kaynak seç.");
  });

  it("translates a term through a custom connection and leaves the document alone", async () => {
    const { driver } = app;
    if (await shown(driver, "reference-panel")) await click(driver, "reference-close");
    const base = `http://127.0.0.1:${fake.httpPort}/v1`;
    await fake.script("GET", "/v1/models", [
      { status: 200, body: JSON.stringify({ data: [{ id: "m-alpha" }] }), repeat: true },
    ]);
    await fake.script("POST", "/v1/chat/completions", [
      { status: 200, body: chatReply("book", "m-alpha") },
    ]);
    await saveNewConnection(driver, {
      provider: "custom",
      name: "Yerel",
      baseUrl: base,
      key: randomSecret(),
    });
    await openReferenceOn(driver, TEXT.length - "kitap".length, "kitap".length);
    await click(driver, "reference-translation");
    await click(driver, "reference-translate");
    await eventually(
      () => textOf(driver, "reference-status"),
      "Türkçe → İngilizce · Sonuç belgeye eklenmedi.",
    );
    expect(
      await driver.executeScript(
        "return document.querySelector('#reference-results .reference-translation-card p').textContent",
      ),
    ).toBe("book");
    expect(await editorText(driver)).toBe(`${TEXT}\n`);
  });

  it.each([
    ["a 503", { status: 503, body: "" }, "Kaynak hizmeti şu anda kullanılamıyor (HTTP 503)."],
    [
      "a 429",
      { status: 429, body: "" },
      "Kaynak arama sınırına ulaşıldı. Biraz bekleyip tekrar deneyin.",
    ],
    [
      "a 302",
      {
        status: 302,
        headers: [["location", `https://${HELP_HOST}/elsewhere`]] as [string, string][],
        body: "",
      },
      "Kaynak hizmeti şu anda kullanılamıyor (HTTP 302).",
    ],
    [
      "text/html",
      {
        status: 200,
        headers: [["content-type", "text/html"]] as [string, string][],
        body: hits("a"),
      },
      "Kaynak hizmetinden geçerli bir yanıt alınamadı.",
    ],
    [
      "65,537 declared bytes",
      {
        status: 200,
        headers: [JSON_TYPE],
        body: `${hits("a")}${" ".repeat(65_537 - hits("a").length)}`,
      },
      "Kaynak hizmetinden geçerli bir yanıt alınamadı.",
    ],
    [
      "65,537 chunked bytes",
      {
        status: 200,
        headers: [JSON_TYPE],
        chunked: true,
        body: `${hits("a")}${" ".repeat(65_537 - hits("a").length)}`,
      },
      "Kaynak hizmetinden geçerli bir yanıt alınamadı.",
    ],
    [
      "depth 129",
      { status: 200, headers: [JSON_TYPE], body: `${"[".repeat(129)}${"]".repeat(129)}` },
      "Kaynak hizmetinden geçerli bir yanıt alınamadı.",
    ],
    [
      "an error object",
      { status: 200, headers: [JSON_TYPE], body: '{"error":{}}' },
      "Kaynak araması şu anda tamamlanamıyor. Daha sonra tekrar deneyin.",
    ],
    [
      "a title ..",
      { status: 200, headers: [JSON_TYPE], body: hits("..") },
      "Vikipedi içinde karşılık bulunamadı. İfadeyi kısaltmayı deneyebilirsin.",
    ],
    [
      "seven hits",
      { status: 200, headers: [JSON_TYPE], body: hits("a1", "a2", "a3", "a4", "a5", "a6", "a7") },
      "Vikipedi · 5 karşılık · Arama özetleri",
    ],
  ])("ends a lookup answered with %s in its own text", async (_, reply, text) => {
    const { driver } = app;
    const stored = readFileSync(join(app.dataFolder, "workspace.json"), "utf8");
    if (!(await shown(driver, "reference-panel"))) await openReferenceOn(driver, 0, 6);
    await fill(driver, "reference-query", "kitap");
    await fake.script("GET", API, [reply], WIKIPEDIA);
    await lookup(driver, "encyclopedia", text);
    if (text.includes("5 karşılık")) expect(await cardTitles(driver)).toHaveLength(5);
    if (reply.status === 302) {
      expect((await fake.requests()).some((r) => r.path === "/elsewhere")).toBe(false);
    }
    expect(readFileSync(join(app.dataFolder, "workspace.json"), "utf8")).toBe(stored);
  });

  it("shows a hostile snippet as cleaned text", async () => {
    const { driver } = app;
    const snippet =
      "<script>alert(1)</script><b>güzel</b> &lt;img src=x onerror=alert(1)&gt; \u202eters";
    const body = JSON.stringify({ query: { search: [{ ns: 0, title: "<i>kitap</i>", snippet }] } });
    await fake.script("GET", API, [{ status: 200, headers: [JSON_TYPE], body }], WIKIPEDIA);
    await lookup(driver, "encyclopedia", "Vikipedi · 1 karşılık · Arama özetleri");
    const card = await driver.executeScript<[string, string, number]>(
      `const card = document.querySelector("#reference-results details");
       return [card.querySelector("summary").textContent, card.querySelector("p").textContent,
               card.querySelectorAll("script, img, b, i").length];`,
    );
    expect(card).toEqual(["<i>kitap</i>", "güzel <img src=x onerror=alert(1)> ters", 0]);
  });

  it("ends a question answered with 503 in its own text", async () => {
    const { driver } = app;
    await fake.script("POST", ASK, [{ status: 503, body: "" }], HELP_HOST);
    await click(driver, "help-toggle");
    await fill(driver, "help-question", "Soru");
    await click(driver, "help-send");
    await eventually(
      () => textOf(driver, "help-status"),
      "Kısa rehberleri çevrimdışı kullanabilirsin.",
    );
    expect((await messages(driver)).at(-1)).toEqual([
      "notice",
      "Yardım hizmeti şu anda kullanılamıyor (HTTP 503). Daha sonra tekrar deneyin.",
    ]);
    await click(driver, "help-close");
  });

  it("gives up a lookup held for 12 seconds", async () => {
    const { driver } = app;
    await openReferenceOn(driver, 0, 6);
    await fake.script(
      "GET",
      API,
      [{ status: 200, headers: [JSON_TYPE], body: hits("a"), hold: true }],
      WIKIPEDIA,
    );
    await click(driver, "reference-encyclopedia");
    await eventually(
      () => textOf(driver, "reference-status"),
      "Kaynak araması zamanında tamamlanmadı. Daha sonra tekrar deneyin.",
      60_000,
    );
    await fake.release();
  });

  it("honours an early cancel, the gate's limits and titles with ^ through window.tellora", async () => {
    const { driver } = app;
    const asked = (await fake.requests()).filter((r) => r.path === ASK).length;
    expect(await bridgeCall(driver, "cancelHelp", "a")).toEqual({ ok: true, value: null });
    expect(await bridgeCall(driver, "askHelp", { requestId: "a", question: "soru" })).toEqual({
      ok: false,
      error: CANCELLED,
    });
    expect((await fake.requests()).filter((r) => r.path === ASK)).toHaveLength(asked);

    await fake.script(
      "POST",
      ASK,
      [{ status: 200, headers: [JSON_TYPE], body: helpAnswer("x"), hold: true }],
      HELP_HOST,
    );
    await fake.script(
      "GET",
      API,
      Array(3).fill({ status: 200, headers: [JSON_TYPE], body: hits("a"), hold: true }),
      WIKIPEDIA,
    );
    startCall(driver, "askHelp", { requestId: "q1", question: "soru" });
    for (const id of ["l1", "l2", "l3"]) {
      startCall(driver, "lookupReference", {
        requestId: id,
        kind: "encyclopedia",
        query: "a",
      });
    }
    await eventually(() => fake.held(), 4);
    expect(
      await bridgeCall(driver, "lookupReference", {
        requestId: "l4",
        kind: "dictionary",
        query: "a",
      }),
    ).toEqual({ ok: false, error: "Devam eden kaynak aramasını bekle veya iptal et." });
    for (const id of ["l1", "l2", "l3"]) await bridgeCall(driver, "cancelReference", id);
    await bridgeCall(driver, "cancelHelp", "q1");
    await fake.release();

    expect(
      await bridgeCall(driver, "openReference", { kind: "encyclopedia", title: "a^b" }),
    ).toEqual({
      ok: true,
      value: true,
    });
    await eventually(() => browser.opened().includes("https://tr.wikipedia.org/wiki/a%5Eb"), true);
  });

  it("sends no session with a question when signed in", async () => {
    const { driver } = app;
    const token = `tellora_${randomSecret(43)}`;
    const approval = JSON.stringify({
      status: "approved",
      access_token: token,
      email: "ayse@example.com",
      expires_in: 3600,
    });
    await fake.script("POST", "/api/auth/tellora/login", [{ status: 200, body: approval }]);
    if (await shown(driver, "help-panel")) await click(driver, "help-close");
    if (await shown(driver, "reference-panel")) await click(driver, "reference-close");
    await openSettings(driver);
    await fill(driver, "corvellan-email", "ayse@example.com");
    await fill(driver, "corvellan-password", randomSecret());
    await driver.executeScript(
      "document.getElementById('corvellan-password-form').requestSubmit()",
    );
    await eventually(
      () => driver.executeScript("return document.getElementById('settings-dialog').open"),
      false,
    );
    // A sign-in opens the news section.
    await selectEditorTab(driver);
    await fake.script(
      "POST",
      ASK,
      [{ status: 200, headers: [JSON_TYPE], body: helpAnswer("Hesapla da yanıt.") }],
      HELP_HOST,
    );
    await click(driver, "help-toggle");
    await fill(driver, "help-question", "Hesabım?");
    await click(driver, "help-send");
    await eventually(() => textOf(driver, "help-status"), ANSWERED);
    const sent = (await fake.requests()).filter((r) => r.path === ASK).at(-1)!;
    expect(sent.body).toBe('{"question":"Hesabım?"}');
    expect(header(sent, "authorization")).toEqual([]);
    expect(header(sent, "cookie")).toEqual([]);
    expect(JSON.stringify(sent.headers)).not.toContain(token);
  });
});

describe("closing with help requests held", () => {
  it("exits 0, stores the workspace and drops both requests", async () => {
    const fake = await startFakeServices(HOSTS);
    const app = await startApp({ env: fake.programEnv, captureErrors: true, recordOutput: true });
    try {
      const { driver } = app;
      await typeDocument(driver, "Kapanış metni");
      await fake.script(
        "POST",
        ASK,
        [{ status: 200, headers: [JSON_TYPE], body: helpAnswer("x"), hold: true }],
        HELP_HOST,
      );
      await fake.script(
        "GET",
        API,
        [{ status: 200, headers: [JSON_TYPE], body: hits("a"), hold: true }],
        WIKIPEDIA,
      );
      startCall(driver, "askHelp", { requestId: "q", question: "soru" });
      startCall(driver, "lookupReference", {
        requestId: "l",
        kind: "encyclopedia",
        query: "a",
      });
      await eventually(() => fake.held(), 2);
      await requestMainWindowClose(driver);
      await eventually(() => app.exitStatus(), 0, 60_000);
      await eventually(async () => (await fake.dropped()) >= 2, true);
      const stored = JSON.parse(readFileSync(join(app.dataFolder, "workspace.json"), "utf8")) as {
        documents: Array<{ delta: { ops: Array<{ insert: string }> } }>;
      };
      expect(stored.documents[0]!.delta.ops.map((op) => op.insert).join("")).toBe(
        "Kapanış metni\n",
      );
    } finally {
      await app.stop();
      fake.stop();
    }
  });
});
