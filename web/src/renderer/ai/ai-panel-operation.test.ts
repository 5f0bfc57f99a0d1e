import { describe, expect, it } from "vitest";
import {
  AI_TOTAL_INPUT_MAX_CHARS,
  SUPPORT_SOURCE_MAX_CHARS,
  supportKind,
} from "../../model/ai-types";
import { requestRefused, type RequestDraft } from "./ai-panel-operation";
import { MAX_SCOPE } from "./ai-panel-texts";

const DRAFT: RequestDraft = {
  operation: "rewrite",
  kind: undefined,
  text: "Bir cümle.",
  blank: false,
  instruction: "",
  source: "",
  translationTarget: "en",
  runnable: true,
  waiting: false,
  newsConnectionMissing: false,
};
const support = (source: string, text = "Bir cümle."): Partial<RequestDraft> => ({
  operation: "support",
  kind: supportKind("social"),
  source,
  text,
});
const EXCERPT = "Kaynakta geçen ve en az kırk harf tutan bir pasaj burada yer alıyor.";

describe("requestRefused", () => {
  it.each<[string, Partial<RequestDraft>, boolean]>([
    ["a plain rewrite", {}, false],
    ["no scope", { text: null }, true],
    ["a blank text", { blank: true }, true],
    [
      "a blank text for a custom instruction",
      { blank: true, operation: "custom", instruction: "Yaz" },
      false,
    ],
    [
      "a custom operation without an instruction",
      { operation: "custom", instruction: " \n" },
      true,
    ],
    ["a text at the scope limit", { text: "a".repeat(MAX_SCOPE) }, false],
    ["a text over the scope limit", { text: "a".repeat(MAX_SCOPE + 1) }, true],
    ["no usable model", { runnable: false }, true],
    ["a request or load running", { waiting: true }, true],
    ["a translation to no language", { operation: "translate", translationTarget: "xx" }, true],
    ["a news article without its connection", { newsConnectionMissing: true }, true],
    ["support of an unknown kind", { operation: "support", kind: undefined }, true],
    ["a required source missing", { ...support(""), kind: supportKind("news") }, true],
    ["a required source given", { ...support(EXCERPT), kind: supportKind("news") }, false],
    ["a source at its limit", support("a".repeat(SUPPORT_SOURCE_MAX_CHARS)), false],
    ["a source over its limit", support("a".repeat(SUPPORT_SOURCE_MAX_CHARS + 1)), true],
    [
      "text, instruction and source at the total limit",
      support(
        "a".repeat(SUPPORT_SOURCE_MAX_CHARS),
        "a".repeat(AI_TOTAL_INPUT_MAX_CHARS - SUPPORT_SOURCE_MAX_CHARS),
      ),
      false,
    ],
    [
      "text, instruction and source over the total limit",
      {
        ...support("a".repeat(SUPPORT_SOURCE_MAX_CHARS), "a".repeat(MAX_SCOPE)),
        instruction: "a".repeat(
          AI_TOTAL_INPUT_MAX_CHARS - SUPPORT_SOURCE_MAX_CHARS - MAX_SCOPE + 1,
        ),
      },
      true,
    ],
  ])("%s", (_name, change, refused) => {
    expect(requestRefused({ ...DRAFT, ...change })).toBe(refused);
  });
});
