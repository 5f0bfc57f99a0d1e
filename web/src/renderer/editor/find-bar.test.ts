// @vitest-environment jsdom
import Quill from "quill";
import type History from "quill/modules/history";
import type Delta from "quill-delta";
import type { Op } from "quill-delta";
import { describe, expect, it, vi } from "vitest";
import { loadPageDocument } from "../../../tests/page-document";
import { ALREADY_REPLACED, FindBar, NO_RESULTS } from "./find-bar";
import { MATCH_HIGHLIGHT } from "./match-highlight";

// jsdom lays nothing out and has no range geometry; the editor asks for it when scrolling.
const NO_BOX = { x: 0, y: 0, top: 0, bottom: 0, left: 0, right: 0, width: 0, height: 0 };
Range.prototype.getBoundingClientRect ??= () => ({ ...NO_BOX, toJSON: () => NO_BOX });

// jsdom has no highlight registry; the engine's keeps the ranges of each named highlight.
const highlights = new Map<string, Set<Range>>();
vi.stubGlobal("CSS", { highlights });
vi.stubGlobal(
  "Highlight",
  class extends Set<Range> {
    constructor(...ranges: Range[]) {
      super(ranges);
    }
  },
);

/** The painted current match: its text and where it starts in the editor's text. */
function paintedMatch(editor: Quill): { text: string; index: number } | null {
  const ranges = [...(highlights.get(MATCH_HIGHLIGHT) ?? [])];
  if (ranges.length === 0) return null;
  expect(ranges).toHaveLength(1);
  const range = ranges[0]!;
  const blot = editor.scroll.find(range.startContainer, true);
  if (blot === null) throw new Error("the painted range is not in the editor");
  return { text: range.toString(), index: blot.offset(editor.scroll) + range.startOffset };
}

const REPLACED = (count: string) =>
  `${count} eşleşme değiştirildi. Geri al ile tek adımda geri getirebilirsin.`;

const byId = <T extends HTMLElement = HTMLElement>(id: string) => document.getElementById(id) as T;
const query = () => byId<HTMLInputElement>("find-query");
const replacement = () => byId<HTMLInputElement>("replace-query");
const count = () => byId("find-count").textContent;
const disabled = (id: string) => byId<HTMLButtonElement>(id).disabled;

function type(input: HTMLInputElement, value: string): void {
  input.value = value;
  input.dispatchEvent(new Event("input"));
}

function press(target: HTMLElement, key: string, init: KeyboardEventInit = {}): void {
  target.dispatchEvent(
    new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init }),
  );
}

/** The contents and page that Quill builds for the contents from scratch. */
function rebuilt(contents: Delta): { contents: Delta; html: string } {
  const host = document.createElement("div");
  document.body.append(host);
  const editor = new Quill(host);
  editor.setContents(contents, "silent");
  const built = { contents: editor.getContents(), html: editor.root.innerHTML };
  host.remove();
  return built;
}

/** A find bar over a fresh page and editor holding the operations. */
function setUp(ops: Op[], state = { ready: true, canChange: true }) {
  loadPageDocument();
  const editor = new Quill(byId("editor"), {
    modules: { history: { delay: 800, maxStack: 150, userOnly: true } },
  });
  editor.setContents(ops, "silent");
  const host = {
    editor,
    isReady: () => state.ready,
    canChange: () => state.canChange,
    showError: vi.fn(),
    showInfo: vi.fn(),
    hideInfo: vi.fn(),
    refreshHistoryButtons: vi.fn(),
  };
  const bar = new FindBar(host);
  const selectionEvents = vi.fn();
  editor.on("selection-change", selectionEvents);
  // Where the find bar last selected; jsdom drops the editor's range once an input takes the focus.
  const setSelection = vi.spyOn(editor, "setSelection");
  const selected = () => setSelection.mock.lastCall?.slice(0, 2);
  return { editor, host, bar, state, selectionEvents, selected };
}

describe("find bar", () => {
  it("opens with the query focused and selected, counting without selecting a match", () => {
    const { editor, bar } = setUp([{ insert: "Işık ışık ışıl\n" }]);
    query().value = "ışı";
    bar.open();
    expect(byId("find-bar").hidden).toBe(false);
    expect(document.activeElement).toBe(query());
    expect(query().selectionStart).toBe(0);
    expect(query().selectionEnd).toBe(3);
    expect(count()).toBe("1 / 3");
    expect(editor.getSelection()).toBeNull();
    expect(disabled("find-next")).toBe(false);
    expect(disabled("replace-all")).toBe(false);
  });

  it.each([
    { name: "an empty query", text: "", want: "" },
    { name: "no match", text: "yok", want: NO_RESULTS },
  ])("shows $name in the count and disables the buttons", ({ text, want }) => {
    const { bar } = setUp([{ insert: "metin\n" }]);
    bar.open();
    type(query(), text);
    expect(count()).toBe(want);
    for (const id of ["find-next", "find-previous", "replace-one", "replace-all"]) {
      expect(disabled(id)).toBe(true);
    }
  });

  it("disables replacing but not stepping while the document may not change", () => {
    const { bar, state } = setUp([{ insert: "a a\n" }]);
    state.canChange = false;
    bar.open();
    type(query(), "a");
    expect([disabled("find-next"), disabled("replace-one"), disabled("replace-all")]).toEqual([
      false,
      true,
      true,
    ]);
  });

  it("computes nothing before start-up or while hidden", () => {
    const { bar, state } = setUp([{ insert: "a a\n" }], { ready: false, canChange: false });
    query().value = "a";
    bar.open();
    expect(bar.findMatches).toEqual([]);
    state.ready = true;
    bar.close();
    bar.refresh();
    expect(bar.findMatches).toEqual([]);
  });

  it("selects the first match on typing and steps round with Enter and Shift+Enter, keeping the focus", () => {
    const { bar, selectionEvents, selected } = setUp([{ insert: "bir iki bir iki bir\n" }]);
    bar.open();
    type(query(), "bir");
    expect(selected()).toEqual([0, 3]);
    const steps = [
      { shiftKey: false, index: 8, count: "2 / 3" },
      { shiftKey: false, index: 16, count: "3 / 3" },
      { shiftKey: false, index: 0, count: "1 / 3" },
      { shiftKey: true, index: 16, count: "3 / 3" },
    ];
    for (const step of steps) {
      press(query(), "Enter", { shiftKey: step.shiftKey });
      expect(selected()).toEqual([step.index, 3]);
      expect(count()).toBe(step.count);
      expect(document.activeElement).toBe(query());
    }
    byId("find-previous").click();
    expect(count()).toBe("2 / 3");
    expect(selectionEvents).not.toHaveBeenCalled();
  });

  it("paints the current match while the focus stays in the query, leaving text and history alone", () => {
    const { editor, bar } = setUp([{ insert: "bir iki\nBİR üç bir\n" }]);
    editor.insertText(0, "Önce ", "user");
    const history = editor.getModule("history") as History;
    const steps = history.stack.undo.length;
    const html = editor.root.innerHTML;
    bar.open();
    type(query(), "bir");
    expect(paintedMatch(editor)).toEqual({ text: "bir", index: 5 });
    for (const want of [
      { text: "BİR", index: 13 },
      { text: "bir", index: 20 },
      { text: "bir", index: 5 },
    ]) {
      press(query(), "Enter");
      expect(paintedMatch(editor)).toEqual(want);
      expect(document.activeElement).toBe(query());
    }
    expect(editor.root.innerHTML).toBe(html);
    expect(history.stack.undo).toHaveLength(steps);
  });

  it.each([
    ["the bar closes", (bar: FindBar) => bar.close()],
    ["the text changes", (_bar: FindBar, editor: Quill) => editor.insertText(0, "x", "user")],
  ])("stops painting the match when %s", (_name, end) => {
    const { editor, bar } = setUp([{ insert: "a b a\n" }]);
    editor.on("text-change", () => bar.refresh());
    bar.open();
    type(query(), "a");
    expect(paintedMatch(editor)).not.toBeNull();
    end(bar, editor);
    expect(paintedMatch(editor)).toBeNull();
  });

  it("scrolls the page so that the current match stands in the middle of the view", () => {
    const { editor, bar } = setUp([{ insert: "satır\n".repeat(200) }]);
    const scroller = byId("page-scroll");
    scroller.scrollTop = 40;
    const box = (top: number, height: number) => ({ ...NO_BOX, top, height, toJSON: () => ({}) });
    vi.spyOn(scroller, "getBoundingClientRect").mockReturnValue(box(100, 400) as DOMRect);
    const match = vi.spyOn(Range.prototype, "getBoundingClientRect");
    match.mockReturnValue(box(900, 20) as DOMRect);
    bar.open();
    type(query(), "satır");
    match.mockRestore();
    // The match's middle (910) was 610 px below the view's (300).
    expect(scroller.scrollTop).toBe(650);
    expect(paintedMatch(editor)).toEqual({ text: "satır", index: 0 });
  });

  it("selects the first match again when the case box changes", () => {
    const { bar, selected } = setUp([{ insert: "Ada ada\n" }]);
    bar.open();
    type(query(), "ada");
    press(query(), "Enter");
    expect(count()).toBe("2 / 2");
    const box = byId<HTMLInputElement>("find-case-sensitive");
    box.checked = true;
    box.dispatchEvent(new Event("change"));
    expect(count()).toBe("1 / 1");
    expect(selected()).toEqual([4, 3]);
  });

  it.each(["find-query", "replace-query", "find-previous", "find-next", "find-case-sensitive"])(
    "closes on Escape in %s and gives the editor the focus",
    (id) => {
      const { editor, bar } = setUp([{ insert: "a\n" }]);
      bar.open();
      press(byId(id), "Escape");
      expect(byId("find-bar").hidden).toBe(true);
      expect(editor.hasFocus()).toBe(true);
    },
  );

  it("toggles from the find button", () => {
    const { bar } = setUp([{ insert: "a\n" }]);
    byId("find-toggle").click();
    expect(bar.isOpen()).toBe(true);
    byId("find-toggle").click();
    expect(bar.isOpen()).toBe(false);
  });

  it("replaces all matches with Ctrl+Enter as one undo step, after the typing before it", () => {
    const { editor, host, bar } = setUp([{ insert: "kedi ve KEDİ\n" }]);
    editor.insertText(editor.getLength() - 1, " kedi", "user");
    const typed = editor.getText();
    bar.open();
    type(query(), "kedi");
    type(replacement(), "köpek");
    press(replacement(), "Enter", { ctrlKey: true });
    expect(editor.getText()).toBe("köpek ve köpek köpek\n");
    expect(host.showInfo).toHaveBeenLastCalledWith(REPLACED("3"));
    expect(host.refreshHistoryButtons).toHaveBeenCalled();
    expect(editor.getSelection()).toEqual({ index: 20, length: 0 });
    expect(count()).toBe(NO_RESULTS);
    // Typing on keeps the offer to undo the replacement; undoing it takes the offer away.
    editor.insertText(0, "x", "user");
    const history = editor.getModule("history") as History;
    history.cutoff();
    expect(host.hideInfo).not.toHaveBeenCalled();
    history.undo();
    expect(host.hideInfo).not.toHaveBeenCalled();
    history.undo();
    expect(host.hideInfo).toHaveBeenCalledExactlyOnceWith(REPLACED("3"));
    expect(editor.getText()).toBe(typed);
    history.undo();
    expect(editor.getText()).toBe("kedi ve KEDİ\n");
  });

  it("replaces all over paragraphs and formats as one undo step that restores them exactly", () => {
    const { editor, bar } = setUp([
      { insert: "Gazeteci " },
      { insert: "gazeteci", attributes: { bold: true } },
      { insert: " geldi." },
      { insert: "\n", attributes: { header: 2 } },
      { insert: "Bir " },
      { insert: "gazeteci", attributes: { italic: true } },
      { insert: " ve " },
      { insert: "GAZETECİ", attributes: { link: "https://ornek.org" } },
      { insert: "\n", attributes: { list: "bullet" } },
      { insert: "sonunda gazeteci\n" },
      { insert: "gazeteci", attributes: { bold: true } },
      { insert: "\n" },
    ]);
    const before = { contents: editor.getContents(), html: editor.root.innerHTML };
    bar.open();
    type(query(), "gazeteci");
    type(replacement(), "muhabir");
    bar.replace(true);
    expect(editor.getText()).toBe(
      "muhabir muhabir geldi.\nBir muhabir ve muhabir\nsonunda muhabir\nmuhabir\n",
    );
    // The page and the running delta read as Quill builds the result afresh.
    const after = rebuilt(editor.getContents());
    expect(editor.root.innerHTML).toBe(after.html);
    expect(editor.editor.getDelta()).toEqual(after.contents);
    const history = editor.getModule("history") as History;
    expect(history.stack.undo).toHaveLength(1);
    history.undo();
    expect(editor.getContents()).toEqual(before.contents);
    expect(editor.editor.getDelta()).toEqual(before.contents);
    expect(editor.root.innerHTML).toBe(before.html);
    history.redo();
    expect(editor.getContents()).toEqual(after.contents);
    expect(editor.root.innerHTML).toBe(after.html);
  });

  it("replaces the current match with Enter and selects the next one after the caret", () => {
    const { editor, host, bar } = setUp([{ insert: "a a a\n" }]);
    bar.open();
    type(query(), "a");
    press(query(), "Enter");
    type(replacement(), "bb");
    press(replacement(), "Enter");
    expect(editor.getText()).toBe("a bb a\n");
    expect(host.showInfo).toHaveBeenLastCalledWith(REPLACED("1"));
    expect(count()).toBe("2 / 2");
    expect(editor.getSelection()).toEqual({ index: 5, length: 1 });
  });

  it("wraps to the first match when none follows the caret", () => {
    const { editor, bar } = setUp([{ insert: "a x a\n" }]);
    bar.open();
    type(query(), "a");
    bar.step(-1);
    replacement().value = "y";
    bar.replace(false);
    expect(editor.getText()).toBe("a x y\n");
    expect(count()).toBe("1 / 1");
    expect(editor.getSelection()).toEqual({ index: 0, length: 1 });
  });

  it("groups the count of replaced matches in Turkish", () => {
    const { host, bar } = setUp([{ insert: "a".repeat(1234) + "\n" }]);
    bar.open();
    type(query(), "a");
    replacement().value = "b";
    bar.replace(true);
    expect(host.showInfo).toHaveBeenLastCalledWith(REPLACED("1.234"));
  });

  it("changes nothing when the matches already read as the replacement", () => {
    const { editor, host, bar, selected } = setUp([{ insert: "x y x\n" }]);
    bar.open();
    type(query(), "x");
    replacement().value = "x";
    bar.replace(true);
    expect(host.showInfo).toHaveBeenLastCalledWith(ALREADY_REPLACED);
    expect(count()).toBe("1 / 2");
    bar.replace(false);
    expect(count()).toBe("2 / 2");
    expect(selected()).toEqual([4, 1]);
    expect((editor.getModule("history") as History).stack.undo).toHaveLength(0);
  });

  it("ignores replacing while the document may not change", () => {
    const { editor, host, bar, state } = setUp([{ insert: "a\n" }]);
    bar.open();
    type(query(), "a");
    replacement().value = "b";
    state.canChange = false;
    bar.replace(true);
    expect(editor.getText()).toBe("a\n");
    expect(host.showInfo).not.toHaveBeenCalled();
  });

  it("shows a refused replacement as an error and changes nothing", () => {
    const text = "a".repeat(40_000) + "\n";
    const { editor, host, bar } = setUp([{ insert: text }]);
    bar.open();
    type(query(), "a");
    replacement().value = "b".repeat(50);
    bar.replace(true);
    expect(host.showError).toHaveBeenCalledWith(
      new Error("Değiştirme belgenin iki milyon karakter sınırını aşıyor."),
    );
    expect(editor.getText()).toBe(text);
    expect(host.showInfo).not.toHaveBeenCalled();
  });

  it("shows a failed search as an error and leaves no matches", () => {
    const { host, bar } = setUp([{ insert: "a".repeat(50_001) + "\n" }]);
    bar.open();
    type(query(), "a");
    expect(host.showError).toHaveBeenCalledWith(
      new Error("Arama elli bin eşleşme sınırını aşıyor. Daha uzun bir metin ara."),
    );
    expect(bar.findMatches).toEqual([]);
    expect(count()).toBe(NO_RESULTS);
  });
});
