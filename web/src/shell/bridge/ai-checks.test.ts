import { describe, expect, it } from "vitest";
import { PROVIDERS } from "../../model/ai-types";
import {
  AI_UNREACHABLE,
  baseUrl,
  billing,
  canceled,
  connectedSettings,
  connectionInput,
  generationInput,
  generationResult,
  INVALID,
  INVALID_CREDENTIALS,
  INVALID_INPUT,
  invokeAI,
  isModelId,
  modelCatalog,
  profileInput,
  publicSettings,
  signInCredentials,
  signInPrompt,
  signInStatus,
} from "./ai-checks";

const GATEWAY = PROVIDERS[0]!.baseUrl;
const UUID = "0f8fad5b-d9cb-469f-a165-70867728950e";
const SOURCE = "Ankara’da bugün yapılan toplantıda kırk kişilik bir grup yeni planı onayladı.";

function fails(check: () => unknown, message: string): void {
  expect(check).toThrow(new Error(message));
}

describe("invokeAI", () => {
  const cases: Array<[string, () => Promise<unknown>, unknown]> = [
    ["a rejected call", () => Promise.reject(new Error("yerel")), new Error(AI_UNREACHABLE)],
    ["a thrown text", () => Promise.reject("yerel"), new Error(AI_UNREACHABLE)],
    ["ok without value", async () => ({ ok: true }), new Error(INVALID)],
    ["ok as a text", async () => ({ ok: "true", value: 1 }), new Error(INVALID)],
    ["an empty message", async () => ({ ok: false, error: { message: "" } }), new Error(INVALID)],
    [
      "a 601-unit message",
      async () => ({ ok: false, error: { message: "a".repeat(601) } }),
      new Error(INVALID),
    ],
    [
      "a line break",
      async () => ({ ok: false, error: { message: "bir\niki" } }),
      new Error(INVALID),
    ],
    [
      "a usable message",
      async () => ({ ok: false, error: { message: "a".repeat(600) } }),
      new Error("a".repeat(600)),
    ],
    ["no error object", async () => ({ ok: false, message: "x" }), new Error(INVALID)],
    ["null", async () => null, new Error(INVALID)],
  ];
  it.each(cases)("%s", async (_about, call, error) => {
    await expect(invokeAI(call)).rejects.toThrow(error as Error);
  });

  it("answers the value, null included", async () => {
    expect(await invokeAI(async () => ({ ok: true, value: null }))).toBeNull();
    expect(await invokeAI(async () => ({ ok: true, value: { a: 1 } }))).toEqual({ a: 1 });
  });
});

describe("baseUrl", () => {
  it.each([
    ["  https://API.Example.com/v1/  ", "https://api.example.com/v1"],
    ["https://example.com", "https://example.com"],
    ["http://localhost:11434/v1/", "http://localhost:11434/v1"],
    ["http://127.1:8080/v1", "http://127.0.0.1:8080/v1"],
    ["http://[::1]:11434", "http://[::1]:11434"],
    ["https://example.com:8443/a//", "https://example.com:8443/a"],
  ])("%s normalizes to %s", (input, expected) => {
    expect(baseUrl(input)).toBe(expected);
  });

  it.each([
    ["http elsewhere", "http://example.com/v1"],
    ["a user name", "https://ad@example.com/v1"],
    ["a password", "https://ad:parola@example.com/v1"],
    ["a query", "https://example.com/v1?a=1"],
    ["an empty query", "https://example.com/v1?"],
    ["a fragment", "https://example.com/v1#a"],
    ["a space inside", "https://exa mple.com"],
    ["a tab inside", "https://example.com/\tv1"],
    ["blank", "   "],
    ["not a URL", "example.com/v1"],
    ["another scheme", "ftp://example.com"],
    ["2,049 units", `https://example.com/${"a".repeat(2029)}`],
    ["not a text", 5],
  ])("refuses %s", (_about, input) => {
    fails(() => baseUrl(input), INVALID_INPUT);
  });

  it("allows 2,048 units", () => {
    expect(baseUrl(`https://example.com/${"a".repeat(2028)}`)).toHaveLength(2048);
  });
});

describe("profile, connection and sign-in arguments", () => {
  it("trims the display name and allows it empty", () => {
    expect(profileInput({ displayName: "  Ayşe ", extra: 1 })).toEqual({ displayName: "Ayşe" });
    expect(profileInput({ displayName: " \ufeff " })).toEqual({ displayName: "" });
    expect(profileInput({ displayName: "ş".repeat(80) }).displayName).toHaveLength(80);
    fails(() => profileInput({ displayName: "ş".repeat(81) }), INVALID_INPUT);
    fails(() => profileInput({ displayName: "a\u0007" }), INVALID_INPUT);
    fails(() => profileInput({}), INVALID_INPUT);
  });

  it("rebuilds a draft in its key order, with the key only when one was given", () => {
    const draft = connectionInput({
      apiKey: "  anahtar  ",
      baseUrl: "https://example.com/v1/",
      provider: "custom",
      name: " Benim ",
      id: "abc-1",
      extra: true,
    });
    expect(Object.keys(draft)).toEqual(["id", "name", "provider", "baseUrl", "apiKey"]);
    expect(draft).toEqual({
      id: "abc-1",
      name: "Benim",
      provider: "custom",
      baseUrl: "https://example.com/v1",
      apiKey: "anahtar",
    });
    const fresh = { name: "A", provider: "openai", baseUrl: "https://api.example.com/v1" };
    expect(connectionInput(fresh)).toEqual(fresh);
  });

  it.each([
    ["a blank name", { name: " \u00a0 " }],
    ["an 81-unit name", { name: "a".repeat(81) }],
    ["an unknown provider", { provider: "ollama" }],
    ["a bad id", { id: "a_b" }],
    ["an 81-character id", { id: "a".repeat(81) }],
    ["a key with a line break", { apiKey: "ab\ncd" }],
    ["a key too long", { apiKey: "a".repeat(16385) }],
    ["a key that is no text", { apiKey: 5 }],
    ["an http address", { baseUrl: "http://example.com" }],
  ])("refuses a draft with %s", (_about, change) => {
    const draft = { name: "A", provider: "openai", baseUrl: "https://a.example/v1", ...change };
    fails(() => connectionInput(draft), INVALID_INPUT);
  });

  it("checks sign-in credentials with their own text and keeps the password as typed", () => {
    expect(signInCredentials({ email: " a@b.c ", password: " p " })).toEqual({
      email: "a@b.c",
      password: " p ",
    });
    for (const bad of [
      { email: "ab.c", password: "p" },
      { email: "a b@c", password: "p" },
      { email: "a\ufeff@c", password: "p" },
      { email: `${"ş".repeat(127)}@c`, password: "p" },
      { email: "a@b", password: "" },
      { email: "a@b", password: "ş".repeat(513) },
      { email: "a@b" },
      null,
    ]) {
      fails(() => signInCredentials(bad), INVALID_CREDENTIALS);
    }
    expect(signInCredentials({ email: "a@b", password: "ş".repeat(512) }).password).toHaveLength(
      512,
    );
  });
});

describe("isModelId", () => {
  it.each<[string, unknown, boolean]>([
    ["a provider path", "vendor/model-1:latest", true],
    ["Turkish letters", "çığır-ı", true],
    ["300 units", "a".repeat(300), true],
    ["a reserved word inside a longer id", "lcm-2", true],
    ["empty", "", false],
    ["301 units", "a".repeat(301), false],
    ["a reserved word in any case", "LcM", false],
    ["a bell character", "a\u0007b", false],
    ["DEL", "a\u007fb", false],
    ["a line separator", "a\u2028b", false],
    ["a no-break space", "a\u00a0b", false],
    ["a number", 7, false],
  ])("%s", (_about, value, expected) => {
    expect(isModelId(value)).toBe(expected);
  });
});

describe("generationInput", () => {
  const base = {
    requestId: "req-1",
    connectionId: "conn-1",
    mode: "direct",
    modelId: "gpt-test",
    operation: "rewrite",
    instruction: "",
    text: "Metin",
  };
  const support = (kind: string, sourceText: string, extra = {}) => ({
    ...base,
    operation: "support",
    support: { kind, sourceText, ...extra },
  });

  it.each([
    ["router with a model", { ...base, mode: "router" }],
    ["direct without a model", { ...base, modelId: undefined }],
    ["a reserved model in any case", { ...base, modelId: "Router" }],
    ["a model with a space", { ...base, modelId: "a b" }],
    ["a model with U+FEFF", { ...base, modelId: "a\ufeffb" }],
    ["an unknown mode", { ...base, mode: "tarn" }],
    ["an unknown operation", { ...base, operation: "explain" }],
    ["blank text", { ...base, text: " \n " }],
    ["custom with a blank instruction", { ...base, operation: "custom", text: "x" }],
    ["text over 40,000", { ...base, text: "a".repeat(40001) }],
    ["an instruction over 4,000", { ...base, instruction: "a".repeat(4001) }],
    ["a bad request id", { ...base, requestId: "req 1" }],
    ["a connection id with _", { ...base, connectionId: "a_b" }],
    ["an unknown text language", { ...base, textLanguage: "xx" }],
    ["a target language outside translate", { ...base, targetLanguage: "en" }],
    ["a target language auto", { ...base, operation: "translate", targetLanguage: "auto" }],
    ["a support object outside support", { ...base, support: { kind: "joke", sourceText: "" } }],
    [
      "news from links only",
      support("news", `https://a.example/x www.b.example ${"a".repeat(39)}`),
    ],
    ["an unknown kind", support("poem", "")],
    ["a source over 16,000", support("joke", "a".repeat(16001))],
    ["support without its object", { ...base, operation: "support" }],
  ])("refuses %s", (_about, value) => {
    fails(() => generationInput(value), INVALID_INPUT);
  });

  it("refuses a support request over the total limit", () => {
    const value = { ...support("joke", "a".repeat(16000)), text: "a".repeat(40000) };
    fails(() => generationInput({ ...value, instruction: "x" }), INVALID_INPUT);
    expect(() => generationInput(value)).not.toThrow();
  });

  it("rebuilds the request in its key order and drops unknown keys", () => {
    const request = generationInput({
      extra: 1,
      ...support("news", SOURCE, { extra: 2 }),
      textLanguage: "tr",
    });
    expect(Object.keys(request)).toEqual([
      "requestId",
      "connectionId",
      "mode",
      "operation",
      "instruction",
      "text",
      "modelId",
      "textLanguage",
      "support",
    ]);
    expect(request.support).toEqual({ kind: "news", sourceText: SOURCE });
  });

  it("passes a joke without a source, custom on an empty text and translate without target", () => {
    expect(() => generationInput(support("joke", ""))).not.toThrow();
    expect(() =>
      generationInput({ ...base, operation: "custom", text: "", instruction: "Yaz" }),
    ).not.toThrow();
    expect(generationInput({ ...base, operation: "translate" })).not.toHaveProperty(
      "targetLanguage",
    );
    const router = generationInput({ ...base, mode: "router", modelId: undefined });
    expect(router).not.toHaveProperty("modelId");
  });
});

function connection(id: string, change = {}) {
  return {
    id,
    name: id,
    provider: "custom",
    baseUrl: "https://a.example/v1",
    hasKey: true,
    ...change,
  };
}
const managed = {
  id: "tellora-account",
  name: "Corvellan hesabı",
  provider: "gateway",
  baseUrl: GATEWAY,
  hasKey: true,
};
const account = { email: "ad@example.com", expiresAt: 1_900_000_000 };
const view = (change: Record<string, unknown> = {}) => ({
  version: 1,
  profile: { displayName: "Ayşe" },
  connections: [connection("a")],
  ...change,
});

describe("publicSettings", () => {
  it.each([
    ["version 2", view({ version: 2 })],
    ["21 connections without account", view({ connections: many(21) })],
    ["22 connections with account", view({ connections: many(22), account })],
    ["the managed connection without account", view({ connections: [managed] })],
    [
      "the managed connection elsewhere",
      view({ account, connections: [{ ...managed, baseUrl: "https://b.example/v1" }] }),
    ],
    [
      "the managed connection without key",
      view({ account, connections: [{ ...managed, hasKey: false }] }),
    ],
    ["an 81-character id", view({ connections: [connection("a".repeat(81))] })],
    ["a repeated id", view({ connections: [connection("a"), connection("a")] })],
    ["an http address", view({ connections: [connection("a", { baseUrl: "http://a.example" })] })],
    ["a blank name", view({ connections: [connection("a", { name: "\ufeff" })] })],
    ["an account without e-mail form", view({ account: { ...account, email: "ad example" } })],
    ["an e-mail with U+00A0", view({ account: { ...account, email: "ad\u00a0x@example.com" } })],
    ["an expiry of 0", view({ account: { ...account, expiresAt: 0 } })],
    ["an expiry of 2.5", view({ account: { ...account, expiresAt: 2.5 } })],
    ["a display name of 81 units", view({ profile: { displayName: "a".repeat(81) } })],
  ])("refuses %s with the unexpected-answer text", (_about, value) => {
    fails(() => publicSettings(value), INVALID);
  });

  it("rebuilds the view with known keys only", () => {
    const answer = publicSettings({
      ...view({ account: { ...account, extra: 1 }, connections: [managed, connection("b")] }),
      extra: true,
      profile: { displayName: "", extra: 1 },
    });
    expect(answer).toEqual({
      version: 1,
      profile: { displayName: "" },
      connections: [managed, connection("b")],
      account,
    });
    expect(Object.keys(answer)).toEqual(["version", "profile", "connections", "account"]);
    expect(publicSettings(view({ connections: many(21), account })).connections).toHaveLength(21);
  });

  it("needs the account and its connection after a sign-in", () => {
    fails(() => connectedSettings(view({ account })), INVALID);
    expect(connectedSettings(view({ account, connections: [managed] })).account).toEqual(account);
  });
});

function many(count: number) {
  return Array.from({ length: count }, (_, index) => connection(`c${index}`));
}

describe("sign-in answers", () => {
  it("checks the prompt's code, lifetime and interval", () => {
    const prompt = { code: "BCDF-2345", expiresIn: 600, intervalSeconds: 5, extra: 1 };
    expect(signInPrompt(prompt)).toEqual({ code: "BCDF-2345", expiresIn: 600, intervalSeconds: 5 });
    for (const change of [
      { code: "BCDA-2345" },
      { code: "bcdf-2345" },
      { expiresIn: 29 },
      { expiresIn: 601 },
      { intervalSeconds: 31 },
      { intervalSeconds: 4.5 },
    ]) {
      fails(() => signInPrompt({ ...prompt, ...change }), INVALID);
    }
  });

  it("reads the status and checks the settings of a connected one", () => {
    expect(signInStatus({ status: "pending", settings: 1 })).toEqual({ status: "pending" });
    expect(signInStatus({ status: "expired" })).toEqual({ status: "expired" });
    const settings = view({ account, connections: [managed] });
    expect(signInStatus({ status: "connected", settings })).toEqual({
      status: "connected",
      settings: publicSettings(settings),
    });
    fails(() => signInStatus({ status: "connected", settings: view() }), INVALID);
    fails(() => signInStatus({ status: "done" }), INVALID);
  });

  it("accepts only null or nothing as a cancel answer", () => {
    expect(canceled(null)).toBeUndefined();
    expect(canceled(undefined)).toBeUndefined();
    fails(() => canceled(false), INVALID);
  });
});

describe("modelCatalog", () => {
  const catalog = (change: Record<string, unknown> = {}) => ({
    connectionId: "c1",
    models: [
      { id: "m1", name: "Model 1", available: true, extra: 1 },
      { id: "m2", name: "Model 2", available: false, description: "Şu an kullanılamıyor" },
    ],
    modes: [{ id: "direct", name: "Doğrudan", description: "" }],
    ...change,
  });
  const runtime = (change = {}) => ({
    kind: "ollama",
    version: "0.12.3",
    generationTimeoutMs: 300000,
    loadedModels: [{ id: "m1", contextLength: 8192 }],
    ...change,
  });

  it.each([
    ["another connection", catalog({ connectionId: "c2" })],
    [
      "a repeated model id",
      catalog({
        models: [
          { id: "m", name: "a", available: true },
          { id: "m", name: "b", available: true },
        ],
      }),
    ],
    ["a reserved model id", catalog({ models: [{ id: "LCM", name: "a", available: true }] })],
    [
      "a model id with U+00A0",
      catalog({ models: [{ id: "a\u00a0b", name: "a", available: true }] }),
    ],
    ["a blank name", catalog({ models: [{ id: "a", name: " \ufeff", available: true }] })],
    ["no mode", catalog({ modes: [] })],
    ["mode tarn", catalog({ modes: [{ id: "tarn", name: "Tarn", description: "" }] })],
    [
      "a repeated mode",
      catalog({
        modes: [
          { id: "direct", name: "a", description: "" },
          { id: "direct", name: "b", description: "" },
        ],
      }),
    ],
    [
      "10,001 models",
      catalog({
        models: Array.from({ length: 10001 }, (_, i) => ({
          id: `m${i}`,
          name: "m",
          available: true,
        })),
      }),
    ],
    [
      "a timeout of 300,001 ms",
      catalog({ localRuntime: runtime({ generationTimeoutMs: 300001 }) }),
    ],
    [
      "a runtime version with build text of 41",
      catalog({ localRuntime: runtime({ version: `1.2.3-${"a".repeat(41)}` }) }),
    ],
    ["another runtime kind", catalog({ localRuntime: runtime({ kind: "llama" }) })],
    [
      "a context of 16,777,217",
      catalog({ localRuntime: runtime({ loadedModels: [{ id: "m1", contextLength: 16777217 }] }) }),
    ],
  ])("refuses %s", (_about, value) => {
    fails(() => modelCatalog(value, "c1"), INVALID);
  });

  it("rebuilds models, modes and the runtime", () => {
    const answer = modelCatalog(catalog({ localRuntime: { ...runtime(), extra: 1 } }), "c1");
    expect(answer.models[0]).toEqual({ id: "m1", name: "Model 1", available: true });
    expect(answer.models[1]!.description).toBe("Şu an kullanılamıyor");
    expect(answer.localRuntime).toEqual(runtime());
    expect(modelCatalog(catalog({ models: [] }), "c1").models).toEqual([]);
  });
});

describe("billing", () => {
  const receipt = (change: Record<string, unknown> = {}) => ({
    operationId: UUID,
    status: "settled",
    reservedAttach: 9,
    chargedAttach: 7,
    ...change,
  });

  it.each([
    ["pending with a charge of 0", receipt({ status: "pending", chargedAttach: 0 })],
    ["released with a charge of 2", receipt({ status: "released", chargedAttach: 2 })],
    ["settled without a charge", receipt({ chargedAttach: undefined })],
    ["a charge above the reservation", receipt({ chargedAttach: 10 })],
    ["a reservation of 0", receipt({ reservedAttach: 0 })],
    ["an amount of 2^31", receipt({ reservedAttach: 2 ** 31 })],
    ["an amount as text", receipt({ reservedAttach: "9" })],
    ["an unknown status", receipt({ status: "paid" })],
    ["an operation id not a UUID", receipt({ operationId: "op-1" })],
    [
      "another UUID than the request's",
      receipt({ operationId: "1f8fad5b-d9cb-469f-a165-70867728950e" }),
    ],
  ])("refuses %s", (_about, value) => {
    fails(() => billing(value, UUID.toUpperCase()), INVALID);
  });

  it("accepts released with 0, any UUID for a non-UUID request id, and rebuilds", () => {
    expect(billing(receipt({ status: "released", chargedAttach: 0 }), UUID).chargedAttach).toBe(0);
    const other = "1f8fad5b-d9cb-469f-a165-70867728950e";
    expect(billing(receipt({ operationId: other, extra: 1 }), "req-1")).toEqual({
      operationId: other,
      status: "settled",
      reservedAttach: 9,
      chargedAttach: 7,
    });
    expect(billing({ operationId: UUID, status: "unknown", outputTokenLimit: 5 }, UUID)).toEqual({
      operationId: UUID,
      status: "unknown",
      outputTokenLimit: 5,
    });
  });
});

describe("generationResult", () => {
  const request = generationInput({
    requestId: UUID,
    connectionId: "c1",
    mode: "connector",
    modelId: "m1",
    operation: "rewrite",
    instruction: "",
    text: "Metin",
  });
  const answer = (change: Record<string, unknown> = {}) => ({
    requestId: UUID,
    connectionId: "c1",
    mode: "connector",
    text: "Yeni metin",
    model: "m1",
    createdAt: "2025-01-02T03:04:05.678Z",
    ...change,
  });

  it.each([
    ["another model in connector mode", answer({ model: "m2" })],
    ["a word as its time", answer({ createdAt: "dün" })],
    ["blank text", answer({ text: " \u00a0 " })],
    ["text over 64,000", answer({ text: "a".repeat(64001) })],
    ["another request id", answer({ requestId: "req-2" })],
    ["another mode", answer({ mode: "direct" })],
    ["an alias of 161 units", answer({ modelAlias: "a".repeat(161) })],
    ["a null billing", answer({ billing: null })],
  ])("refuses %s", (_about, value) => {
    fails(() => generationResult(value, request), INVALID);
  });

  it("rebuilds the answer with its billing", () => {
    const result = generationResult(
      answer({
        extra: 1,
        modelAlias: "Model Bir",
        billing: { operationId: UUID, status: "pending" },
      }),
      request,
    );
    expect(result).toEqual({
      requestId: UUID,
      connectionId: "c1",
      mode: "connector",
      text: "Yeni metin",
      model: "m1",
      createdAt: "2025-01-02T03:04:05.678Z",
      modelAlias: "Model Bir",
      billing: { operationId: UUID, status: "pending" },
    });
  });
});
