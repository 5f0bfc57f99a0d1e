// Small builders of documents, contributions and editor changes for the document-model tests.

import Delta from "quill-delta";
import type {
  Attribution,
  ChangeOp,
  RecordedContribution,
  StoredRequest,
} from "../src/model/attribution";
import { reconcileAttribution } from "../src/model/attribution-edits";
import { attributedRanges } from "../src/model/attribution-ranges";
import { recordContribution } from "../src/model/attribution-recording";
import type { Document, TextOp, Workspace } from "../src/model/document-codec";
import { insertedText } from "../src/model/text-rules";

export const TIME = "2026-01-05T09:30:00.125Z";

/** A stored request of the given operation that passes its validator. */
export function request(overrides: Partial<StoredRequest> = {}): StoredRequest {
  return {
    requestId: "req-1",
    connectionId: "conn-1",
    mode: "direct",
    operation: "rewrite",
    instruction: "",
    text: "kaynak metin",
    modelId: "model-a",
    ...overrides,
  };
}

/** A recorded contribution of model-a through OpenAI. */
export function recorded(
  id: string,
  text: string,
  overrides: Partial<RecordedContribution> = {},
): RecordedContribution {
  return {
    id,
    model: "model-a",
    provider: "openai",
    createdAt: TIME,
    text,
    request: request(),
    ...overrides,
  };
}

/** A valid document with the given text as one insert. */
export function makeDocument(
  text = "Merhaba dünya\n",
  overrides: Partial<Document> = {},
): Document {
  return {
    id: "doc-1",
    title: "Başlık",
    delta: { ops: [{ insert: text }] },
    createdAt: TIME,
    updatedAt: TIME,
    ...overrides,
  };
}

/** The text after an editor change. */
export function applyChange(text: string, change: readonly ChangeOp[]): string {
  const result = new Delta([{ insert: text }]).compose(new Delta(change as never));
  return insertedText(result.ops);
}

/** The change that turns one text into the other, as the editor would report it. */
export function diffChange(oldText: string, newText: string): ChangeOp[] {
  return new Delta().insert(oldText).diff(new Delta().insert(newText)).ops as ChangeOp[];
}

/** The change that undoes a change made to base. */
export function invertChange(change: readonly ChangeOp[], base: string): ChangeOp[] {
  return new Delta(change as never).invert(new Delta().insert(base)).ops as ChangeOp[];
}

/** A text and its attribution, moved along by every change. */
export class Editing {
  constructor(
    public text: string,
    public state: Attribution,
  ) {}

  /** Applies a change and moves the tokens along; answers the change. */
  change(change: ChangeOp[]): ChangeOp[] {
    const next = applyChange(this.text, change);
    this.state = reconcileAttribution(this.state, this.text, next, change);
    this.text = next;
    return change;
  }

  /** Inserts text at index as the editor would. */
  insert(index: number, text: string): ChangeOp[] {
    return this.change(index > 0 ? [{ retain: index }, { insert: text }] : [{ insert: text }]);
  }

  /** Deletes length units at index. */
  remove(index: number, length: number): ChangeOp[] {
    return this.change(index > 0 ? [{ retain: index }, { delete: length }] : [{ delete: length }]);
  }

  /** Inserts a model's text at index and records it. */
  insertContribution(index: number, contribution: RecordedContribution): void {
    this.insert(index, contribution.text);
    this.state = recordContribution(this.state, contribution, index, contribution.text);
  }

  /** The texts of the visible attributed ranges. */
  visible(): string[] {
    return attributedTexts(this.state, this.text);
  }
}

/** The texts of the visible attributed ranges, with their contribution ids. */
export function attributedTexts(state: Attribution, text: string): string[] {
  return attributedRanges(state, text).map(
    (range) => `${range.contributionId}:${text.slice(range.start, range.end)}`,
  );
}

/** Every format once, with a value the editor produces. */
export const ALL_FORMATS = {
  bold: true,
  italic: true,
  underline: true,
  strike: true,
  blockquote: true,
  header: 1,
  list: "bullet",
  align: "center",
  indent: 1,
  link: "https://example.org/a",
  size: "small",
  font: "serif",
  color: "#000000",
  background: "#ffffff",
  code: true,
  "code-block": "plain",
  script: "sub",
  direction: "rtl",
  "page-break": "before",
} as const;

/**
 * A one-document workspace whose JSON holds exactly the given number of values: operations
 * with every format (22 values), one with two formats when the rest is odd (5 values), and
 * plain ones (2 values) for what is left. Eleven values are the workspace and document frame.
 */
export function workspaceOfValues(values: number): Workspace {
  let rest = values - 11;
  const ops: TextOp[] = [];
  if (rest % 2 === 1) {
    ops.push({ insert: "b", attributes: { bold: true, italic: true } });
    rest -= 5;
  }
  const full = Math.floor(rest / 22);
  for (let i = 0; i < full; i++) ops.push({ insert: "a", attributes: { ...ALL_FORMATS } });
  for (let i = 0; i < (rest - full * 22) / 2; i++) ops.push({ insert: "c" });
  return { version: 1, activeId: "doc-1", documents: [makeDocument("", { delta: { ops } })] };
}
