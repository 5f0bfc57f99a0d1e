// A message about the change of one undo step, which goes once that step was undone: the
// count of a replace-all, the note of an applied AI answer.

export class UndoneStepNote {
  private note: { message: string; step: unknown } | null = null;

  /** `undoSteps` reads the editor's undo stack at each use: a cleared history is a new one. */
  constructor(
    private readonly undoSteps: () => readonly unknown[],
    private readonly hide: (message: string) => void,
  ) {}

  /** Ties `message`, shown now, to the newest undo step, the change it tells of. */
  remember(message: string): void {
    const step = this.undoSteps().at(-1);
    this.note = step === undefined ? null : { message, step };
  }

  /** Hides the message once its step has left the undo stack. */
  dropIfUndone(): void {
    const note = this.note;
    if (note === null || this.undoSteps().includes(note.step)) return;
    this.note = null;
    this.hide(note.message);
  }
}
