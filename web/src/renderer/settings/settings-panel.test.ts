// @vitest-environment jsdom
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred } from "../../../tests/deferred";
import { loadPageDocument } from "../../../tests/page-document";
import { PROVIDERS, type SettingsView, type SignInStatus } from "../../model/ai-types";
import type { UpdateState } from "../../shell/bridge/update-checks";
import {
  ACCOUNT_CONNECTED,
  CODE_EXPIRED,
  CONNECTION_SAVED,
  EXPIRED_STATUS,
  NO_ACCOUNT_STATUS,
  NO_CONNECTIONS,
  SettingsPanel,
  SIGNED_OUT,
  type SettingsBridge,
} from "./settings-panel";

const NOW = Date.UTC(2030, 0, 1);
const STATE: UpdateState = {
  version: "0.6.9",
  status: "unconfigured",
  message: "Bu paket için imzalı güncelleme kanalı yapılandırılmadı.",
  automatic: false,
  canCheck: false,
  canInstall: false,
};
const MANAGED = {
  id: "tellora-account",
  name: "Corvellan hesabı",
  provider: "gateway" as const,
  baseUrl: PROVIDERS[0]!.baseUrl,
  hasKey: true,
};
const OWN = {
  id: "c1",
  name: "ikinci sunucu",
  provider: "custom" as const,
  baseUrl: "http://127.0.0.1:9/v1",
  hasKey: true,
};
const EMPTY: SettingsView = { version: 1, profile: { displayName: "" }, connections: [] };
const SIGNED_IN: SettingsView = {
  version: 1,
  profile: { displayName: "Ayşe" },
  connections: [MANAGED, OWN],
  account: { email: "ayse@example.com", expiresAt: NOW / 1000 + 3600 },
};

beforeAll(() => {
  HTMLDialogElement.prototype.showModal = function () {
    this.open = true;
  };
  HTMLDialogElement.prototype.close = function () {
    this.open = false;
  };
});

beforeEach(() => {
  loadPageDocument();
  vi.useFakeTimers({ now: NOW });
});

afterEach(() => {
  vi.useRealTimers();
});

function fakeBridge(view: SettingsView) {
  return {
    getSettings: vi.fn(async () => view),
    saveProfile: vi.fn(async (profile: unknown) => ({
      ...view,
      profile: profile as { displayName: string },
    })),
    saveConnection: vi.fn(async (_draft: unknown) => view),
    removeConnection: vi.fn(async (_id: unknown) => view),
    startCorvellanSignIn: vi.fn(async () => ({
      code: "BCDF-2345",
      expiresIn: 600,
      intervalSeconds: 5,
    })),
    pollCorvellanSignIn: vi.fn(async (): Promise<SignInStatus> => ({ status: "pending" })),
    cancelCorvellanSignIn: vi.fn(async () => undefined),
    signInCorvellanWithPassword: vi.fn(async (_credentials: unknown) => SIGNED_IN),
    signOutCorvellan: vi.fn(async () => EMPTY),
    openKredoPricing: vi.fn(async () => undefined),
    getUpdateState: vi.fn(async () => STATE),
    checkForUpdates: vi.fn(async () => STATE),
    setAutomaticUpdates: vi.fn(async () => STATE),
    installUpdate: vi.fn(async () => undefined),
    onUpdateState: vi.fn(() => () => undefined),
  } satisfies SettingsBridge;
}

const byId = <T extends HTMLElement = HTMLElement>(id: string) => document.getElementById(id) as T;
const input = (id: string) => byId<HTMLInputElement>(id);
const text = (id: string) => byId(id).textContent;
const settle = () => vi.advanceTimersByTimeAsync(0);

function submit(id: string): void {
  byId(id).dispatchEvent(new Event("submit", { cancelable: true }));
}

async function setUp(view: SettingsView = EMPTY) {
  const bridge = fakeBridge(view);
  const closing = { value: false };
  const onChange = vi.fn();
  const onAccountConnected = vi.fn();
  const panel = new SettingsPanel({
    bridge,
    isClosing: () => closing.value,
    onChange,
    onAccountConnected,
  });
  await panel.initialize();
  panel.open();
  return { panel, bridge, closing, onChange, onAccountConnected };
}

describe("showing the settings", () => {
  it("fills the dialog, the sidebar label and the update section", async () => {
    const { onChange } = await setUp(SIGNED_IN);
    expect(input("profile-name").value).toBe("Ayşe");
    expect(text("profile-label")).toBe("Ayşe");
    const cards = [...document.querySelectorAll(".connection-card")];
    expect(cards.map((card) => card.textContent)).toEqual([
      "İikinci sunucuDiğer (OpenAI uyumlu) · Anahtar kayıtlı›",
    ]);
    expect(text("corvellan-account-status")).toBe("Bağlı: ayse@example.com");
    expect(byId("corvellan-password-form").hidden && byId("corvellan-sign-in").hidden).toBe(true);
    expect(byId("corvellan-sign-out").hidden).toBe(false);
    expect(text("update-version")).toBe("v0.6.9");
    expect(text("update-status")).toBe(STATE.message);
    expect(input("update-automatic").disabled).toBe(true);
    expect(byId("update-install").hidden).toBe(true);
    expect(onChange).toHaveBeenCalledWith(SIGNED_IN);
  });

  it("shows the empty note without account and the expired text for an old session", async () => {
    await setUp();
    expect(text("connection-list")).toBe(NO_CONNECTIONS);
    expect(text("profile-label")).toBe("Profil ve ayarlar");
    expect(text("corvellan-account-status")).toBe(NO_ACCOUNT_STATUS);
    expect(byId("corvellan-sign-out").hidden).toBe(true);
    loadPageDocument();
    const expired = {
      ...SIGNED_IN,
      connections: [OWN],
      account: { ...SIGNED_IN.account!, expiresAt: NOW / 1000 },
    };
    await setUp(expired);
    expect(text("corvellan-account-status")).toBe(EXPIRED_STATUS);
    expect(byId("corvellan-sign-in").hidden || byId("corvellan-password-form").hidden).toBe(false);
    expect(byId("corvellan-sign-out").hidden).toBe(false);
  });

  it("starts the update section also when the settings cannot be read", async () => {
    const bridge = fakeBridge(EMPTY);
    bridge.getSettings.mockRejectedValueOnce(new Error("Ayarlar okunamadı."));
    const onChange = vi.fn();
    const panel = new SettingsPanel({ bridge, isClosing: () => false, onChange });
    await expect(panel.initialize()).rejects.toThrow("Ayarlar okunamadı.");
    expect(onChange).not.toHaveBeenCalled();
    expect(text("update-version")).toBe("v0.6.9");
    expect(text("update-status")).toBe(STATE.message);
    expect(text("connection-new")).toBe("＋ Bağlantı ekle");
  });
});

describe("connections", () => {
  it("opens a new form with the gateway defaults and follows the provider", async () => {
    await setUp();
    byId("connection-new").click();
    expect(byId("connection-form").hidden).toBe(false);
    expect(input("connection-name").value).toBe("Corvellan Gateway");
    expect(input("connection-url").value).toBe(PROVIDERS[0]!.baseUrl);
    expect(input("connection-key").required).toBe(true);
    expect(byId("connection-delete").hidden).toBe(true);
    const select = byId<HTMLSelectElement>("connection-provider");
    select.value = "custom";
    select.dispatchEvent(new Event("change"));
    expect(input("connection-url").value).toBe("");
    expect(input("connection-name").value).toBe("Diğer (OpenAI uyumlu)");
  });

  it("sends the key once, empties its field at once and closes the form on success", async () => {
    const { bridge } = await setUp();
    const saved = deferred<SettingsView>();
    bridge.saveConnection.mockReturnValueOnce(saved.promise);
    byId("connection-new").click();
    input("connection-url").value = " http://127.0.0.1:9/v1/ ";
    input("connection-key").value = "gizli-anahtar";
    submit("connection-form");
    expect(input("connection-key").value).toBe("");
    expect(bridge.saveConnection).toHaveBeenCalledWith({
      name: "Corvellan Gateway",
      provider: "gateway",
      baseUrl: "http://127.0.0.1:9/v1/",
      apiKey: "gizli-anahtar",
    });
    expect(byId<HTMLButtonElement>("connection-submit").disabled).toBe(true);
    saved.resolve({ ...EMPTY, connections: [OWN] });
    await settle();
    expect(byId("connection-form").hidden).toBe(true);
    expect(text("settings-feedback")).toBe(CONNECTION_SAVED);
    expect(byId<HTMLButtonElement>("connection-submit").disabled).toBe(false);
  });

  it("edits a connection with a stored key without sending one", async () => {
    const { bridge } = await setUp({ ...EMPTY, connections: [OWN] });
    document.querySelector<HTMLButtonElement>(".connection-card")!.click();
    expect(text("connection-form-heading")).toBe("Bağlantıyı düzenle");
    expect(input("connection-key").required).toBe(false);
    expect(input("connection-key").placeholder).toBe("Değiştirmek için yeni anahtar gir");
    expect(byId("connection-delete").hidden).toBe(false);
    input("connection-name").value = "  yeni ad ";
    submit("connection-form");
    await settle();
    expect(bridge.saveConnection).toHaveBeenCalledWith({
      id: "c1",
      name: "yeni ad",
      provider: "custom",
      baseUrl: "http://127.0.0.1:9/v1",
    });
  });

  it("keeps the form open with an error and an empty key field when saving fails", async () => {
    const { bridge } = await setUp();
    bridge.saveConnection.mockRejectedValueOnce(new Error("API anahtarı geçersiz veya çok uzun."));
    byId("connection-new").click();
    input("connection-key").value = "anahtar";
    submit("connection-form");
    await settle();
    expect(byId("connection-form").hidden).toBe(false);
    expect(input("connection-key").value).toBe("");
    expect(text("settings-feedback")).toBe("API anahtarı geçersiz veya çok uzun.");
    expect(byId("settings-feedback").dataset.error).toBe("true");
  });
});

describe("closing the dialog", () => {
  it("ignores Escape while an action runs and closes with the secrets emptied after", async () => {
    const { bridge } = await setUp();
    const saved = deferred<SettingsView>();
    bridge.saveProfile.mockReturnValueOnce(saved.promise);
    submit("profile-form");
    const dialog = byId<HTMLDialogElement>("settings-dialog");
    const escape = () =>
      dialog.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", cancelable: true }));
    escape();
    expect(dialog.open).toBe(true);
    saved.resolve(EMPTY);
    await settle();
    input("corvellan-password").value = "parola";
    escape();
    expect(dialog.open).toBe(false);
    expect(input("corvellan-password").value).toBe("");
  });
});

describe("web sign-in", () => {
  it("polls intervalSeconds apart until connected, then closes and switches", async () => {
    const { bridge, onAccountConnected } = await setUp();
    bridge.pollCorvellanSignIn
      .mockResolvedValueOnce({ status: "pending" })
      .mockResolvedValueOnce({ status: "pending" })
      .mockResolvedValueOnce({ status: "connected", settings: SIGNED_IN });
    byId("corvellan-sign-in").click();
    await settle();
    expect(text("corvellan-account-status")).toBe(
      "Tarayıcıda BCDF-2345 kodunu girip bağlantıyı onayla.",
    );
    expect(byId("corvellan-sign-in-cancel").hidden).toBe(false);
    expect(byId("corvellan-password-form").hidden).toBe(true);
    await vi.advanceTimersByTimeAsync(4999);
    expect(bridge.pollCorvellanSignIn).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    await vi.advanceTimersByTimeAsync(5000);
    expect(bridge.pollCorvellanSignIn).toHaveBeenCalledTimes(2);
    expect(byId<HTMLDialogElement>("settings-dialog").open).toBe(true);
    await vi.advanceTimersByTimeAsync(5000);
    expect(bridge.pollCorvellanSignIn).toHaveBeenCalledTimes(3);
    expect(byId<HTMLDialogElement>("settings-dialog").open).toBe(false);
    expect(onAccountConnected).toHaveBeenCalledTimes(1);
    expect(text("corvellan-account-status")).toBe("Bağlı: ayse@example.com");
  });

  it("closes only after an action that ran when the approval came", async () => {
    const { bridge, onAccountConnected } = await setUp();
    bridge.pollCorvellanSignIn.mockResolvedValueOnce({ status: "connected", settings: SIGNED_IN });
    byId("corvellan-sign-in").click();
    await settle();
    const saved = deferred<SettingsView>();
    bridge.saveProfile.mockReturnValueOnce(saved.promise);
    submit("profile-form");
    await vi.advanceTimersByTimeAsync(5000);
    expect(byId<HTMLDialogElement>("settings-dialog").open).toBe(true);
    saved.resolve(SIGNED_IN);
    await settle();
    expect(byId<HTMLDialogElement>("settings-dialog").open).toBe(false);
    expect(onAccountConnected).toHaveBeenCalledTimes(1);
  });

  it("drops the answer of a poll in flight when cancelled", async () => {
    const { bridge, onAccountConnected } = await setUp();
    const answer = deferred<SignInStatus>();
    bridge.pollCorvellanSignIn.mockReturnValueOnce(answer.promise);
    byId("corvellan-sign-in").click();
    await vi.advanceTimersByTimeAsync(5000);
    byId("corvellan-sign-in-cancel").click();
    await settle();
    expect(bridge.cancelCorvellanSignIn).toHaveBeenCalledTimes(1);
    answer.resolve({ status: "connected", settings: SIGNED_IN });
    await vi.advanceTimersByTimeAsync(30000);
    expect(onAccountConnected).not.toHaveBeenCalled();
    expect(bridge.pollCorvellanSignIn).toHaveBeenCalledTimes(1);
    expect(text("corvellan-account-status")).toBe(NO_ACCOUNT_STATUS);
    expect(byId("corvellan-sign-in").hidden || !byId("corvellan-sign-in-cancel").hidden).toBe(
      false,
    );
  });

  it("ends on an expired code or a failed poll with the error in the account line", async () => {
    const { bridge } = await setUp();
    bridge.pollCorvellanSignIn
      .mockResolvedValueOnce({ status: "expired" })
      .mockRejectedValueOnce(new Error("Corvellan giriş durumu alınamadı."));
    byId("corvellan-sign-in").click();
    await vi.advanceTimersByTimeAsync(5000);
    expect(text("corvellan-account-feedback")).toBe(CODE_EXPIRED);
    expect(byId("corvellan-account-feedback").dataset.error).toBe("true");
    expect(byId("corvellan-sign-in").hidden).toBe(false);
    byId("corvellan-sign-in").click();
    await vi.advanceTimersByTimeAsync(5000);
    expect(text("corvellan-account-feedback")).toBe("Corvellan giriş durumu alınamadı.");
    await vi.advanceTimersByTimeAsync(30000);
    expect(bridge.pollCorvellanSignIn).toHaveBeenCalledTimes(2);
  });
});

describe("password sign-in and sign-out", () => {
  it("empties the password at once, closes after the action and switches", async () => {
    const { bridge, onAccountConnected } = await setUp();
    input("corvellan-email").value = " ayse@example.com ";
    input("corvellan-password").value = " parola ";
    submit("corvellan-password-form");
    expect(input("corvellan-password").value).toBe("");
    expect(text("corvellan-account-feedback")).toBe("Giriş yapılıyor…");
    await settle();
    expect(bridge.signInCorvellanWithPassword).toHaveBeenCalledWith({
      email: "ayse@example.com",
      password: " parola ",
    });
    expect(input("corvellan-email").value).toBe("");
    expect(text("corvellan-account-feedback")).toBe(ACCOUNT_CONNECTED);
    expect(byId<HTMLDialogElement>("settings-dialog").open).toBe(false);
    expect(onAccountConnected).toHaveBeenCalledTimes(1);
  });

  it("shows a refused sign-in in the account line and keeps the dialog open", async () => {
    const { bridge, onAccountConnected } = await setUp();
    bridge.signInCorvellanWithPassword.mockRejectedValueOnce(new Error("Giriş doğrulanamadı."));
    input("corvellan-email").value = "ayse@example.com";
    input("corvellan-password").value = "yanlış";
    submit("corvellan-password-form");
    await settle();
    expect(text("corvellan-account-feedback")).toBe("Giriş doğrulanamadı.");
    expect(input("corvellan-email").value).toBe("ayse@example.com");
    expect(byId<HTMLDialogElement>("settings-dialog").open).toBe(true);
    expect(onAccountConnected).not.toHaveBeenCalled();
  });

  it("signs out and shows the view without account", async () => {
    const { bridge } = await setUp(SIGNED_IN);
    byId("corvellan-sign-out").click();
    await settle();
    expect(bridge.signOutCorvellan).toHaveBeenCalledTimes(1);
    expect(text("corvellan-account-feedback")).toBe(SIGNED_OUT);
    expect(text("corvellan-account-status")).toBe(NO_ACCOUNT_STATUS);
  });
});

describe("the window's close", () => {
  it("waits for a running save; its failure fails the close and shows afterwards", async () => {
    const { panel, bridge, closing } = await setUp();
    const saved = deferred<SettingsView>();
    bridge.saveConnection.mockReturnValueOnce(saved.promise);
    byId("connection-new").click();
    input("connection-key").value = "anahtar";
    submit("connection-form");
    closing.value = true;
    const close = panel.prepareClose();
    saved.reject(new Error("Bağlantı ayarları kaydedilemedi."));
    await expect(close).rejects.toThrow("Bağlantı ayarları kaydedilemedi.");
    expect(byId<HTMLButtonElement>("connection-submit").disabled).toBe(true);
    closing.value = false;
    byId("settings-feedback").textContent = "";
    panel.resumeAfterCloseFailure();
    expect(text("settings-feedback")).toBe("Bağlantı ayarları kaydedilemedi.");
    expect(byId<HTMLButtonElement>("connection-submit").disabled).toBe(false);
  });

  it("empties the secret fields and ends a waiting sign-in", async () => {
    const { panel, bridge, closing } = await setUp();
    byId("corvellan-sign-in").click();
    await settle();
    byId("connection-new").click();
    input("connection-key").value = "anahtar";
    input("corvellan-password").value = "parola";
    closing.value = true;
    await panel.prepareClose();
    expect(input("connection-key").value + input("corvellan-password").value).toBe("");
    expect(bridge.cancelCorvellanSignIn).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(30000);
    expect(bridge.pollCorvellanSignIn).not.toHaveBeenCalled();
  });
});
