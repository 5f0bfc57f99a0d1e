// The automatic saving of the workspace: every change raises the revision, a store follows
// 250 ms after the last change, or at most 2 s after the first change not yet stored while
// changes keep coming (steady typing never pauses for 250 ms), and stores run one after the
// other in the order of their flushes. Pure: timers only, no DOM.

/** State shown by the save status. */
export type SaveState = "saved" | "pending" | "error";

/** Status while a change waits to be stored. */
export const SAVING_TEXT = "Kaydediliyor…";
/** Status once every change is stored. */
export const SAVED_TEXT = "Bu bilgisayara kaydedildi";
/** Status after a failed store. */
export const SAVE_FAILED_TEXT = "Kaydedilemedi";

/** Milliseconds between the last change and its store. */
export const AUTOSAVE_DELAY = 250;

/** Longest wait of a change for its store while later changes keep restarting the delay. */
export const AUTOSAVE_MAX_WAIT = 2_000;

/** What the saver needs from the page. */
export interface SaverHost {
  /** False before the workspace is loaded and shown: nothing is stored then. */
  isReady(): boolean;
  /**
   * Stores the workspace as it is at the call (the store takes its own checked copy before
   * it first waits); rejects with the message to show.
   */
  store(): Promise<void>;
  /** Shows a save status. */
  status(text: string, state: SaveState): void;
  /** Shows the failure of a store that the timer started. */
  failed(error: unknown): void;
}

/** The revision counters, the save timer and the queue of stores. */
export class WorkspaceSaver {
  /** Raised by one for every change of the workspace. */
  revision = 0;
  /** Highest revision known to be stored. */
  persistedRevision = 0;
  private queue: Promise<void> = Promise.resolve();
  private timer: ReturnType<typeof setTimeout> | undefined;
  /** Set at the first change after a flush: when a store must start at the latest. */
  private deadline: number | undefined;

  constructor(private readonly host: SaverHost) {}

  /**
   * Counts a change and restarts the timer of its store, which never runs later than
   * `AUTOSAVE_MAX_WAIT` after the first change not yet flushed.
   */
  schedule(): void {
    this.revision++;
    this.host.status(SAVING_TEXT, "pending");
    if (this.timer !== undefined) clearTimeout(this.timer);
    const now = Date.now();
    this.deadline ??= now + AUTOSAVE_MAX_WAIT;
    this.timer = setTimeout(
      () => {
        this.timer = undefined;
        this.flush().catch((error: unknown) => this.host.failed(error));
      },
      Math.max(0, Math.min(AUTOSAVE_DELAY, this.deadline - now)),
    );
  }

  /** Cancels the pending timer, if any. */
  cancelTimer(): void {
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = undefined;
    this.deadline = undefined;
  }

  /**
   * Stores the workspace after every store queued before; a revision that is already stored
   * is not stored again. Rejects when this store fails.
   */
  flush(): Promise<void> {
    this.cancelTimer();
    if (!this.host.isReady()) return Promise.resolve();
    const wanted = this.revision;
    return this.enqueue(() => this.store(wanted));
  }

  /**
   * Counts a change whose store was already sent (the starting workspace's) and takes that
   * store as if it had been flushed now: later stores wait for it, and when it fails the
   * change stays for the next flush. Call it before anything else changes the workspace.
   */
  adopt(sent: Promise<void>): Promise<void> {
    this.revision++;
    this.host.status(SAVING_TEXT, "pending");
    const captured = this.revision;
    return this.enqueue(() => this.settle(() => sent, captured));
  }

  /** Flushes until every revision is stored, then waits for the queue to drain. */
  async flushAll(): Promise<void> {
    this.cancelTimer();
    while (this.host.isReady() && this.persistedRevision < this.revision) await this.flush();
    await this.queue;
  }

  /**
   * The workspace is taken when its turn comes, not at the flush: a copy held in the queue
   * would be one more pass over the whole workspace, and the later state is stored anyway.
   */
  private async store(wanted: number): Promise<void> {
    if (wanted <= this.persistedRevision) return;
    await this.settle(() => this.host.store(), this.revision);
  }

  /** Waits for a store of the workspace as it was at revision `captured`. */
  private async settle(store: () => Promise<void>, captured: number): Promise<void> {
    try {
      await store();
    } catch (error) {
      this.host.status(SAVE_FAILED_TEXT, "error");
      throw error;
    }
    this.persistedRevision = captured;
    if (this.revision === captured) this.host.status(SAVED_TEXT, "saved");
  }

  private enqueue(step: () => Promise<void>): Promise<void> {
    const queued = this.queue.then(step);
    this.queue = queued.catch(() => undefined);
    return queued;
  }
}
