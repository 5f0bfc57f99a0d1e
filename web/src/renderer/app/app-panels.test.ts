// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import {
  askInAIPanel,
  byId,
  fakeBridge,
  flush,
  selectByUser,
  text,
} from "../../../tests/ai-app-bridge";
import { deferred } from "../../../tests/deferred";
import "../../../tests/jsdom-layout";
import { loadPageDocument } from "../../../tests/page-document";
import {
  startApplicationsOnFreshPages,
  trackApplication,
} from "../../../tests/started-applications";
import type { GenerationRequest, GenerationResult } from "../../model/ai-types";
import type { Workspace } from "../../model/document-codec";
import type { DesktopBridge } from "../../shell/desktop-bridge";
import { AIPanel } from "../ai/ai-panel";
import * as T from "../ai/ai-panel-texts";
import { AiResults } from "../editor/ai-results";
import { setUpApplication } from "./app";

let ids = 0;

async function started(stored?: Workspace | Error) {
  const fake = fakeBridge(stored);
  const app = setUpApplication(fake.bridge as unknown as DesktopBridge, {
    newId: () => `yeni-${++ids}`,
    now: () => "2024-06-01T12:00:00.000Z",
  });
  trackApplication(app);
  await app.initialization;
  return { ...fake, app };
}

const messageText = () => (byId("message-bar").hidden ? null : byId("message-text").textContent);
const settingsOpen = () => byId<HTMLDialogElement>("settings-dialog").open;

startApplicationsOnFreshPages();

describe("the settings and AI panels in the application", () => {
  it("reads the settings after start-up and hands the view to the AI panel", async () => {
    const { bridge, handlers } = await started();
    expect(bridge.getSettings).toHaveBeenCalledTimes(1);
    const choices = [...byId<HTMLSelectElement>("ai-connection").options].map((o) => o.text);
    expect(choices).toEqual(["Kendi sunucum"]);
    expect(messageText()).toBeNull();
    byId("profile-toggle").click();
    expect(settingsOpen()).toBe(true);
    byId<HTMLDialogElement>("settings-dialog").close();
    handlers.menu?.("updates");
    expect(settingsOpen()).toBe(true);
  });

  it("starts no panel after a failed load, and shows a failed settings read", async () => {
    const failed = await started(new Error("Okunamadı."));
    expect(failed.bridge.getSettings).not.toHaveBeenCalled();
    byId("profile-toggle").click();
    expect(settingsOpen()).toBe(false);
    loadPageDocument();
    const fake = fakeBridge();
    fake.bridge.getSettings.mockRejectedValueOnce(new Error("Ayarlar okunamadı."));
    const app = trackApplication(setUpApplication(fake.bridge as unknown as DesktopBridge));
    await app.initialization;
    expect(messageText()).toBe("İşlem tamamlanamadı. Ayarlar okunamadı.");
    expect(byId<HTMLInputElement>("document-title").value).toBe("Belge a");
  });

  it("opens the AI panel from its button and keeps its scope on the selection, text and language", async () => {
    const { app, bridge } = await started();
    // Closed, the panel reads no text: typing into a long document stays cheap.
    const snapshots = vi.spyOn(AiResults.prototype, "getTextSnapshot");
    selectByUser(app.editor, 0, 3);
    app.editor.insertText(0, "-", "user");
    await new Promise((done) => requestAnimationFrame(done));
    expect(snapshots).not.toHaveBeenCalled();
    app.editor.deleteText(0, 1, "user");
    byId("ai-toggle").click();
    expect(byId("ai-panel").hidden).toBe(false);
    expect(snapshots).toHaveBeenCalled();
    await vi.waitFor(() => expect(bridge.getModels).toHaveBeenCalledWith("own"));
    selectByUser(app.editor, 0, 7);
    expect(text("ai-scope-description")).toBe(T.SCOPE_TEXTS.selection[0]);
    expect(text("ai-scope-count")).toBe("7 karakter");
    selectByUser(app.editor, 3, 0);
    expect(text("ai-scope-description")).toBe(T.SCOPE_TEXTS.document[0]);
    app.editor.insertText(0, "Ah, ", "user");
    await vi.waitFor(() => expect(text("ai-scope-count")).toBe("17 karakter"));
    const language = byId<HTMLSelectElement>("document-language");
    language.value = "en";
    language.dispatchEvent(new Event("change"));
    expect(text("ai-language-description")).toBe("Metin dili: İngilizce");
    byId("ai-toggle").click();
    expect(byId("ai-panel").hidden).toBe(true);
  });

  it("puts a generated text into the document through the application", async () => {
    const { app, bridge } = await started();
    byId("ai-toggle").click();
    await vi.waitFor(() => expect(byId<HTMLButtonElement>("ai-generate").disabled).toBe(false));
    selectByUser(app.editor, 13, 0);
    askInAIPanel("Bir söz ekle");
    byId("ai-generate").click();
    await vi.waitFor(() => expect(text("ai-feedback")).toMatch(/^AI metni imleç konumuna/));
    expect(bridge.generate).toHaveBeenCalledTimes(1);
    expect(app.editor.getText()).toBe("Merhaba dünya yeni söz\n");
    expect(app.activeDocument().attribution?.contributions).toHaveLength(1);
  });

  it("holds the page busy during a request, cancels it on close and refreshes after an abort", async () => {
    const { app, bridge, handlers } = await started();
    byId("ai-toggle").click();
    await vi.waitFor(() => expect(byId<HTMLButtonElement>("ai-generate").disabled).toBe(false));
    selectByUser(app.editor, 0, 7);
    const answer = deferred<GenerationResult>();
    bridge.generate.mockReturnValueOnce(answer.promise);
    byId("ai-generate").click();
    await flush();
    expect(app.panels.isBusy()).toBe(true);
    const refreshes = vi.spyOn(AIPanel.prototype, "refreshScope");
    const close = handlers.beforeClose?.();
    await close;
    const sent = bridge.generate.mock.calls[0]![0] as GenerationRequest;
    expect(bridge.cancelAI).toHaveBeenCalledWith(sent.requestId);
    expect(app.panels.isBusy()).toBe(false);
    expect(refreshes).not.toHaveBeenCalled();
    handlers.closeAborted?.();
    expect(refreshes).toHaveBeenCalled();
    expect(text("ai-scope-description")).toBe(T.SCOPE_TEXTS.selection[0]);
    expect(byId<HTMLButtonElement>("ai-generate").disabled).toBe(false);
  });

  it("opens the panel to run a stored request again", async () => {
    const { app, bridge } = await started();
    const apply = vi.fn(() => true);
    app.panels.regenerate(
      {
        requestId: "eski_1",
        connectionId: "own",
        mode: "direct",
        modelId: "m1",
        operation: "rewrite",
        instruction: "",
        text: "Merhaba",
      },
      apply,
    );
    expect(byId("ai-panel").hidden).toBe(false);
    await vi.waitFor(() => expect(apply).toHaveBeenCalledTimes(1));
    const sent = bridge.generate.mock.calls[0]![0] as GenerationRequest;
    expect(sent.requestId).not.toBe("eski_1");
    expect(text("ai-feedback")).toMatch(/^AI katkısı yenilendi/);
  });
});
