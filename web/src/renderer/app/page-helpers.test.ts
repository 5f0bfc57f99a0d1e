// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from "vitest";
import { applyNativeHistoryAction } from "../../shell/edit-actions";
import { watchFieldHistories } from "../../shell/field-undo";
import { pressKeys, typeInField } from "../../../tests/field-typing";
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
      <input id="find-query" value="bul">
      <textarea id="note"></textarea>
      <input id="case" type="checkbox">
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
    watchFieldHistories(document);
  });

  // The engine's edit command is never run: its one history holds the editor's typing too.
  it.each([
    ["the find field", "find-query", "undo", "bul", []],
    ["a text area after an undo", "note", "redo", "yaz", []],
    ["a check box", "case", "undo", null, []],
    ["inside an editable region", "inner", "undo", null, []],
    ["the document editor", "line", "undo", null, ["undo"]],
    ["the editor with redo disabled", "line", "redo", null, []],
    ["a plaintext-only region", "plain", "undo", null, ["undo"]],
    ["an upper-case TRUE region", "upper", "undo", null, ["undo"]],
    ["nothing focused", null, "undo", null, ["undo"]],
    ["an unknown action", "find-query", "paste", "bul!", []],
    ["the toolbar hidden by the news section", null, "undo", null, [], true],
    ["a field while the toolbar is hidden", "find-query", "undo", "bul", [], true],
  ])("with %s", (_about, focused, action, value, clicked, covered = false) => {
    document.getElementById("format-bar")!.hidden = covered;
    const find = document.getElementById("find-query") as HTMLInputElement;
    find.setSelectionRange(3, 3);
    typeInField(find, "!");
    const note = document.getElementById("note") as HTMLTextAreaElement;
    typeInField(note, "yaz");
    if (focused !== null) document.getElementById(focused)!.focus();
    if (focused === "note") pressKeys(note, "Control+z");
    expect(document.activeElement?.id ?? "").toBe(focused ?? "");
    applyNativeHistoryAction(action, document);
    expect(execCommand).not.toHaveBeenCalled();
    expect(clicks).toEqual(clicked);
    if (value !== null) expect((document.activeElement as HTMLInputElement).value).toBe(value);
  });
});
