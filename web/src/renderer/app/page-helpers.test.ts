// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from "vitest";
import { applyNativeHistoryAction } from "../../shell/edit-actions";
import { element, errorMessage, GENERIC_ERROR, option } from "./dom";
import { shortcutLabel } from "./shortcuts";

describe("shortcutLabel", () => {
  it.each([
    ["S", "Win32", "Ctrl+S"],
    ["Shift+Z", "Linux x86_64", "Ctrl+Shift+Z"],
    ["Enter", "", "Ctrl+Enter"],
    ["S", "MacIntel", "⌘S"],
    ["Shift+Z", "macintosh", "⇧⌘Z"],
  ])("%s on %j reads %s", (shortcut, platform, label) => {
    expect(shortcutLabel(shortcut, platform)).toBe(label);
  });
});

describe("dom helpers", () => {
  it("finds elements by id and names a missing one", () => {
    document.body.innerHTML = `<p id="var">x</p>`;
    expect(element("var").textContent).toBe("x");
    expect(() => element("yok")).toThrow(new Error("Eksik arayüz öğesi: yok"));
  });

  it("makes option elements", () => {
    const made = option("tr", "Türkçe");
    expect([made.value, made.textContent, made.disabled]).toEqual(["tr", "Türkçe", false]);
    expect(option("", "—", true).disabled).toBe(true);
  });

  it.each([
    [new Error("Belge açılamadı."), "Belge açılamadı."],
    [new TypeError("tür"), "tür"],
    ["metin", GENERIC_ERROR],
    [null, GENERIC_ERROR],
    [{ message: "nesne" }, GENERIC_ERROR],
  ])("errorMessage of %j", (thrown, message) => {
    expect(errorMessage(thrown)).toBe(message);
  });
});

describe("applyNativeHistoryAction", () => {
  const execCommand = vi.fn((_command: string) => true);
  const clicks: string[] = [];

  beforeEach(() => {
    document.body.innerHTML = `
      <input id="find-query">
      <textarea id="note"></textarea>
      <div id="plain" contenteditable="plaintext-only" tabindex="-1"></div>
      <div id="upper" contenteditable="TRUE" tabindex="-1"></div>
      <div class="ql-editor" contenteditable="true"><p id="line" tabindex="-1">metin</p></div>
      <div id="field-host" contenteditable="true"><span id="inner" tabindex="-1">x</span></div>
      <div id="format-bar"><button id="undo">Geri al</button><button id="redo" disabled>Yinele</button></div>`;
    clicks.length = 0;
    execCommand.mockClear();
    document.execCommand = execCommand;
    for (const id of ["undo", "redo"]) {
      document.getElementById(id)!.addEventListener("click", () => clicks.push(id));
    }
  });

  it.each([
    ["the find field", "find-query", "undo", ["undo"], []],
    ["a text area", "note", "redo", ["redo"], []],
    ["inside an editable region", "inner", "undo", ["undo"], []],
    ["the document editor", "line", "undo", [], ["undo"]],
    ["the editor with redo disabled", "line", "redo", [], []],
    ["a plaintext-only region", "plain", "undo", [], ["undo"]],
    ["an upper-case TRUE region", "upper", "undo", [], ["undo"]],
    ["nothing focused", null, "undo", [], ["undo"]],
    ["an unknown action", "find-query", "paste", [], []],
    ["the toolbar hidden by the news section", null, "undo", [], [], true],
    ["a field while the toolbar is hidden", "find-query", "undo", ["undo"], [], true],
  ])("with %s", (_about, focused, action, commands, clicked, covered = false) => {
    document.getElementById("format-bar")!.hidden = covered;
    if (focused !== null) document.getElementById(focused)!.focus();
    expect(document.activeElement?.id ?? "").toBe(focused ?? "");
    applyNativeHistoryAction(action, document);
    expect(execCommand.mock.calls.map(([command]) => command)).toEqual(commands);
    expect(clicks).toEqual(clicked);
  });
});
