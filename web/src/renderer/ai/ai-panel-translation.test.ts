// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from "vitest";
import { byId, generateButton, opened, text } from "../../../tests/ai-panel-fixture";
import { deferred } from "../../../tests/deferred";
import { loadPageDocument } from "../../../tests/page-document";
import type { GenerationResult } from "../../model/ai-types";
import * as T from "./ai-panel-texts";

beforeEach(() => loadPageDocument());

describe("word translation", () => {
  const term = {
    requestId: "t1",
    text: "  bilgi   işlem ",
    sourceLanguage: "tr",
    targetLanguage: "en",
  };

  it.each([
    [{ text: "   " }, T.TERM_INVALID],
    [{ text: "bir iki üç dört beş altı yedi sekiz dokuz" }, T.TERM_INVALID],
    [{ requestId: "t 1" }, T.TERM_INVALID],
    [{ targetLanguage: "auto" }, T.TERM_INVALID],
    [{ targetLanguage: "tr" }, T.TERM_SAME_LANGUAGE],
  ])("refuses %o", async (change, message) => {
    const { panel } = await opened();
    await expect(panel.translateTerm({ ...term, ...change })).rejects.toThrow(new Error(message));
  });

  it("translates with the chosen connection and returns the answer", async () => {
    const { panel, bridge } = await opened();
    const result = await panel.translateTerm(term);
    expect(bridge.generate).toHaveBeenCalledWith({
      requestId: "t1",
      connectionId: "gw",
      mode: "router",
      operation: "translate",
      text: "bilgi işlem",
      textLanguage: "tr",
      targetLanguage: "en",
      instruction: "",
    });
    expect(result.text).toBe("Yeni metin");
    expect(text("ai-feedback")).toBe("Sözcük çevirisi tamamlandı. Kullanılan model: routed-model.");
    expect(panel.isBusy()).toBe(false);
  });

  it("is refused while a generation runs and stops on its own cancel", async () => {
    const { panel, bridge } = await opened();
    const held = deferred<GenerationResult>();
    bridge.generate.mockReturnValueOnce(held.promise);
    generateButton().click();
    await expect(panel.translateTerm(term)).rejects.toThrow(new Error(T.TERM_BUSY));
    byId("ai-cancel").click();
    bridge.generate.mockReturnValueOnce(deferred<GenerationResult>().promise);
    const running = panel.translateTerm(term);
    panel.cancelTermTranslation("other");
    expect(panel.isBusy()).toBe(true);
    panel.cancelTermTranslation("t1");
    await expect(running).rejects.toThrow(new Error(T.TERM_CANCELED));
    expect(bridge.cancelAI).toHaveBeenLastCalledWith("t1");
    expect(panel.isBusy()).toBe(false);
  });
});
