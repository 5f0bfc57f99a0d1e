import { describe, expect, it } from "vitest";
import { readVectorFile, vectorText, type VectorText } from "../../../tests/vectors";
import { INVALID } from "../../model/ai-bridge";
import {
  collapseQuery,
  helpReply,
  isBlankQuestion,
  MAX_QUESTION_UNITS,
  referenceReply,
  trimQuestion,
} from "./help-text";

interface TextCase {
  about: string;
  input?: VectorText;
  json?: string;
  sent?: VectorText | null;
  searched?: VectorText | null;
}

const vectors = readVectorFile<{ question: TextCase[]; query: TextCase[] }>("help-text.json");

function inputOf(vector: TextCase): string {
  return vector.json === undefined
    ? vectorText(vector.input as VectorText)
    : JSON.parse(vector.json);
}

/** Left to the native rule: a control character (tab and line breaks aside) or a lone surrogate. */
function refusedNatively(text: string): boolean {
  return (
    /[\u0000-\u0008\u000b\u000c\u000e-\u001f\u007f]/u.test(text) || /[\ud800-\udfff]/u.test(text)
  );
}

/** What the help panel sends for a typed question, or null when it sends nothing. */
function pageQuestion(text: string): string | null {
  const question = trimQuestion(text);
  if (isBlankQuestion(question) || question.length > MAX_QUESTION_UNITS) return null;
  return question;
}

describe("the shared text rules", () => {
  it.each(vectors.question.map((vector) => [vector.about, vector] as const))(
    "question: %s",
    (_, vector) => {
      const sent = pageQuestion(inputOf(vector));
      if (vector.sent === null || vector.sent === undefined) {
        // The page sends what only the native side refuses; that answer is then shown.
        if (sent !== null) expect(refusedNatively(sent)).toBe(true);
      } else {
        expect(sent).toBe(vectorText(vector.sent));
      }
    },
  );

  it.each(vectors.query.map((vector) => [vector.about, vector] as const))(
    "query: %s",
    (_, vector) => {
      const searched = collapseQuery(inputOf(vector));
      if (vector.searched === null || vector.searched === undefined) {
        if (searched !== null) expect(refusedNatively(searched)).toBe(true);
      } else {
        expect(searched).toBe(vectorText(vector.searched));
      }
    },
  );

  it("turns U+FEFF inside a query into a space, as the native side then echoes it", () => {
    expect(collapseQuery("kitap\ufeffokuma")).toBe("kitap okuma");
  });
});

describe("the answers the panels use", () => {
  it("reads the answer and model texts of a help answer and nothing else", () => {
    expect(helpReply({ answer: " a ", model: "m", cached: "yes", x: 1 })).toEqual({
      answer: " a ",
      model: "m",
    });
  });

  it.each([
    ["no object", null],
    ["an array", [{ answer: "a", model: "m" }]],
    ["no answer", { model: "m" }],
    ["a numeric model", { answer: "a", model: 1 }],
  ])("refuses a help answer with %s", (_, value) => {
    expect(() => helpReply(value)).toThrow(new Error(INVALID));
  });

  const result = { title: "Ankara", excerpt: "Başkent", url: "https://x" };

  it("reads up to five results of a lookup answer", () => {
    const reply = referenceReply({
      kind: "dictionary",
      query: "a",
      results: Array(5).fill(result),
    });
    expect(reply.results).toHaveLength(5);
    expect(reply.results[0]).toEqual({ title: "Ankara", excerpt: "Başkent" });
  });

  it.each([
    ["no object", "kitap"],
    ["no results", { kind: "dictionary", query: "a" }],
    ["six results", { results: Array(6).fill(result) }],
    ["a result without a title", { results: [{ excerpt: "" }] }],
    ["an excerpt that is no text", { results: [{ title: "a", excerpt: null }] }],
    ["a result that is no object", { results: ["Ankara"] }],
  ])("refuses a lookup answer with %s", (_, value) => {
    expect(() => referenceReply(value)).toThrow(new Error(INVALID));
  });
});
