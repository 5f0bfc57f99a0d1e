import { describe, expect, it } from "vitest";
import { aiFamily } from "./ai";
import {
  AI_UNREACHABLE,
  INVALID,
  INVALID_CREDENTIALS,
  INVALID_INPUT,
  publicSettings,
} from "./ai-checks";
import { CLOSED_ERROR } from "./checks";
import { BridgeFrame } from "./frame";

const noop = async () => undefined;

const view = () => ({
  version: 1,
  profile: { displayName: "Ayşe" },
  connections: [
    { id: "a", name: "a", provider: "custom", baseUrl: "https://a.example/v1", hasKey: true },
  ],
});

describe("the bridge's settings, account and AI calls", () => {
  function host(answers: Record<string, unknown>) {
    const sent: Array<[string, Record<string, unknown>]> = [];
    let closeOnAnswer = false;
    const frame: BridgeFrame = new BridgeFrame(
      {
        invoke: async (command, args = {}) => {
          sent.push([command, args]);
          if (closeOnAnswer) frame.dispose();
          if (!(command in answers)) throw new Error("yerel");
          return answers[command];
        },
        listen: async () => () => undefined,
      },
      { importPdf: noop, importDocx: noop, exportDocx: noop, cancel: noop, dispose: noop },
    );
    const family = aiFamily(frame);
    return {
      calls: family.calls,
      sent,
      closeOnAnswer: () => (closeOnAnswer = true),
    };
  }
  const ok = (value: unknown) => ({ ok: true, value });

  it("sends each command under its key and checks the answer", async () => {
    const settings = view();
    const made = host({
      get_settings: ok(settings),
      save_profile: ok(settings),
      save_connection: ok(settings),
      remove_connection: ok(settings),
      cancel_ai: ok(null),
      open_kredo_pricing: ok(null),
      list_models: ok({
        connectionId: "c1",
        models: [],
        modes: [{ id: "direct", name: "D", description: "" }],
      }),
    });
    expect(await made.calls.getSettings()).toEqual(publicSettings(settings));
    await made.calls.saveProfile({ displayName: " A " });
    await made.calls.saveConnection({
      name: "A",
      provider: "openai",
      baseUrl: "https://a.example/v1/",
    });
    await made.calls.removeConnection("abc");
    await made.calls.cancelAI("req_1");
    await made.calls.openKredoPricing();
    await made.calls.getModels("c1");
    expect(made.sent).toEqual([
      ["get_settings", {}],
      ["save_profile", { profile: { displayName: "A" } }],
      [
        "save_connection",
        { draft: { name: "A", provider: "openai", baseUrl: "https://a.example/v1" } },
      ],
      ["remove_connection", { id: "abc" }],
      ["cancel_ai", { requestId: "req_1" }],
      ["open_kredo_pricing", {}],
      ["list_models", { connectionId: "c1" }],
    ]);
    await expect(made.calls.getModels("c2")).rejects.toThrow(new Error(INVALID));
  });

  it("refuses a bad argument without sending and passes native messages on", async () => {
    const made = host({
      save_connection: { ok: false, error: { message: "API sağlayıcısı geçersiz." } },
    });
    await expect(made.calls.generate({ mode: "router" })).rejects.toThrow(new Error(INVALID_INPUT));
    await expect(made.calls.signInCorvellanWithPassword({ email: "x" })).rejects.toThrow(
      new Error(INVALID_CREDENTIALS),
    );
    await expect(made.calls.cancelAI("a b")).rejects.toThrow(new Error(INVALID_INPUT));
    expect(made.sent).toEqual([]);
    await expect(
      made.calls.saveConnection({ name: "A", provider: "openai", baseUrl: "https://a.example" }),
    ).rejects.toThrow(new Error("API sağlayıcısı geçersiz."));
    await expect(made.calls.getSettings()).rejects.toThrow(new Error(AI_UNREACHABLE));
  });

  it("refuses on a closed bridge before sending and when it closed before the answer", async () => {
    const failing = host({ sign_out_corvellan: { ok: false, error: { message: "x" } } });
    failing.closeOnAnswer();
    await expect(failing.calls.signOutCorvellan()).rejects.toThrow(new Error(CLOSED_ERROR));
    const made = host({ get_settings: ok(view()) });
    made.closeOnAnswer();
    await expect(made.calls.getSettings()).rejects.toThrow(new Error(CLOSED_ERROR));
    await expect(made.calls.getSettings()).rejects.toThrow(new Error(CLOSED_ERROR));
    await expect(made.calls.cancelAI("bad id")).rejects.toThrow(new Error(CLOSED_ERROR));
    expect(made.sent).toHaveLength(1);
  });

  it("checks a generation's answer against the request it sent", async () => {
    const answer = {
      requestId: "req-1",
      connectionId: "c1",
      mode: "router",
      text: "Metin",
      model: "any-model",
      createdAt: "2025-01-02T03:04:05.678Z",
    };
    const made = host({ generate: ok(answer) });
    const request = {
      requestId: "req-1",
      connectionId: "c1",
      mode: "router",
      operation: "summarize",
      instruction: "",
      text: "Uzun metin",
      extra: 1,
    };
    expect(await made.calls.generate(request)).toEqual(answer);
    const { extra: _dropped, ...sent } = request;
    expect(made.sent).toEqual([["generate", { request: sent }]]);
  });
});
