// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { deferred } from "../../../tests/deferred";
import {
  byId,
  EMPTY,
  input,
  OWN,
  setUp,
  settle,
  submit,
  text,
  useSettingsPage,
} from "../../../tests/settings-fixture";
import { PROVIDERS, type SettingsView } from "../../model/ai-types";
import { CONNECTION_SAVED } from "./settings-connections";

useSettingsPage();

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
