// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import { deferred } from "../../../tests/deferred";
import {
  byId,
  input,
  setUp,
  settle,
  SIGNED_IN,
  submit,
  text,
  useSettingsPage,
} from "../../../tests/settings-fixture";
import type { SettingsView, SignInStatus } from "../../model/ai-types";
import { ACCOUNT_CONNECTED, CODE_EXPIRED, NO_ACCOUNT_STATUS, SIGNED_OUT } from "./settings-account";

useSettingsPage();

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
