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
    history.record(at(text.slice(0, length)), at(text.slice(0, length + 1)), true);
  }
  return history;
}

/** Undoes until the history stops; answers each state it went to. */
function undoAll(history: FieldHistory): string[] {
  const seen: string[] = [];
  for (let state = history.undo(history.current); state !== null;) {
    seen.push(state.value);
    state = history.undo(state);
  }
  return seen;
}

describe("FieldHistory", () => {
  it("takes back a run of typing in one step and stops at the first state", () => {
    const history = typed("ab");
    expect(history.undo(at("ab"))).toEqual(at(""));
    expect(history.undo(at(""))).toBeNull();
    expect(history.undo(at(""))).toBeNull();
    expect(history.redo(at(""))).toEqual(at("ab"));
    expect(history.redo(at("ab"))).toBeNull();
  });

  it.each([
    ["typing after a caret move", [at("ab", 1), at("xab", 1)], true, ["ab", ""]],
    ["a deletion after typing", [at("ab"), at("a")], false, ["ab", ""]],
    ["typing over a selection", [at("ab", 0, 2), at("x")], true, ["ab", ""]],
    ["typing that goes on at the caret", [at("ab"), at("abc")], true, [""]],
  ])("%s is a step of its own unless it goes on", (_about, [before, after], typing, undone) => {
    const history = typed("ab");
    history.record(before!, after!, typing);
    expect(undoAll(history)).toEqual(undone);
  });

  it("restores the selection of each state", () => {
    const history = typed("abc");
    history.record(at("abc", 0, 3), at(""), false);
    expect(history.undo(at(""))).toEqual(at("abc", 0, 3));
  });

  it("starts again from a text the page put in the field", () => {
    const history = typed("ab");
    history.record(at("Yeni"), at("Yeniz"), true);
    expect(undoAll(history)).toEqual(["Yeni"]);
    const refilled = typed("ab");
    // Filled by the page since the last edit: nothing before the new text is offered.
    expect(refilled.undo(at("Başka"))).toBeNull();
    expect(refilled.redo(at("Başka"))).toBeNull();
    refilled.record(at("Başka"), at("Başka!"), false);
    expect(undoAll(refilled)).toEqual(["Başka"]);
  });

  it("forgets what was undone once the user edits again", () => {
    const history = typed("ab");
    history.undo(at("ab"));
    history.record(at(""), at("x"), true);
    expect(history.redo(at("x"))).toBeNull();
    expect(undoAll(history)).toEqual([""]);
  });

  it("keeps a bounded number of steps, the oldest kept becoming the first state", () => {
    const history = new FieldHistory(at(""), 3);
    for (const [before, after] of [
      ["", "a"],
      ["a", "ab"],
      ["ab", "abc"],
      ["abc", "abcd"],
      ["abcd", "abcde"],
    ]) {
      history.record(at(before!), at(after!), false);
    }
    expect(undoAll(history)).toEqual(["abcd", "abc", "ab"]);
    expect(history.redo(at("ab"))?.value).toBe("abc");
  });
});
