import { By } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startApp, waitForPageValue, type RunningApp } from "./harness/app";
import { pressNativeKeys } from "./harness/page";

/** Every element id of the page's static document. */
const PAGE_IDS = [
  "desktop-product",
  "window-document",
  "file-actions",
  "new-document",
  "open-document",
  "save-document",
  "export-format",
  "article-export-options",
  "social-export-options",
  "instagram-image-export-option",
  "blogger-export-option",
  "print-document",
  "desktop-sections",
  "gazetto-tab",
  "tellora-tab",
  "format-bar",
  "source-badge",
  "source-info",
  "source-status",
  "toolbar",
  "undo",
  "redo",
  "document-language",
  "ai-toggle",
  "find-toggle",
  "workspace",
  "document-count",
  "document-list",
  "help-toggle",
  "profile-toggle",
  "profile-label",
  "find-bar",
  "find-query",
  "find-count",
  "find-previous",
  "find-next",
  "find-close",
  "find-case-sensitive",
  "replace-query",
  "replace-one",
  "replace-all",
  "message-bar",
  "message-text",
  "message-dismiss",
  "document-compatibility",
  "page-ruler",
  "output-view-bar",
  "output-view-label",
  "output-view-status",
  "output-view-jump",
  "output-view-policy",
  "page-scroll",
  "document-title",
  "editor",
  "document-source-legend",
  "word-count",
  "character-count",
  "save-status",
  "save-status-text",
  "gazetto",
  "ai-declaration-context",
  "ai-declaration-dialog",
  "ai-declaration-form",
  "ai-declaration-title",
  "ai-declaration-model",
  "ai-declaration-cancel",
  "elsevier-guidance-template",
  "article-disclosure-dialog",
  "article-disclosure-form",
  "article-disclosure-title",
  "article-disclosure-placement",
  "article-disclosure-language",
  "article-disclosure-tools",
  "article-disclosure-purpose",
  "article-disclosure-oversight",
  "article-disclosure-reviewed",
  "article-disclosure-status",
  "article-disclosure-cancel",
  "article-disclosure-save",
  // The attribution view moves the declaration button into its panel, at the body's end.
  "ai-declaration-button",
];

describe("the page shell", () => {
  let app: RunningApp;

  beforeAll(async () => {
    app = await startApp();
  });

  afterAll(async () => {
    await app?.stop();
  });

  it("holds every element of the page once, in document order", async () => {
    const found = await app.driver.executeScript<{ counts: number[]; order: string[] }>(
      `const ids = arguments[0];
       return {
         counts: ids.map((id) => document.querySelectorAll("[id='" + id + "']").length),
         order: [...document.querySelectorAll("[id]")].map((node) => node.id).filter((id) => ids.includes(id)),
       };`,
      PAGE_IDS,
    );
    expect(found.counts).toEqual(PAGE_IDS.map(() => 1));
    expect(found.order).toEqual(PAGE_IDS);
  });

  it("started with printing shown and no failure", async () => {
    // The application module names the window after the document it shows.
    await waitForPageValue(
      app.driver,
      "return document.getElementById('save-status-text').textContent",
      "Bu bilgisayara kaydedildi",
    );
    const state = await app.driver.executeScript<unknown[]>(
      `const pdf = document.querySelector("#export-format option[value='pdf']");
       const print = document.getElementById("print-document");
       return [document.documentElement.dataset.desktopHost,
               print.hidden || getComputedStyle(print).display === "none",
               pdf.hidden || pdf.disabled,
               document.getElementById("message-bar").hidden,
               document.title];`,
    );
    expect(state).toEqual(["vantor", false, false, true, "İlk sayfa — CorVellan"]);
  });

  it("keeps window.tellora against replacement and reconfiguration", async () => {
    const outcome = await app.driver.executeScript<Record<string, unknown>>(
      `"use strict";
       const bridge = window.tellora;
       const attempt = (change) => {
         try { change(); return "changed"; } catch (error) { return error.constructor.name; }
       };
       const descriptor = Object.getOwnPropertyDescriptor(window, "tellora");
       return {
         assign: attempt(() => { window.tellora = {}; }),
         remove: attempt(() => { delete window.tellora; }),
         redefine: attempt(() => Object.defineProperty(window, "tellora", { value: {} })),
         reconfigure: attempt(() => Object.defineProperty(window, "tellora", { configurable: true })),
         addMethod: attempt(() => { bridge.loadWorkspace = () => null; }),
         same: window.tellora === bridge,
         flags: [descriptor.writable, descriptor.configurable, descriptor.enumerable],
         frozen: [Object.isFrozen(bridge), Object.isFrozen(bridge.news), Object.isFrozen(bridge.blogger)],
       };`,
    );
    expect(outcome).toEqual({
      assign: "TypeError",
      remove: "TypeError",
      redefine: "TypeError",
      reconfigure: "TypeError",
      addMethod: "TypeError",
      same: true,
      flags: [false, false, false],
      frozen: [true, true, true],
    });
  });

  it("answers the update state and maps a native failure to the family's fixed text", async () => {
    const state = await app.driver.executeAsyncScript<unknown>(
      `const done = arguments[arguments.length - 1];
       window.tellora.getUpdateState().then(done, (error) => done(error.message));`,
    );
    expect(state).toEqual({
      version: "0.6.9",
      status: "unconfigured",
      automatic: false,
      message: "Bu paket için imzalı güncelleme kanalı yapılandırılmadı.",
      canCheck: false,
      canInstall: false,
    });
    const message = await app.driver.executeAsyncScript<string>(
      `const done = arguments[arguments.length - 1];
       window.tellora.installUpdate().then(() => done("answered"), (error) => done(error.message));`,
    );
    expect(message).toBe("Tellora güncelleme işlemi tamamlanamadı.");
  });

  it("undoes in the focused text field when the native Edit menu asks", async () => {
    const title = "return document.getElementById('document-title').value";
    const before = await app.driver.executeScript<string>(title);
    await app.driver.executeScript(
      `const field = document.getElementById("document-title");
       field.focus();
       field.setSelectionRange(field.value.length, field.value.length);
       document.execCommand("insertText", false, " yeni");`,
    );
    await waitForPageValue(app.driver, title, `${before} yeni`);
    pressNativeKeys("ctrl+z");
    await waitForPageValue(app.driver, title, before);
    pressNativeKeys("ctrl+shift+z");
    await waitForPageValue(app.driver, title, `${before} yeni`);
  });

  it("leaves undo in the document editor to the toolbar's button", async () => {
    await app.driver.executeScript(
      `window.historyClicks = [];
       for (const id of ["undo", "redo"]) {
         document.getElementById(id).addEventListener("click", () => window.historyClicks.push(id));
       }`,
    );
    await app.driver.findElement(By.css("#editor .ql-editor")).sendKeys("metin");
    const disabled = (id: string) => `return document.getElementById("${id}").disabled`;
    await waitForPageValue(app.driver, disabled("undo"), false);
    pressNativeKeys("ctrl+z");
    await waitForPageValue(app.driver, disabled("redo"), false);
    pressNativeKeys("ctrl+shift+z");
    await waitForPageValue(app.driver, "return window.historyClicks", ["undo", "redo"]);
  });
});
