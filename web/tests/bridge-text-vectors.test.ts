import { describe, expect, it } from "vitest";
import { isAccountEmail, isLabel, isModelId } from "../src/shell/bridge/ai-checks";
import { readVectors } from "./vectors";

interface Case {
  about: string;
  rule: "modelId" | "shownText" | "settingsText" | "email";
  max?: number;
  emptyAllowed?: boolean;
  input: string;
  native: string | null;
  page: boolean;
}

function pageAccepts(entry: Case, text: string): boolean {
  switch (entry.rule) {
    case "modelId":
      return isModelId(text);
    case "email":
      return isAccountEmail(text);
    default:
      return isLabel(text, entry.max!, entry.emptyAllowed ?? false);
  }
}

describe("texts the native side sends across the bridge", () => {
  it.each(readVectors<Case>("bridge-text.json").map((entry) => [entry.about, entry] as const))(
    "%s",
    (_about, entry) => {
      expect(pageAccepts(entry, entry.input)).toBe(entry.page);
      if (entry.native !== null) expect(pageAccepts(entry, entry.native)).toBe(true);
    },
  );
});
