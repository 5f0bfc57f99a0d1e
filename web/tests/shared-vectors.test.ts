// The page's side of the shared vectors: wherever the page has a counterpart of a native
// check, it must answer what the vector says.

import { describe, expect, it } from "vitest";
import { hasSupportSourceExcerpt } from "../src/model/ai-types";
import {
  importDocument,
  MAX_JSON_DEPTH,
  MAX_JSON_VALUES,
  measureJsonText,
  serializeWorkspace,
  utf8ByteLength,
  validateWorkspace,
} from "../src/model/document-codec";
import { isNewsSourceTime, validateNewsSources } from "../src/model/news-provenance";
import { hasVectors, outcome, readVectors, vectorText, type VectorText } from "./vectors";

interface TextCase {
  about: string;
  input: VectorText;
  bytes?: number;
  native: string | null;
  page?: string | null | boolean;
}

const environment = { newId: () => "new-id", now: () => "2026-01-05T09:30:00.000Z" };

/** The case's text, after checking a generated text's announced size. */
function textOf(entry: TextCase): string {
  const text = vectorText(entry.input);
  if (entry.bytes !== undefined) expect(utf8ByteLength(text)).toBe(entry.bytes);
  return text;
}

function parses(text: string): boolean {
  try {
    JSON.parse(text);
    return true;
  } catch {
    return false;
  }
}

const PAGE_CHECKS: [string, (text: string) => unknown][] = [
  ["workspace.json", (text) => validateWorkspace(JSON.parse(text))],
  ["document-file.json", (text) => importDocument(text, "belge.tlra", environment)],
  ["news-sources.json", (text) => validateNewsSources(JSON.parse(text))],
  ["workspace-values.json", (text) => validateWorkspace(JSON.parse(text))],
  // What autosave sends must be judged as the workspace itself is.
  ["workspace.json", (text) => serializeWorkspace(JSON.parse(text))],
  ["workspace-values.json", (text) => serializeWorkspace(JSON.parse(text))],
];

for (const [file, check] of PAGE_CHECKS) {
  describe.skipIf(!hasVectors(file))(file, () => {
    const cases = hasVectors(file)
      ? readVectors<TextCase>(file).filter((c) => c.page !== undefined)
      : [];
    it.each(cases.map((c) => [c.about, c] as const))("%s", (_, entry) => {
      expect(outcome(() => check(textOf(entry)))).toBe(entry.page);
    });
  });
}

describe.skipIf(!hasVectors("bounded-json.json"))("bounded-json.json", () => {
  const cases = hasVectors("bounded-json.json")
    ? readVectors<TextCase & { value?: unknown }>("bounded-json.json")
    : [];
  it.each(cases.map((c) => [c.about, c] as const))("%s", (_, entry) => {
    const text = textOf(entry);
    expect(parses(text)).toBe(entry.page);
    if (entry.value !== undefined) expect(JSON.parse(text)).toEqual(entry.value);
  });
});

// The page refuses a workspace that the native reader would refuse for its depth or number
// of values; both must count alike.
interface ShapeCase extends TextCase {
  values: number;
  depth: number;
}

describe.skipIf(!hasVectors("json-values.json"))("json-values.json", () => {
  const cases = hasVectors("json-values.json") ? readVectors<ShapeCase>("json-values.json") : [];
  it.each(cases.map((c) => [c.about, c] as const))("%s", (_, entry) => {
    // Measured as the page measures what it stores: its compact JSON.
    const shape = measureJsonText(JSON.stringify(JSON.parse(textOf(entry))));
    expect(shape).toMatchObject({ values: entry.values, depth: entry.depth });
    const refused = shape.values > MAX_JSON_VALUES || shape.depth > MAX_JSON_DEPTH;
    expect(refused).toBe(entry.native !== null);
  });
});

describe.skipIf(!hasVectors("utf16-length.json"))("utf16-length.json", () => {
  const cases = hasVectors("utf16-length.json")
    ? readVectors<{ about: string; json: string; units: number }>("utf16-length.json")
    : [];
  it.each(cases.map((c) => [c.about, c] as const))("%s", (_, entry) => {
    expect((JSON.parse(entry.json) as string).length).toBe(entry.units);
  });
});

describe.skipIf(!hasVectors("rfc3339.json"))("rfc3339.json, the publication-time rule", () => {
  const cases = hasVectors("rfc3339.json")
    ? readVectors<{ about: string; input: string; page: boolean; unixMillis?: number }>(
        "rfc3339.json",
      )
    : [];
  it.each(cases.map((c) => [`${c.about}: ${c.input}`, c] as const))("%s", (_, entry) => {
    expect(isNewsSourceTime(entry.input)).toBe(entry.page);
    if (entry.page) expect(Date.parse(entry.input)).toBe(entry.unixMillis);
  });
});

describe.skipIf(!hasVectors("support-source.json"))("support-source.json", () => {
  const cases = hasVectors("support-source.json")
    ? readVectors<{ about: string; source: VectorText; passes: boolean }>("support-source.json")
    : [];
  it.each(cases.map((c) => [c.about, c] as const))("%s", (_, entry) => {
    expect(hasSupportSourceExcerpt(vectorText(entry.source))).toBe(entry.passes);
  });
});
