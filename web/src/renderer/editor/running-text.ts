// The editor's text as Quill's running delta holds it: long inserts in pieces (see the Quill
// patch). Code that runs on every key or frame reads it here; joining it, as `getContents`
// and `getText` do, makes the engine build the whole text in fresh memory.

import type Quill from "quill";
import type { TextOp } from "../../model/document-codec";

/**
 * The running delta's ops from `index`, `length` units long; all of them, uncopied and only to
 * be read, by default.
 */
export function runningOps(editor: Quill, index = 0, length = Infinity): TextOp[] {
  const delta = editor.editor.delta;
  return (index === 0 && length === Infinity ? delta : delta.slice(index, index + length))
    .ops as TextOp[];
}

/** The editor's text, piece by piece. */
export function* textPieces(editor: Quill): Generator<string> {
  for (const op of runningOps(editor)) if (typeof op.insert === "string") yield op.insert;
}
