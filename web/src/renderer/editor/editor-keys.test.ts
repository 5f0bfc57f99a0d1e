// @vitest-environment jsdom
// Delete at the end of a line joins the next line to it as Backspace at the start of that
// next line does, both pressed through the editor's own key handling.
import type Quill from "quill";
import Delta, { type Op } from "quill-delta";
import { beforeEach, describe, expect, it } from "vitest";
import { loadPageDocument } from "../../../tests/page-document";
import { createEditor } from "./editor-setup";

function editorWith(ops: Op[]): Quill {
  // jsdom lays nothing out; the editor scrolls the caret into view after a change.
  Range.prototype.getBoundingClientRect ??= () => new DOMRect();
  const editor = createEditor();
  editor.setContents(new Delta(ops), "silent");
  editor.enable(true);
  return editor;
}

function press(editor: Quill, key: string, index: number, init: KeyboardEventInit = {}): void {
  editor.focus();
  editor.setSelection(index, 0, "silent");
  editor.root.dispatchEvent(
    new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init }),
  );
}

describe("Delete at the end of a line", () => {
  beforeEach(() => loadPageDocument());

  const bullet = { list: "bullet" };
  // Each case: the lines before, where the caret stands for Delete, the lines after.
  it.each<[string, Op[], number, Op[]]>([
    [
      "a list item before an empty line",
      [{ insert: "madde" }, { insert: "\n", attributes: bullet }, { insert: "\nson\n" }],
      5,
      [{ insert: "madde" }, { insert: "\n", attributes: bullet }, { insert: "son\n" }],
    ],
    [
      "a heading before an empty line",
      [{ insert: "Başlık" }, { insert: "\n", attributes: { header: 2 } }, { insert: "\nson\n" }],
      6,
      [{ insert: "Başlık" }, { insert: "\n", attributes: { header: 2 } }, { insert: "son\n" }],
    ],
    [
      "a quotation before an empty line",
      [{ insert: "alıntı" }, { insert: "\n", attributes: { blockquote: true } }, { insert: "\n" }],
      6,
      [{ insert: "alıntı" }, { insert: "\n", attributes: { blockquote: true } }],
    ],
    [
      "a centred list item before a plain line",
      [
        { insert: "bir" },
        { insert: "\n", attributes: { ...bullet, align: "center" } },
        { insert: "iki\n" },
      ],
      3,
      [{ insert: "biriki" }, { insert: "\n", attributes: { ...bullet, align: "center" } }],
    ],
  ])("keeps the format of %s", (_about, before, caret, after) => {
    const deleted = editorWith(before);
    press(deleted, "Delete", caret);
    expect(deleted.getContents().ops).toEqual(after);
    expect(deleted.getSelection()).toEqual({ index: caret, length: 0 });

    const backspaced = editorWith(before);
    press(backspaced, "Backspace", caret + 1);
    expect(backspaced.getContents().ops).toEqual(after);
  });

  it("joins an empty plain line to the list item after it, the item kept", () => {
    const editor = editorWith([{ insert: "\nmadde" }, { insert: "\n", attributes: bullet }]);
    press(editor, "Delete", 0);
    expect(editor.getContents().ops).toEqual([
      { insert: "madde" },
      { insert: "\n", attributes: bullet },
    ]);
  });

  it("joins on Ctrl+Delete too, and leaves the last line and the middle of a line alone", () => {
    const item = [{ insert: "madde" }, { insert: "\n", attributes: bullet }, { insert: "\n" }];
    const editor = editorWith(item);
    press(editor, "Delete", 5, { ctrlKey: true });
    expect(editor.getContents().ops).toEqual([
      { insert: "madde" },
      { insert: "\n", attributes: bullet },
    ]);
    press(editor, "Delete", 5);
    expect(editor.getContents().ops).toEqual([
      { insert: "madde" },
      { insert: "\n", attributes: bullet },
    ]);
    press(editor, "Delete", 4);
    expect(editor.getText()).toBe("madd\n");
  });
});
