// @vitest-environment jsdom
// A change of many edits (a replace-all, its undo and redo) is applied in one pass over the
// lines, each edit found by walking on from the one before, and the history inverts it in one
// walk over the document. These tests hold the result against the composed delta and the page
// Quill builds for it afresh, and count the lines and ops read, which must grow with the edits
// and the document, not with their product.
import type Quill from "quill";
import type History from "quill/modules/history";
import Block from "quill/blots/block";
import Delta, { OpIterator, type AttributeMap } from "quill-delta";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { loadPageDocument } from "../../../tests/page-document";
import { seededRandom } from "../../../tests/seeded-random";
import { createEditor } from "./editor-setup";

// jsdom has no range geometry; the history asks for it when it restores the selection.
const NO_BOX = { x: 0, y: 0, top: 0, bottom: 0, left: 0, right: 0, width: 0, height: 0 };
Range.prototype.getBoundingClientRect ??= () => ({ ...NO_BOX, toJSON: () => NO_BOX });

const LINE_FORMATS: (AttributeMap | undefined)[] = [
  undefined,
  undefined,
  { header: 2 },
  { list: "bullet" },
  { list: "ordered", indent: 1 },
  { blockquote: true },
  { align: "center" },
];
const INLINE_FORMATS: (AttributeMap | undefined)[] = [
  undefined,
  undefined,
  { bold: true },
  { italic: true, underline: true },
  { link: "https://ornek.org" },
];
const WORDS = ["şey", "ırmak", "İzmir", "gazeteci", "😀", "e\u0301", "", "a b"];

function documentOf(random: () => number, lines: number): Delta {
  const pick = <T>(items: readonly T[]) => items[Math.floor(random() * items.length)]!;
  const delta = new Delta();
  for (let line = 0; line < lines; line++) {
    const runs = Math.floor(random() * 4);
    for (let run = 0; run < runs; run++) {
      const text = pick(WORDS);
      if (text !== "") delta.insert(`${text} `, pick(INLINE_FORMATS));
    }
    delta.insert("\n", pick(LINE_FORMATS));
  }
  return delta;
}

/** Edits in order over the document: mostly within a line, some across line ends and formats. */
function changeOf(random: () => number, length: number): Delta {
  const pick = <T>(items: readonly T[]) => items[Math.floor(random() * items.length)]!;
  const change = new Delta();
  let at = 0;
  while (at < length - 1) {
    const gap = Math.floor(random() * 12);
    if (at + gap >= length - 1) break;
    change.retain(gap);
    at += gap;
    const kind = random();
    if (kind < 0.1) {
      const span = Math.min(length - 1 - at, 1 + Math.floor(random() * 8));
      change.retain(span, pick(INLINE_FORMATS) ?? { bold: null });
      at += span;
      continue;
    }
    const removed = Math.min(length - 1 - at, Math.floor(random() * (kind < 0.2 ? 20 : 4)));
    if (removed > 0) change.delete(removed);
    at += removed;
    const word = pick(WORDS);
    if (word !== "") change.insert(word, pick(INLINE_FORMATS));
    if (random() < 0.08) change.insert("\n", pick(LINE_FORMATS));
  }
  return change;
}

/**
 * Edits in order that each stay inside one line's text: replacements, deletions and inserts of
 * any formats, at run boundaries and line ends too, never touching a line end.
 */
function lineLocalChangeOf(random: () => number, document: Delta): Delta {
  const pick = <T>(items: readonly T[]) => items[Math.floor(random() * items.length)]!;
  const text = document.map((op) => (typeof op.insert === "string" ? op.insert : "")).join("");
  const change = new Delta();
  let kept = 0;
  let lineStart = 0;
  for (let lineEnd = text.indexOf("\n"); lineEnd >= 0; lineEnd = text.indexOf("\n", lineEnd + 1)) {
    let at = lineStart;
    while (random() < 0.7) {
      at += Math.floor(random() * (lineEnd - at + 1));
      const removed = Math.floor(random() * Math.min(lineEnd - at + 1, 7));
      const word = pick(WORDS);
      if (removed === 0 && word === "") continue;
      change.retain(at - kept);
      if (word !== "") change.insert(word, pick(INLINE_FORMATS));
      change.delete(removed);
      kept = at + removed;
      at = kept;
      if (at >= lineEnd) break;
    }
    lineStart = lineEnd + 1;
  }
  return change;
}

function editorWith(contents: Delta): Quill {
  const editor = createEditor();
  editor.setContents(contents, "silent");
  editor.enable(true);
  return editor;
}

/** The contents and page that Quill builds for the composed delta from scratch. */
function built(contents: Delta): { contents: Delta; html: string } {
  const editor = editorWith(contents);
  return { contents: editor.getContents(), html: editor.root.innerHTML };
}

describe("a change of many edits", () => {
  beforeEach(() => loadPageDocument());

  it.each([1, 2, 3, 4, 5, 6, 7, 8])("gives what the composed delta gives (seed %i)", (seed) => {
    const random = seededRandom(seed);
    const before = documentOf(random, 60);
    loadPageDocument();
    const expected = built(before);
    loadPageDocument();
    const editor = editorWith(before);
    const start = editor.getContents();
    expect(start).toEqual(expected.contents);
    const change = changeOf(random, start.length());
    const after = built(start.compose(change));
    loadPageDocument();
    const edited = editorWith(start);
    edited.updateContents(change, "user");
    expect(edited.getContents()).toEqual(after.contents);
    expect(edited.root.innerHTML).toBe(after.html);

    (edited.getModule("history") as History).undo();
    expect(edited.getContents()).toEqual(start);
    (edited.getModule("history") as History).redo();
    expect(edited.getContents()).toEqual(after.contents);
  });

  // Such a change is written into the text nodes and composed onto the running delta, which
  // must then still read exactly as the page does.
  it.each([1, 2, 3, 4, 5, 6])(
    "gives what the composed delta gives when every edit stays in its line (seed %i)",
    (seed) => {
      const random = seededRandom(100 + seed);
      loadPageDocument();
      const start = built(documentOf(random, 40)).contents;
      const change = lineLocalChangeOf(random, start);
      const after = built(start.compose(change));
      loadPageDocument();
      const edited = editorWith(start);
      const history = edited.getModule("history") as History;
      edited.updateContents(change, "user");
      expect(edited.getContents()).toEqual(after.contents);
      expect(edited.editor.getDelta()).toEqual(after.contents);
      expect(edited.root.innerHTML).toBe(after.html);
      expect(history.stack.undo).toHaveLength(1);

      history.undo();
      expect(edited.getContents()).toEqual(start);
      expect(edited.editor.getDelta()).toEqual(start);
      history.redo();
      expect(edited.getContents()).toEqual(after.contents);
      expect(edited.root.innerHTML).toBe(after.html);
    },
  );

  it("reads lines and ops in proportion to the edits and the document, for the change, its undo and redo", () => {
    const lines = 1_000;
    // Three ops a line, so that the history's inverse walks a document of many ops.
    const document = new Delta();
    for (let line = 0; line < lines; line++) {
      document
        .insert("Sabah ")
        .insert("erkenden", { bold: true })
        .insert(" yola çıkan gazeteci.\n");
    }
    const editor = editorWith(document);
    const change = new Delta();
    const at = "Sabah erkenden yola çıkan ".length;
    for (let line = 0; line < lines; line++) {
      change
        .retain(line === 0 ? at : ".\n".length + at)
        .delete("gazeteci".length)
        .insert("muhabir", { italic: true });
    }
    const history = editor.getModule("history") as History;
    const lineReads = vi.spyOn(Block.prototype, "length");
    const opReads = vi.spyOn(OpIterator.prototype, "next");
    const counted = (step: () => void) => {
      lineReads.mockClear();
      opReads.mockClear();
      step();
      return [lineReads.mock.calls.length, opReads.mock.calls.length];
    };
    const counts = [
      counted(() => editor.updateContents(change, "user")),
      counted(() => history.undo()),
      counted(() => history.redo()),
    ];
    lineReads.mockRestore();
    opReads.mockRestore();
    expect(editor.getText()).toBe("Sabah erkenden yola çıkan muhabir.\n".repeat(lines));
    // A few passes over the document, a few reads an edit: far below edits × lines (1,000,000).
    for (const [lineCount, opCount] of counts) {
      expect(lineCount).toBeLessThan(60 * lines);
      expect(opCount).toBeLessThan(60 * lines);
    }
  });
});
