// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import { deferred } from "../../../tests/deferred";
import { loadPageDocument } from "../../../tests/page-document";
import {
  byId,
  EMPTY,
  fakeBridge,
  input,
  NOW,
  OWN,
  setUp,
  settle,
  SIGNED_IN,
  STATE,
  submit,
  text,
  useSettingsPage,
} from "../../../tests/settings-fixture";
import type { SettingsView } from "../../model/ai-types";
import { EXPIRED_STATUS, NO_ACCOUNT_STATUS } from "./settings-account";
import { NO_CONNECTIONS } from "./settings-connections";
import { SettingsPanel } from "./settings-panel";

useSettingsPage();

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
