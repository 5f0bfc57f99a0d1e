// The bridge as a whole: its subscriptions, the families it offers, the failure texts it
// puts in place of native messages, the update and help calls and its disposal.

import { afterEach, describe, expect, it, vi } from "vitest";
import { deferred } from "../../tests/deferred";
import { makeDocument, TIME } from "../../tests/document-fixtures";
import { fakeConverter, open, workspace } from "../../tests/fake-bridge";
import { INVALID } from "../model/ai-bridge";
import { AI_UNREACHABLE, INVALID_AI_INPUT } from "./bridge/ai";
import { CLOSED_ERROR, FILE_ERROR, READ_ERROR, SETUP_ERROR, WRITE_ERROR } from "./bridge/checks";
import { BRIDGE_FAMILIES } from "./bridge/frame";
import { UPDATE_ERROR } from "./bridge/update-checks";
import {
  bridgeOffers,
  createVantorDesktopAPI,
  recordOfferedFamilies,
  type DesktopBridge,
  type Transport,
} from "./desktop-bridge";

afterEach(() => {
  vi.restoreAllMocks();
});

describe("the bridge frame", () => {
  it("subscribes to the four events in order and publishes frozen objects", async () => {
    const bridge = await open();
    expect([...bridge.listeners.keys()]).toEqual([
      "tellora:update-state",
      "tellora:menu",
      "tellora:before-close",
      "tellora:close-aborted",
    ]);
    expect(Object.isFrozen(bridge.api)).toBe(true);
    expect(Object.isFrozen(bridge.api.news)).toBe(true);
    expect(Object.isFrozen(bridge.api.blogger)).toBe(true);
  });

  it("offers only the families whose calls reach the native side", async () => {
    const bridge = await open();
    const offered = BRIDGE_FAMILIES.filter((family) => bridgeOffers(bridge.api, family));
    expect(offered).toEqual(["documents", "outputs", "ai", "news", "blogger", "updates", "help"]);
    const fake = {};
    expect(bridgeOffers(fake, "news")).toBe(false);
    recordOfferedFamilies(fake, ["news"]);
    recordOfferedFamilies(fake, ["blogger"]);
    expect(bridgeOffers(fake, "news")).toBe(true);
    expect(bridgeOffers(fake, "blogger")).toBe(false);
    // The first record stands.
    recordOfferedFamilies(bridge.api, []);
    expect(bridgeOffers(bridge.api, "blogger")).toBe(true);
  });

  it("sends every subscription before the first one is answered", async () => {
    const asked: string[] = [];
    let answer = () => {};
    const answered = new Promise<void>((done) => (answer = done));
    const transport: Transport = {
      invoke: async () => null,
      listen: async (event) => {
        asked.push(event);
        await answered;
        return () => undefined;
      },
    };
    const building = createVantorDesktopAPI(
      transport,
      { newId: () => "x", now: () => TIME },
      { printAvailable: true, converter: fakeConverter() },
    );
    await vi.waitFor(() => expect(asked).toHaveLength(4));
    answer();
    await expect(building).resolves.toHaveProperty("api");
  });

  it("fails to build when a subscription fails, and lets go of the others", async () => {
    const listeners = new Set<string>();
    const transport: Transport = {
      invoke: async () => null,
      listen: async (event) => {
        if (event === "tellora:before-close") throw new Error("dinlenemedi");
        listeners.add(event);
        return () => listeners.delete(event);
      },
    };
    const environment = { newId: () => "x", now: () => TIME };
    const converter = fakeConverter();
    await expect(
      createVantorDesktopAPI(transport, environment, {
        printAvailable: true,
        converter: converter,
      }),
    ).rejects.toThrow(SETUP_ERROR);
    expect(listeners.size).toBe(0);
    expect(converter.dispose).toHaveBeenCalled();
  });

  it("passes on the nine menu actions only", async () => {
    const bridge = await open();
    const seen: string[] = [];
    const callback = (action: string) => seen.push(action);
    bridge.api.onMenuAction(callback);
    bridge.api.onMenuAction(callback);
    for (const payload of ["save", "edit-undo", 5, null, "SAVE", "updates", "export-pdf"]) {
      bridge.emit("tellora:menu", payload);
    }
    expect(seen).toEqual(["save", "updates", "export-pdf"]);
  });

  it("passes on checked update states and drops bad ones", async () => {
    const bridge = await open();
    const seen: unknown[] = [];
    const unsubscribe = bridge.api.onUpdateState((state) => seen.push(state));
    const state = {
      version: "0.6.9",
      status: "idle",
      message: "",
      automatic: false,
      canCheck: true,
      canInstall: false,
    };
    bridge.emit("tellora:update-state", { ...state, secret: "x" });
    bridge.emit("tellora:update-state", { ...state, status: "ready" });
    unsubscribe();
    bridge.emit("tellora:update-state", state);
    expect(seen).toEqual([state]);
  });
});

describe("fixed failure texts", () => {
  const valid = workspace();
  it.each([
    ["loadWorkspace", (api: DesktopBridge) => api.loadWorkspace(), READ_ERROR],
    ["saveWorkspace", (api: DesktopBridge) => api.saveWorkspace(valid), WRITE_ERROR],
    ["openDocument", (api: DesktopBridge) => api.openDocument(), FILE_ERROR],
    [
      "saveDocument",
      (api: DesktopBridge) => api.saveDocument(makeDocument(), "tellora", true),
      WRITE_ERROR,
    ],
    ["getUpdateState", (api: DesktopBridge) => api.getUpdateState(), UPDATE_ERROR],
    ["installUpdate", (api: DesktopBridge) => api.installUpdate(), UPDATE_ERROR],
    [
      "cancelHelp",
      (api: DesktopBridge) => api.cancelHelp("req-1"),
      "Yardım isteği iptal edilemedi.",
    ],
    [
      "openReferenceLicense",
      (api: DesktopBridge) => api.openReferenceLicense(),
      "Lisans bağlantısı açılamadı.",
    ],
  ])("%s replaces the native message", async (_name, call, text) => {
    const bridge = await open();
    await expect(call(bridge.api)).rejects.toThrow(new Error(text));
  });
});

describe("update and help calls", () => {
  const state = {
    version: "0.6.9",
    status: "unconfigured",
    message: "Bu paket için imzalı güncelleme kanalı yapılandırılmadı.",
    automatic: false,
    canCheck: false,
    canInstall: false,
  };

  it("checks update answers and arguments", async () => {
    const bridge = await open({
      get_update_state: () => state,
      check_for_updates: () => ({ ...state, version: "1.0" }),
      set_automatic_updates: () => state,
      request_update_install: () => "ignored",
    });
    expect(await bridge.api.getUpdateState()).toEqual(state);
    await expect(bridge.api.checkForUpdates()).rejects.toThrow(new Error(UPDATE_ERROR));
    await expect(bridge.api.setAutomaticUpdates("yes" as never)).rejects.toThrow(UPDATE_ERROR);
    expect(await bridge.api.setAutomaticUpdates(true)).toEqual(state);
    expect(bridge.argsOf("set_automatic_updates")).toEqual([{ enabled: true }]);
    expect(await bridge.api.installUpdate()).toBeUndefined();
  });

  it("checks request ids before cancelling and reads page openings strictly", async () => {
    const bridge = await open({
      cancel_reference: () => null,
      open_reference: (args) => (args.request === "evet" ? true : "true"),
    });
    await expect(bridge.api.cancelReference("kimlik!")).rejects.toThrow(INVALID_AI_INPUT);
    expect(bridge.commands()).toEqual([]);
    await bridge.api.cancelReference("req_1-a");
    expect(bridge.argsOf("cancel_reference")).toEqual([{ id: "req_1-a" }]);
    expect(await bridge.api.openReference("evet")).toBe(true);
    expect(await bridge.api.openReference("hayır")).toBe(false);
  });

  it("sends help questions and lookups as they are and unwraps their envelopes", async () => {
    const value = { answer: "Yanıt", model: "m", cached: false, extra: 1 };
    const bridge = await open({
      ask_help: () => ({ ok: true, value }),
      lookup_reference: () => ({ ok: false, error: { message: "Kaynak araması iptal edildi." } }),
    });
    const question = { requestId: "a", question: "  Kredo nedir?  ", more: [1] };
    expect(await bridge.api.askHelp(question)).toEqual(value);
    expect(bridge.argsOf("ask_help")).toEqual([{ request: question }]);
    await expect(bridge.api.lookupReference("kitap")).rejects.toThrow(
      new Error("Kaynak araması iptal edildi."),
    );
    expect(bridge.argsOf("lookup_reference")).toEqual([{ request: "kitap" }]);
  });

  it.each([
    ["a rejected invocation", () => Promise.reject(new Error("iç hata")), AI_UNREACHABLE],
    ["an envelope of another shape", () => ({ ok: "yes" }), INVALID],
    ["a message with a control", () => ({ ok: false, error: { message: "a\u0007" } }), INVALID],
  ])("turns %s of a help question into its fixed text", async (_, answer, text) => {
    const bridge = await open({ ask_help: answer, lookup_reference: answer });
    await expect(bridge.api.askHelp({})).rejects.toThrow(new Error(text));
    await expect(bridge.api.lookupReference({})).rejects.toThrow(new Error(text));
  });

  it("refuses a help answer that arrives after the bridge was disposed", async () => {
    const held = deferred();
    const bridge = await open({ ask_help: () => held.promise });
    const asking = bridge.api.askHelp({ requestId: "a", question: "soru" });
    bridge.dispose();
    held.resolve({ ok: true, value: { answer: "geç" } });
    await expect(asking).rejects.toThrow(new Error(CLOSED_ERROR));
  });
});

describe("a disposed bridge", () => {
  it("refuses every call without sending and lets go of its subscriptions", async () => {
    const bridge = await open({
      load_workspace: () => null,
      store_workspace: () => null,
      open_document: () => null,
      save_document: () => ({ canceled: true }),
      get_update_state: () => null,
      cancel_help: () => null,
      ask_help: () => ({ ok: true, value: {} }),
      lookup_reference: () => ({ ok: true, value: {} }),
      open_reference_license: () => true,
    });
    bridge.dispose();
    bridge.dispose();
    const calls: Array<() => Promise<unknown>> = [
      () => bridge.api.loadWorkspace(),
      () => bridge.api.saveWorkspace(workspace()),
      () => bridge.api.openDocument(),
      () => bridge.api.saveDocument(makeDocument(), "txt", true),
      () => bridge.api.getUpdateState(),
      () => bridge.api.setAutomaticUpdates(false),
      () => bridge.api.cancelHelp("req-1"),
      () => bridge.api.askHelp({ requestId: "req-1", question: "soru" }),
      () => bridge.api.lookupReference({ requestId: "req-1", kind: "dictionary", query: "a" }),
      () => bridge.api.openReferenceLicense(),
      () => bridge.api.getSettings(),
      () => bridge.api.cancelAI("req-1"),
    ];
    for (const call of calls) await expect(call()).rejects.toThrow(new Error(CLOSED_ERROR));
    expect(bridge.commands()).toEqual([]);
    expect(bridge.listeners.size).toBe(0);
    expect(bridge.converter.dispose).toHaveBeenCalledTimes(1);
    const callback = vi.fn();
    bridge.api.onMenuAction(callback)();
    bridge.emit("tellora:menu", "save");
    expect(callback).not.toHaveBeenCalled();
  });
});
