// The undo history of one text field, kept apart from the page's engine, whose single history
// mixes every field with the document editor's own typing.

/** What a field shows: its text and its selection (null where the field has none). */
export interface FieldState {
  value: string;
  start: number | null;
  end: number | null;
}

/** Steps kept per field; the oldest kept state becomes the field's first state. */
export const FIELD_HISTORY_DEPTH = 100;

/**
 * The states a field went through. Undo stops at the first state: the text when the field's
 * history began, or when the page last filled the field.
 */
export class FieldHistory {
  // `states[at]` is what the field shows now; those after it are what redo brings back.
  private states: FieldState[];
  private at = 0;

  constructor(
    first: FieldState,
    private readonly depth = FIELD_HISTORY_DEPTH,
  ) {
    this.states = [first];
  }

  /** The state the history takes the field to be in. */
  get current(): FieldState {
    return this.states[this.at]!;
  }

  /**
   * Records one edit, from `before` to `after`, as one step; one that left the text as it was
   * is none. A `before` whose text the history does not know means the page filled the field:
   * the history starts again from it.
   */
  record(before: FieldState, after: FieldState): void {
    if (before.value !== this.current.value) this.restart(before);
    if (after.value === before.value) return;
    // Undo brings back the selection the edit replaced, not the caret of the step before.
    this.states.length = this.at + 1;
    this.states[this.at] = before;
    this.states.push(after);
    this.at += 1;
    if (this.states.length > this.depth + 1) {
      this.states.shift();
      this.at -= 1;
    }
  }

  /** The state one step back, or null at the first state or when `now` is unknown to it. */
  undo(now: FieldState): FieldState | null {
    return this.step(now, -1);
  }

  /** The state one step forward, or null when nothing was undone since the last edit. */
  redo(now: FieldState): FieldState | null {
    return this.step(now, 1);
  }

  private step(now: FieldState, by: -1 | 1): FieldState | null {
    if (now.value !== this.current.value) {
      this.restart(now);
      return null;
    }
    const target = this.at + by;
    if (target < 0 || target >= this.states.length) return null;
    this.at = target;
    return this.current;
  }

  private restart(first: FieldState): void {
    this.states = [first];
    this.at = 0;
  }
}
