import { describe, expect, it } from "vitest";
import { readVectorFile } from "../../../tests/vectors";
import { UPDATE_ERROR, updateState } from "./update-checks";

describe("updateState", () => {
  const state = {
    version: "1.2.3-beta.1",
    status: "idle",
    message: "m".repeat(300),
    automatic: true,
    canCheck: true,
    canInstall: false,
  };

  it("rebuilds the six keys", () => {
    expect(updateState({ ...state, extra: 1 })).toEqual(state);
  });

  it.each([
    ["build metadata", { version: "1.2.3+7" }],
    ["two numbers", { version: "1.2" }],
    ["an unknown status", { status: "ready" }],
    ["a 301-unit message", { message: "m".repeat(301) }],
    ["a text flag", { canInstall: "false" }],
  ])("refuses %s", (_about, change) => {
    expect(() => updateState({ ...state, ...change })).toThrow(UPDATE_ERROR);
  });

  it("takes the release versions the native side takes", () => {
    const versions = readVectorFile<{ valid: string[]; invalid: string[] }>(
      "release-versions.json",
    );
    for (const version of versions.valid) {
      expect(updateState({ ...state, version }).version).toBe(version);
    }
    for (const version of versions.invalid) {
      expect(() => updateState({ ...state, version }), version).toThrow(UPDATE_ERROR);
    }
  });
});
