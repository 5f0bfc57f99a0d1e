// @vitest-environment jsdom
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { loadPageDocument } from "../../../tests/page-document";
import type { HelpCalls } from "../../shell/bridge/help";
import { DesktopSections } from "../app/desktop-sections";
import { PanelRegistry } from "../app/panel-registry";
import { registerHelpPanels } from "./help-registration";

function setUp(language = "auto") {
  loadPageDocument();
  const calls: HelpCalls = {
    askHelp: vi.fn(() => new Promise(() => undefined)),
    cancelHelp: vi.fn(async () => undefined),
    lookupReference: vi.fn(() => new Promise(() => undefined)),
    cancelReference: vi.fn(async () => undefined),
    openReference: vi.fn(async () => true),
    openReferenceLicense: vi.fn(async () => true),
  };
  const panels = new PanelRegistry();
  const host = { closing: false, language };
  const made = registerHelpPanels(calls, panels, {
    isClosing: () => host.closing,
    focusEditor: () => undefined,
    focusText: () => undefined,
    textLanguage: () => host.language,
    activeDocument: () => {
      throw new Error("no document");
    },
    openSettings: () => undefined,
    account: () => undefined,
    updateTitles: () => undefined,
    refreshOutput: () => undefined,
    flushWorkspace: async () => undefined,
  });
  return { ...made, calls, panels, host };
}

const shown = (id: string) => !(document.getElementById(id) as HTMLElement).hidden;

describe("the help panels in the page", () => {
  beforeEach(() => vi.restoreAllMocks());

  it("toggles help from the sidebar and hides the reference panel", () => {
    const { panels } = setUp();
    panels.lookup({ text: "kitap" });
    expect(shown("reference-panel")).toBe(true);
    document.getElementById("help-toggle")?.click();
    expect([shown("help-panel"), shown("reference-panel")]).toEqual([true, false]);
    expect(document.getElementById("help-toggle")?.getAttribute("aria-expanded")).toBe("true");
    document.getElementById("help-toggle")?.click();
    expect(shown("help-panel")).toBe(false);
  });

  it("closes help and opens the reference panel on a lookup, not while closing", () => {
    const { panels, host } = setUp();
    document.getElementById("help-toggle")?.click();
    panels.lookup({ text: "kitap" });
    expect([shown("help-panel"), shown("reference-panel")]).toEqual([false, true]);
    expect((document.getElementById("reference-query") as HTMLInputElement).value).toBe("kitap");
    panels.documentShown();
    host.closing = true;
    panels.lookup({ text: "kalem" });
    expect(shown("reference-panel")).toBe(false);
  });

  it("hides the reference panel on a document switch and follows a language change", () => {
    const { panels, calls, host } = setUp();
    panels.lookup({ text: "kitap" });
    document.getElementById("reference-dictionary")?.click();
    panels.documentShown();
    expect(shown("reference-panel")).toBe(false);
    expect(calls.cancelReference).toHaveBeenCalledTimes(1);
    host.language = "de";
    panels.languageChanged();
    expect((document.getElementById("reference-source-language") as HTMLSelectElement).value).toBe(
      "de",
    );
    expect(document.getElementById("reference-language-context")?.textContent).toBe(
      "Metin: Almanca · Ortam: Türkçe",
    );
  });

  it("cancels both panels' requests for a close and gives both back after an aborted one", async () => {
    const { panels, calls, host } = setUp();
    document.getElementById("help-toggle")?.click();
    const input = document.getElementById("help-question") as HTMLInputElement;
    input.value = "soru";
    (document.getElementById("help-form") as HTMLFormElement).requestSubmit();
    panels.lookup({ text: "kitap" });
    document.getElementById("reference-dictionary")?.click();
    host.closing = true;
    await panels.prepareClose();
    expect(calls.cancelHelp).toHaveBeenCalledTimes(1);
    expect(calls.cancelReference).toHaveBeenCalledTimes(1);
    const direction = document.getElementById("reference-text-to-interface") as HTMLButtonElement;
    expect([input.disabled, direction.disabled]).toEqual([true, true]);
    host.closing = false;
    panels.resumeAfterCloseFailure();
    expect([input.disabled, direction.disabled]).toEqual([false, false]);
  });

  it("hides both panels with the editor's section and shows them again with it", () => {
    const { panels } = setUp();
    const style = document.createElement("style");
    style.textContent = readFileSync(resolve(import.meta.dirname, "../../../app.css"), "utf8");
    document.head.append(style);
    const sections = new DesktopSections({
      isClosing: () => false,
      rememberDestination: () => undefined,
      openNews: () => undefined,
      updateTitles: () => undefined,
      refreshOutput: () => undefined,
      focusText: () => undefined,
    });
    const display = (id: string) => getComputedStyle(document.getElementById(id)!).display;
    const openers: [string, () => void][] = [
      ["help-panel", () => document.getElementById("help-toggle")?.click()],
      ["reference-panel", () => panels.lookup({ text: "kitap" })],
    ];
    for (const [id, open] of openers) {
      open();
      expect(display(id)).toBe("flex");
      sections.select("gazetto");
      expect(display(id)).toBe("none");
      sections.select("tellora");
      expect([display(id), shown(id)]).toEqual(["flex", true]);
    }
  });
});
