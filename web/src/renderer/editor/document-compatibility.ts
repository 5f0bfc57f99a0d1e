// Whether a stored document can be edited without changing it: its delta must hold only text
// with formats the editor itself produces, and the editor must show exactly that text with
// exactly those formats. Any other document is shown as plain text, read-only, so that
// editing never rewrites formats this version does not understand.

import type { TextOp } from "../../model/document-codec";
import { DOCUMENT_FORMAT_NAMES, isEditableFormatValue } from "../../model/document-formats";
import { insertedText } from "../../model/text-rules";

/** What loading needs of the editor; contents are always set without raising events. */
export interface ProjectionEditor {
  setContents(ops: TextOp[], source: "silent"): unknown;
  getContents(): { ops: unknown[] };
  setText(text: string, source: "silent"): unknown;
}

interface TextRun {
  text: string;
  /** JSON of the [name, value] pairs of the formats, in the fixed format order. */
  attributes: string;
}

const OP_KEYS: ReadonlySet<string | symbol> = new Set(["insert", "attributes"]);

function isPlainRecord(value: unknown): value is Record<string, unknown> {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return false;
  const prototype: unknown = Object.getPrototypeOf(value);
  return prototype === Object.prototype || prototype === null;
}

function isEditableOp(op: unknown): boolean {
  if (!isPlainRecord(op) || typeof op.insert !== "string") return false;
  if (!Reflect.ownKeys(op).every((key) => OP_KEYS.has(key))) return false;
  if (!Object.hasOwn(op, "attributes")) return true;
  const attributes = op.attributes;
  if (!isPlainRecord(attributes)) return false;
  return Reflect.ownKeys(attributes).every(
    (name) => typeof name === "string" && isEditableFormatValue(name, attributes[name]),
  );
}

/** True when every operation is a plain text insert with formats the editor produces. */
export function isEditableDocumentDelta(delta: unknown): delta is { ops: unknown[] } {
  return (
    typeof delta === "object" &&
    delta !== null &&
    Array.isArray((delta as { ops?: unknown }).ops) &&
    (delta as { ops: unknown[] }).ops.every(isEditableOp)
  );
}

/**
 * The value as the comparison reads it: the editor writes hexadecimal colours back in lower
 * case and a code block of `true` back as "plain", so those spellings count as one value.
 */
function comparableValue(name: string, value: unknown): unknown {
  if ((name === "color" || name === "background") && typeof value === "string") {
    return value.toLowerCase();
  }
  if (name === "code-block" && value === true) return "plain";
  return value;
}

function textRuns(delta: { ops: unknown[] }): TextRun[] {
  const runs: TextRun[] = [];
  for (const op of delta.ops as { insert: string; attributes?: Record<string, unknown> }[]) {
    if (op.insert === "") continue;
    const formats = op.attributes ?? {};
    const pairs = DOCUMENT_FORMAT_NAMES.filter((name) => Object.hasOwn(formats, name)).map(
      (name) => [name, comparableValue(name, formats[name])],
    );
    runs.push({ text: op.insert, attributes: JSON.stringify(pairs) });
  }
  return runs;
}

/**
 * True when both deltas are editable and carry the same text with the same formats. The
 * editor may split or merge runs differently, so the two run lists are walked by position.
 */
export function assessDocumentCompatibility(stored: unknown, rendered: unknown): boolean {
  if (!isEditableDocumentDelta(stored) || !isEditableDocumentDelta(rendered)) return false;
  const left = textRuns(stored);
  const right = textRuns(rendered);
  let i = 0;
  let j = 0;
  let leftOffset = 0;
  let rightOffset = 0;
  while (i < left.length && j < right.length) {
    const a = left[i]!;
    const b = right[j]!;
    if (a.attributes !== b.attributes) return false;
    const span = Math.min(a.text.length - leftOffset, b.text.length - rightOffset);
    const leftPart = a.text.slice(leftOffset, leftOffset + span);
    if (leftPart !== b.text.slice(rightOffset, rightOffset + span)) return false;
    leftOffset += span;
    rightOffset += span;
    if (leftOffset === a.text.length) [i, leftOffset] = [i + 1, 0];
    if (rightOffset === b.text.length) [j, rightOffset] = [j + 1, 0];
  }
  return i === left.length && j === right.length;
}

/**
 * Puts a stored delta into the editor. Answers true when it is editable; otherwise the editor
 * now shows the document's plain text and the caller keeps it read-only.
 */
export function loadDocumentProjection(editor: ProjectionEditor, delta: unknown): boolean {
  let compatible = false;
  if (isEditableDocumentDelta(delta)) {
    try {
      editor.setContents(structuredClone(delta.ops) as TextOp[], "silent");
      compatible = assessDocumentCompatibility(delta, editor.getContents());
    } catch {
      compatible = false;
    }
  }
  if (!compatible) editor.setText(plainText(delta), "silent");
  return compatible;
}

function plainText(delta: unknown): string {
  const ops = (delta as { ops?: unknown } | null)?.ops;
  return Array.isArray(ops) ? insertedText(ops) : "";
}
