import { describe, expect, it } from "vitest";
import { FieldHistory, type FieldState } from "./field-history";

const at = (value: string, start = value.length, end = start): FieldState => ({
  value,
  start,
  end,
});

/** A history of "" and the typing of `text` key by key at the end. */
function typed(text: string, history = new FieldHistory(at(""))): FieldHistory {
  for (let length = history.current.value.length; length < text.length; length += 1) {
    history.record(at(text.slice(0, length)), at(text.slice(0, length + 1)));
  }
  return history;
}

/** Undoes until the history stops; answers each text it went to. */
function undoAll(history: FieldHistory): string[] {
  const seen: string[] = [];
  for (let state = history.undo(history.current); state !== null;) {
    seen.push(state.value);
    state = history.undo(state);
  }
  return seen;
}

describe("FieldHistory", () => {
  it("takes back one edit a step and stops at the first state", () => {
    const history = typed("ab");
    expect(history.undo(at("ab"))).toEqual(at("a"));
    expect(history.undo(at("a"))).toEqual(at(""));
    expect(history.undo(at(""))).toBeNull();
    expect(history.undo(at(""))).toBeNull();
    expect(history.redo(at(""))).toEqual(at("a"));
    expect(history.redo(at("a"))).toEqual(at("ab"));
    expect(history.redo(at("ab"))).toBeNull();
  });

  it("brings back the selection an edit replaced", () => {
    const history = typed("abc");
    history.record(at("abc", 0, 3), at("x"));
    expect(history.undo(at("x"))).toEqual(at("abc", 0, 3));
    expect(history.redo(at("abc", 0, 3))).toEqual(at("x"));
  });

  it("starts again from a text the page put in the field", () => {
    const history = typed("ab");
    history.record(at("Yeni"), at("Yeniz"));
    expect(undoAll(history)).toEqual(["Yeni"]);
    const refilled = typed("ab");
    // Filled by the page since the last edit: nothing before the new text is offered.
    expect(refilled.undo(at("Başka"))).toBeNull();
    expect(refilled.redo(at("Başka"))).toBeNull();
    refilled.record(at("Başka"), at("Başka!"));
    expect(undoAll(refilled)).toEqual(["Başka"]);
  });

  it("takes an edit that left the text as it was for none", () => {
    const history = typed("ab");
    history.record(at("ab", 0, 2), at("ab", 2));
    expect(undoAll(history)).toEqual(["a", ""]);
  });

  it("forgets what was undone once the user edits again", () => {
    const history = typed("ab");
    history.undo(at("ab"));
    history.record(at("a"), at("ax"));
    expect(history.redo(at("ax"))).toBeNull();
    expect(undoAll(history)).toEqual(["a", ""]);
  });

  it("keeps a bounded number of steps, the oldest kept becoming the first state", () => {
    const history = typed("abcde", new FieldHistory(at(""), 3));
    expect(undoAll(history)).toEqual(["abcd", "abc", "ab"]);
    expect(history.redo(at("ab"))?.value).toBe("abc");
  });
});
