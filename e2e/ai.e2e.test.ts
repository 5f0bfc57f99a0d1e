/**
 * AI requests through the page's own controls against the fake provider: a custom
 * connection with its key, its filtered catalogue, insertions and a proofreading, cancels,
 * failing replies, a connection saved mid-flight, and a close while a reply is held.
 */
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { By, Key } from "selenium-webdriver";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { ROOT, startApp, type RunningApp } from "./harness/app";
import {
  addConnection,
  caretAt,
  chatReply,
  choose,
  click,
  closeSettings,
  CONNECTION_SAVED,
  editConnection,
  editorText,
  eventually,
  feedback,
  fill,
  generate,
  leakedSecrets,
  openAIPanel,
  selectText,
  openSettings,
  randomSecret,
  secretLookup,
  textOf,
  typeDocument,
} from "./harness/ai-ui";
import { startFakeServices, type FakeServices } from "./harness/fake-services";
import { invokeFromPage, pressNativeKeys, requestMainWindowClose } from "./harness/page";

const KEY = randomSecret();
const SAVED = CONNECTION_SAVED;
const CANCELED = "İstek iptal edildi. API’ye ulaşmış kullanım ücretlendirilebilir.";
const CHANGED =
  "Belge veya katkı bu istek sırasında değişti. Yanıt uygulanmadı; güncel metinle yeniden deneyebilirsin.";
const UNCHANGED = "Model bu bölümde yazım değişikliği önermedi. Metin değiştirilmedi.";
const LEGEND = `return document.getElementById("document-source-legend").textContent`;
const HIGHLIGHTED = `return [...CSS.highlights.values()].flatMap((h) => [...h].map((r) => r.toString())).sort()`;

/** A catalogue with excluded families, a deprecated and an unavailable model and a repeat. */
const MODELS = JSON.stringify({
  data: [
    { id: "m-alpha", name: "Alfa eski" },
    { id: "text-embedding-3-small" },
    { id: "m-beta" },
    { id: "whisper-1" },
    // A repeated id replaces the earlier entry in its place.
    { id: "m-alpha", name: "Alfa" },
    { id: "m-old", deprecated: true },
    { id: "m-off", available: false },
  ],
});

/** Writes a PNG of the page, to be looked at, under e2e/artifacts. */
async function screenshot(app: RunningApp, name: string): Promise<void> {
  const folder = join(ROOT, "e2e/artifacts");
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, name), await app.driver.takeScreenshot(), "base64");
}

/** The workspace's active document as stored. */
function storedDocument(app: RunningApp): {
  delta: { ops: Array<{ insert: string; attributes?: Record<string, unknown> }> };
  attribution: {
    contributions: Array<{ model: string; provider: string; text: string; request: any }>;
  };
} {
  const workspace = JSON.parse(readFileSync(join(app.dataFolder, "workspace.json"), "utf8"));
  return workspace.documents.find((entry: { id: string }) => entry.id === workspace.activeId);
}

function storedText(app: RunningApp): string {
  return storedDocument(app)
    .delta.ops.map((op) => op.insert)
    .join("");
}

/** The user part of the chat request `index` (0 = first) the fake received. */
async function userPrompt(fake: FakeServices, index: number): Promise<string> {
  const chats = (await fake.requests()).filter((r) => r.path === "/v1/chat/completions");
  const body = JSON.parse(chats[index]!.body);
  return body.messages.find((m: { role: string }) => m.role === "user").content;
}

describe("AI requests from the panel with a custom connection", () => {
  let fake: FakeServices;
  let app: RunningApp;
  let dataHome: string;
  let base: string;
  let credentialRef: string;
  const errors: string[] = [];
  const scriptCatalogue = () =>
    fake.script("GET", "/v1/models", [{ status: 200, body: MODELS, repeat: true }]);

  beforeAll(async () => {
    fake = await startFakeServices([]);
    app = await startApp({ env: fake.programEnv, captureErrors: true, recordOutput: true });
    dataHome = app.dataHome;
    base = `http://127.0.0.1:${fake.httpPort}/v1`;
    await scriptCatalogue();
  });

  // A case that ends early leaves its replies queued and its requests held; a later case
  // would get them. Each case starts with the catalogue alone scripted and no records.
  afterEach(async () => {
    await fake.reset();
    await scriptCatalogue();
  });

  afterAll(async () => {
    await app?.stop();
    fake?.stop();
  });

  it("stores a typed key only in the Secret Service and keeps it through a rename", async () => {
    const { driver } = app;
    await openSettings(driver);
    const keyAfterSubmit = await addConnection(driver, {
      provider: "custom",
      name: "Deneme sunucusu",
      baseUrl: `${base}/`,
      key: KEY,
    });
    expect(keyAfterSubmit).toBe("");
    await eventually(() => textOf(driver, "settings-feedback"), SAVED);
    const settings = JSON.parse(readFileSync(join(app.dataFolder, "settings.json"), "utf8"));
    expect(settings.connections).toEqual([
      {
        id: expect.any(String),
        name: "Deneme sunucusu",
        provider: "custom",
        baseUrl: base,
        credentialRef: expect.stringMatching(/^cred-[0-9a-f]{32}$/),
      },
    ]);
    credentialRef = settings.connections[0].credentialRef;
    expect(secretLookup(credentialRef)).toBe(KEY);

    await editConnection(driver, "Deneme sunucusu");
    await fill(driver, "connection-name", "Deneme");
    await click(driver, "connection-submit");
    await eventually(() => textOf(driver, "settings-feedback"), SAVED);
    const renamed = JSON.parse(readFileSync(join(app.dataFolder, "settings.json"), "utf8"));
    expect(renamed.connections[0]).toMatchObject({ name: "Deneme", credentialRef });
    expect(secretLookup(credentialRef)).toBe(KEY);
    await closeSettings(driver);
  });

  it("lists the filtered catalogue, asking with the key as bearer", async () => {
    const { driver } = app;
    await openAIPanel(driver);
    await eventually(() => textOf(driver, "ai-catalog-status"), "Katalogda 2 uygun model");
    await choose(driver, "ai-mode", "direct");
    const options = await driver.executeScript(
      `return [...document.querySelectorAll("#ai-model option")].map((o) => [o.textContent, o.disabled]);`,
    );
    expect(options).toEqual([
      ["Alfa · m-alpha", false],
      ["m-beta · m-beta", false],
      ["m-old · m-old · Kullanılamıyor", true],
      ["m-off · m-off · Kullanılamıyor", true],
    ]);
    await screenshot(app, "ai-panel-catalogue.png");
    const [list] = (await fake.requests()).filter((r) => r.path === "/v1/models");
    expect(list!.headers).toContainEqual(["authorization", `Bearer ${KEY}`]);
  });

  it("inserts at the caret with one space each side and credits each model", async () => {
    const { driver } = app;
    await typeDocument(driver, "Birinci ikinci");
    await fake.script("POST", "/v1/chat/completions", [
      { status: 200, body: chatReply("alfa sözü", "m-alpha") },
      { status: 200, body: chatReply("beta sözü", "m-beta") },
    ]);
    await choose(driver, "ai-operation", "rewrite");
    await choose(driver, "ai-model", "m-alpha");
    await caretAt(driver, 7);
    await generate(driver);
    expect(await feedback(driver)).toEqual([
      "AI metni imleç konumuna eklendi. Kullanılan model: Alfa.",
      "false",
    ]);
    expect(await editorText(driver)).toBe("Birinci alfa sözü ikinci\n");

    await choose(driver, "ai-model", "m-beta");
    await caretAt(driver, "Birinci alfa sözü ikinci".length);
    await generate(driver);
    expect(await feedback(driver)).toEqual([
      "AI metni imleç konumuna eklendi. Kullanılan model: m-beta.",
      "false",
    ]);
    expect(await editorText(driver)).toBe("Birinci alfa sözü ikinci beta sözü\n");
    // Each contribution covers the separator it brought. The attribution is drawn on the next
    // frame after the text, highlights and legend together.
    await eventually(() => driver.executeScript(HIGHLIGHTED), [" alfa sözü", " beta sözü"]);
    const legend = await driver.executeScript<string>(LEGEND);
    expect(legend).toContain("Alfa");
    expect(legend).toContain("m-beta");
    // The prompts carried the document, the key only its header.
    expect(await userPrompt(fake, 0)).toContain("Birinci ikinci");
    const chats = (await fake.requests()).filter((r) => r.path === "/v1/chat/completions");
    for (const chat of chats) expect(chat.body.includes(KEY)).toBe(false);

    await eventually(() => {
      try {
        return storedDocument(app).attribution.contributions.map((c) => [
          c.text,
          c.model,
          c.provider,
          c.request.modelId,
        ]);
      } catch {
        return null;
      }
    }, [
      [" alfa sözü", "m-alpha", "custom", "m-alpha"],
      [" beta sözü", "m-beta", "custom", "m-beta"],
    ]);
    const [first, second] = storedDocument(app).attribution.contributions;
    expect(first!.request.requestId).not.toBe(second!.request.requestId);
  });

  it("proofreads part of a bold word as the whole word, in one undo step", async () => {
    const { driver } = app;
    const editor = await driver.findElement(By.css("#editor .ql-editor"));
    const first = "Birinci alfa sözü ikinci beta sözü";
    await caretAt(driver, first.length);
    await editor.sendKeys(Key.ENTER, "Kalın kelme var");
    const before = `${first}\nKalın kelme var\n`;
    await eventually(() => editorText(driver), before);
    await selectText(driver, before.indexOf("kelme"), 5);
    pressNativeKeys("ctrl+b");
    await fake.script("POST", "/v1/chat/completions", [
      { status: 200, body: chatReply("kelime", "m-beta") },
      { status: 200, body: chatReply("kelme", "m-beta") },
    ]);
    await choose(driver, "ai-operation", "proofread");
    const bold = `return [...document.querySelectorAll("#editor .ql-editor strong")].map((e) => e.textContent)`;
    await eventually(() => driver.executeScript(bold), ["kelme"]);
    await selectText(driver, before.indexOf("kelme") + 1, 3);
    await generate(driver);
    expect((await feedback(driver))[0]).toBe(
      "Yazım kontrolü tamamlandı. Kullanılan model: m-beta.",
    );
    expect(await userPrompt(fake, 0)).toMatch(/Düzenlenecek metin:\nkelme$/);
    expect(await editorText(driver)).toBe(before.replace("kelme", "kelime"));
    expect(await driver.executeScript(bold)).toEqual(["kelime"]);

    pressNativeKeys("ctrl+z");
    await eventually(() => editorText(driver), before);
    expect(await driver.executeScript(bold)).toEqual(["kelme"]);

    await selectText(driver, before.indexOf("kelme") + 1, 3);
    await generate(driver);
    expect(await feedback(driver)).toEqual([`${UNCHANGED} Kullanılan model: m-beta.`, "false"]);
    expect(await editorText(driver)).toBe(before);
  });

  it("cancels early, and while the fake holds the reply, and drops an answer to old text", async () => {
    const { driver } = app;
    const before = await editorText(driver);

    // Cancelled before it was sent: nothing reaches the provider.
    const connectionId = JSON.parse(readFileSync(join(app.dataFolder, "settings.json"), "utf8"))
      .connections[0].id;
    const sentBefore = (await fake.requests()).length;
    const requestId = "e2e-early-cancel";
    expect(await invokeFromPage(driver, "cancel_ai", { requestId })).toMatchObject({ ok: true });
    const early = await invokeFromPage(driver, "generate", {
      request: {
        requestId,
        connectionId,
        mode: "direct",
        modelId: "m-alpha",
        operation: "rewrite",
        instruction: "",
        text: "Birinci",
        textLanguage: "auto",
      },
    });
    expect(JSON.stringify(early)).toContain("AI isteği iptal edildi. Üretim başlatılmadı.");
    expect((await fake.requests()).length).toBe(sentBefore);

    await fake.script("POST", "/v1/chat/completions", [
      { status: 200, hold: true, body: chatReply("geç yanıt", "m-alpha") },
      { status: 200, hold: true, body: chatReply("eski metne yanıt", "m-alpha") },
    ]);
    await choose(driver, "ai-operation", "rewrite");
    await choose(driver, "ai-model", "m-alpha");
    await caretAt(driver, 7);
    await click(driver, "ai-generate");
    await eventually(() => fake.held(), 1);
    const droppedBefore = await fake.dropped();
    await click(driver, "ai-cancel");
    expect(await feedback(driver)).toEqual([CANCELED, "false"]);
    await eventually(() => fake.dropped(), droppedBefore + 1);
    await fake.release();
    expect(await editorText(driver)).toBe(before);

    // The user types while the answer is on its way: it is not applied.
    await caretAt(driver, 7);
    await click(driver, "ai-generate");
    await eventually(() => fake.held(), 1);
    // Back in the editor at the same place: focusing it for the keys alone may put the caret
    // at its start.
    await caretAt(driver, 7);
    const editor = await driver.findElement(By.css("#editor .ql-editor"));
    await editor.sendKeys("!");
    await fake.release();
    await eventually(() => feedback(driver), [CHANGED, "true"]);
    expect(await editorText(driver)).toBe(before.replace("Birinci", "Birinci!"));
    await editor.sendKeys(Key.BACK_SPACE);
    await eventually(() => editorText(driver), before);
  });

  it("shows the request's context and the native text for failing replies", async () => {
    const { driver } = app;
    const before = await editorText(driver);
    const cases: Array<[string, object, string]> = [
      [
        "401",
        { status: 401, body: "{}" },
        "API anahtarı kabul edilmedi. Profil ayarlarını kontrol edin.",
      ],
      [
        "500 of 20 kB",
        { status: 500, body: "x".repeat(20_000) },
        "API isteği tamamlanamadı (HTTP 500).",
      ],
      [
        "oversize",
        { status: 200, body: chatReply("y".repeat(1_000_000), "m-alpha") },
        "API yanıtı boyut sınırını aşıyor.",
      ],
      [
        "key quoted",
        { status: 200, body: chatReply(`Anahtarın: ${KEY}`, "m-alpha") },
        "API yanıtı güvenli biçimde gösterilemedi. Anahtarın açığa çıkmasını önlemek için yanıt reddedildi.",
      ],
    ];
    await choose(driver, "ai-model", "m-alpha");
    for (const [name, reply, message] of cases) {
      await fake.script("POST", "/v1/chat/completions", [reply]);
      await caretAt(driver, 7);
      await generate(driver);
      const [text, isError] = await feedback(driver);
      expect([name, isError, text]).toEqual([
        name,
        "true",
        expect.stringMatching(
          /^Diğer \(OpenAI uyumlu\) \/ .+\. Seçilen model: Alfa \(m-alpha\)\. /,
        ),
      ]);
      expect([name, text.endsWith(` ${message}`)]).toEqual([name, true]);
      expect(await editorText(driver)).toBe(before);
    }
  });

  it("cancels a held request when the connection is saved and reloads the models", async () => {
    const { driver } = app;
    const before = await editorText(driver);
    await fake.script("POST", "/v1/chat/completions", [
      { status: 200, hold: true, body: chatReply("hiç gelmemeli", "m-alpha") },
    ]);
    await caretAt(driver, 7);
    await click(driver, "ai-generate");
    await eventually(() => fake.held(), 1);
    const lists = async () => (await fake.requests()).filter((r) => r.path === "/v1/models").length;
    const listsBefore = await lists();
    const droppedBefore = await fake.dropped();

    await openSettings(driver);
    await editConnection(driver, "Deneme");
    await fill(driver, "connection-name", "Deneme 2");
    await click(driver, "connection-submit");
    await eventually(() => textOf(driver, "settings-feedback"), SAVED);
    await closeSettings(driver);
    await eventually(() => fake.dropped(), droppedBefore + 1);
    await eventually(() => textOf(driver, "ai-catalog-status"), "Katalogda 2 uygun model");
    expect(await lists()).toBe(listsBefore + 1);
    expect(await driver.executeScript("return document.getElementById('ai-cancel').hidden")).toBe(
      true,
    );
    await fake.release();
    expect(await editorText(driver)).toBe(before);
  });

  it("ends with exit code 0 when the window closes while a reply is held, storing the text", async () => {
    const { driver } = app;
    const before = await editorText(driver);
    await fake.script("POST", "/v1/chat/completions", [
      { status: 200, hold: true, body: chatReply("kapanışta gelen", "m-alpha") },
    ]);
    await caretAt(driver, 7);
    await click(driver, "ai-generate");
    await eventually(() => fake.held(), 1);
    await requestMainWindowClose(driver);
    await eventually(() => app.exitStatus(), 0, 60_000);
    await fake.release();
    expect(`${storedText(app)}`).toBe(before);
    // The wrapper keeps the program's own output; the driver's error stream has the rest.
    errors.push(app.errors(), app.output());
  });

  it("shows the stored text, highlights and legend after a restart; undo takes back an insertion", async () => {
    await app.stop();
    app = await startApp({ dataHome, env: fake.programEnv, captureErrors: true });
    const { driver } = app;
    const before = "Birinci alfa sözü ikinci beta sözü\nKalın kelme var\n";
    await eventually(() => editorText(driver), before);
    await eventually(() => driver.executeScript(HIGHLIGHTED), [" alfa sözü", " beta sözü"]);
    const legend = await driver.executeScript<string>(LEGEND);
    expect(legend).toContain("Alfa");
    expect(legend).toContain("m-beta");

    await fake.script("POST", "/v1/chat/completions", [
      { status: 200, body: chatReply("üçüncü söz", "m-alpha") },
    ]);
    await openAIPanel(driver);
    await eventually(() => textOf(driver, "ai-catalog-status"), "Katalogda 2 uygun model");
    await choose(driver, "ai-operation", "rewrite");
    await choose(driver, "ai-mode", "direct");
    await choose(driver, "ai-model", "m-alpha");
    await caretAt(driver, 7);
    await generate(driver);
    expect(await editorText(driver)).toBe(before.replace("Birinci", "Birinci üçüncü söz"));
    expect((await feedback(driver))[0]).toMatch(/^AI metni imleç konumuna eklendi\. /);
    pressNativeKeys("ctrl+z");
    await eventually(() => editorText(driver), before);
    // The note of the insertion goes with it.
    await eventually(() => feedback(driver), ["", "false"]);
    await eventually(() => driver.executeScript(HIGHLIGHTED), [" alfa sözü", " beta sözü"]);
  });

  it("removes the key from the Secret Service once the removal is committed", async () => {
    const { driver } = app;
    await openSettings(driver);
    await screenshot(app, "settings-connection.png");
    await editConnection(driver, "Deneme 2");
    await screenshot(app, "settings-connection-form.png");
    await click(driver, "connection-delete");
    await eventually(() => textOf(driver, "settings-feedback"), "Bağlantı kaldırıldı.");
    await fill(driver, "profile-name", "Ayşe");
    await driver.findElement(By.css("#profile-form button[type=submit]")).click();
    await eventually(() => textOf(driver, "settings-feedback"), "Profilin kaydedildi.");
    expect(secretLookup(credentialRef)).toBeNull();
    await closeSettings(driver);
  });

  it("leaves the key in no file of the data home and nowhere in standard error", async () => {
    await app.stop();
    errors.push(app.errors());
    expect(leakedSecrets(dataHome, errors.join("\n"), [KEY])).toEqual([]);
  });
});
