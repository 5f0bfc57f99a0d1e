/**
 * A custom connection to a local runtime on localhost:11434 (the fake, in this network
 * namespace): the panel's runtime note, probes without the key, thinking switched off.
 */
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startApp, type RunningApp } from "./harness/app";
import {
  caretAt,
  chatReply,
  choose,
  editorText,
  eventually,
  generate,
  leakedSecrets,
  openAIPanel,
  randomSecret,
  saveNewConnection,
  textOf,
  typeDocument,
} from "./harness/ai-ui";
import { startFakeServices, type FakeServices } from "./harness/fake-services";

const KEY = randomSecret();
const RUNTIME_PORT = 11434;

describe("a local runtime on localhost:11434", () => {
  let fake: FakeServices;
  let app: RunningApp;

  beforeAll(async () => {
    if (process.env.TELLORA_NETNS !== "1") {
      throw new Error("run through ai-local-runtime.e2e.test.ts, in a network namespace");
    }
    // Fails, naming the port, when something here holds it already.
    fake = await startFakeServices([], { httpPort: RUNTIME_PORT });
    app = await startApp({ env: fake.programEnv, captureErrors: true });
  });

  afterAll(async () => {
    await app?.stop();
    fake?.stop();
  });

  it("notes the runtime's version and loaded context, and asks it not to think", async () => {
    const { driver } = app;
    await fake.script("GET", "/v1/models", [
      { status: 200, body: JSON.stringify({ data: [{ id: "llama3" }] }), repeat: true },
    ]);
    await fake.script("GET", "/api/version", [
      { status: 200, body: '{"version":"0.12.3"}', repeat: true },
    ]);
    await fake.script("GET", "/api/ps", [
      {
        status: 200,
        body: JSON.stringify({ models: [{ model: "llama3", context_length: 8192 }] }),
        repeat: true,
      },
    ]);
    await fake.script("POST", "/api/show", [
      { status: 200, body: JSON.stringify({ capabilities: ["completion", "thinking"] }) },
    ]);
    await fake.script("POST", "/v1/chat/completions", [
      { status: 200, body: chatReply("yerel söz", "llama3") },
    ]);
    await typeDocument(driver, "Birinci ikinci");
    await saveNewConnection(driver, {
      provider: "custom",
      name: "Yerel",
      baseUrl: `http://localhost:${RUNTIME_PORT}/v1`,
      key: KEY,
    });
    await openAIPanel(driver);
    await eventually(() => textOf(driver, "ai-catalog-status"), "Katalogda 1 uygun model");
    const note = await driver.executeScript<string>(
      "return document.getElementById('ai-local-runtime-note').title",
    );
    expect(note).toContain("Ollama 0.12.3");
    expect(note).toContain("8.192 token");

    await choose(driver, "ai-operation", "rewrite");
    await caretAt(driver, 7);
    expect(await generate(driver)).toEqual([
      "AI metni imleç konumuna eklendi. Kullanılan model: llama3.",
      "false",
    ]);
    expect(await editorText(driver)).toBe("Birinci yerel söz ikinci\n");

    const requests = await fake.requests();
    const chat = requests.find((r) => r.path === "/v1/chat/completions")!;
    expect(JSON.parse(chat.body)).toMatchObject({ model: "llama3", reasoning_effort: "none" });
    for (const request of requests) {
      const keyed = request.headers.some(([name]) => name.toLowerCase() === "authorization");
      expect([request.path, keyed]).toEqual([request.path, request.path.startsWith("/v1/")]);
    }
    await app.stop();
    expect(leakedSecrets(app.dataHome, app.errors(), [KEY])).toEqual([]);
  });
});
