// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from "vitest";
import { editField, pressKeys, typeInField } from "../../tests/field-typing";
import { watchFieldHistories } from "./field-undo";

const byId = <T extends HTMLElement>(id: string) => document.getElementById(id) as T;
const title = () => byId<HTMLInputElement>("title");

/** What the document editor's own history was asked to do by the engine. */
let editorSaw: string[] = [];
/** What the title's own listener was told. */
let titleSaw: string[] = [];

beforeEach(() => {
  document.body.innerHTML = `
    <input id="title" value="Başlık">
    <input id="search" type="search">
    <textarea id="note"></textarea>
    <input id="box" type="checkbox">
    <div class="ql-editor" id="editor" contenteditable="true"><p>Belgenin sözleri.</p></div>`;
  editorSaw = [];
  titleSaw = [];
  byId("editor").addEventListener("beforeinput", (event) => editorSaw.push(event.inputType));
  title().addEventListener("input", () => titleSaw.push(title().value));
  watchFieldHistories(document);
  watchFieldHistories(document); // a second call adds nothing
  title().focus();
  title().setSelectionRange(6, 6);
});

const historyInput = (inputType: string) =>
  new InputEvent("beforeinput", { bubbles: true, cancelable: true, inputType });

describe("field undo and redo", () => {
  it("takes back the field's typing with its keys, stops at its first state and redoes", () => {
    typeInField(title(), "ab");
    expect(title().value).toBe("Başlıkab");
    for (let press = 0; press < 3; press += 1) expect(pressKeys(title(), "Control+z")).toBe(true);
    expect([title().value, title().selectionStart]).toEqual(["Başlık", 6]);
    expect(pressKeys(title(), "Control+y")).toBe(true);
    expect(pressKeys(title(), "Control+Shift+Z")).toBe(true);
    expect(title().value).toBe("Başlıkab");
    // The field's own listener hears every change, so what it stores follows.
    expect(titleSaw).toEqual(["Başlıka", "Başlıkab", "Başlıka", "Başlık", "Başlıka", "Başlıkab"]);
    expect(editorSaw).toEqual([]);
  });

  it.each(["Control+Shift+y", "Control+Alt+z", "Shift+Z", "z", "Control+x"])(
    "leaves %s alone",
    (keys) => {
      typeInField(title(), "ab");
      expect(pressKeys(title(), keys)).toBe(false);
      expect(title().value).toBe("Başlıkab");
    },
  );

  it("keeps each field's history apart, text areas and search fields included", () => {
    typeInField(title(), "a");
    const search = byId<HTMLInputElement>("search");
    const note = byId<HTMLTextAreaElement>("note");
    typeInField(search, "haber");
    typeInField(note, "not");
    note.setSelectionRange(2, 3);
    editField(note, "", "deleteContentBackward");
    pressKeys(search, "Control+z");
    pressKeys(note, "Control+z");
    expect([title().value, search.value, note.value]).toEqual(["Başlıka", "habe", "not"]);
    expect([note.selectionStart, note.selectionEnd]).toEqual([2, 3]);
    pressKeys(note, "Control+z");
    expect(note.value).toBe("no");
  });

  it("offers nothing to undo in a field the page filled since the user's last edit", () => {
    typeInField(title(), "ab");
    title().value = "Başka belge";
    expect(pressKeys(title(), "Control+z")).toBe(true);
    expect(title().value).toBe("Başka belge");
    title().setSelectionRange(0, 0);
    typeInField(title(), "Y");
    pressKeys(title(), "Control+z");
    pressKeys(title(), "Control+z");
    expect(title().value).toBe("Başka belge");
  });

  it("stops the engine's undo from reaching the document editor while a field has the focus", () => {
    typeInField(title(), "ab");
    const aimed = historyInput("historyUndo");
    byId("editor").dispatchEvent(aimed);
    expect([aimed.defaultPrevented, editorSaw, title().value]).toEqual([true, [], "Başlıka"]);
    const atField = historyInput("historyRedo");
    title().dispatchEvent(atField);
    expect([atField.defaultPrevented, title().value]).toEqual([true, "Başlıkab"]);
  });

  it("leaves the document editor's own undo to the editor", () => {
    byId("editor").focus();
    const own = historyInput("historyUndo");
    byId("editor").dispatchEvent(own);
    expect([own.defaultPrevented, editorSaw]).toEqual([false, ["historyUndo"]]);
    expect(pressKeys(byId("editor"), "Control+z")).toBe(false);
    byId("box").focus();
    expect(pressKeys(byId("box"), "Control+z")).toBe(false);
  });
});
