// The state every family of the desktop bridge shares: whether the bridge is closed, the
// close in progress, the ticket of the one binary operation (PDF or DOCX import, DOCX
// export, Instagram save) and the guarded call that turns every failure of a family into
// its fixed text. Everything runs on the page's single script thread; families check
// `isCurrent` after every await because commands and events interleave only there.

import { CLOSED_ERROR } from "./checks";

/** The shell's page-side API as the bridge uses it. */
export interface Transport {
  /** Runs a native command; rejects with the native message or any other value. */
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Subscribes to a native event; the callback gets the payload alone. */
  listen(event: string, callback: (payload: unknown) => void): Promise<() => unknown>;
}

/** A native command's failure text, as the transport rejects with it. */
export class NativeMessage extends Error {
  override name = "NativeMessage";
}

/** What a native command failed with: the text of a `NativeMessage`, else the value itself. */
export function nativeFailure(error: unknown): unknown {
  return error instanceof NativeMessage ? error.message : error;
}

/** The conversion-worker client the bridge hands PDF and DOCX bytes to. */
export interface Converter {
  importPdf(bytes: Uint8Array): Promise<unknown>;
  importDocx(bytes: Uint8Array, name: string): Promise<unknown>;
  exportDocx(document: unknown, options?: { preset?: string }): Promise<unknown>;
  cancel(): unknown;
  dispose(): unknown;
}

/** A set of page callbacks; a callback added twice runs once. */
export class Callbacks<T> {
  private readonly set = new Set<(value: T) => unknown>();

  /** Runs every callback, so that one failing subscriber does not keep the others waiting. */
  notify(value: T): void {
    for (const callback of [...this.set]) {
      try {
        callback(value);
      } catch (error) {
        console.error(error);
      }
    }
  }

  /** The callbacks in the order they were added. */
  list(): Array<(value: T) => unknown> {
    return [...this.set];
  }

  add(callback: (value: T) => unknown): () => void {
    this.set.add(callback);
    return () => {
      this.set.delete(callback);
    };
  }

  clear(): void {
    this.set.clear();
  }
}

/** One native event a family listens to, with its handler. */
export type EventSubscription = readonly [event: string, handler: (payload: unknown) => void];

/** The shared state and guarded calls of one bridge. */
export class BridgeFrame {
  private disposed = false;
  private lastCloseEpoch = 0;
  private activeCloseEpoch: number | null = null;
  private binaryGeneration = 0;
  private binaryClaimed = false;
  private readonly disposeSteps: Array<() => unknown> = [];

  constructor(
    private readonly transport: Transport,
    /** The conversion client; its work is the binary operation the tickets guard. */
    readonly converter: Converter,
  ) {}

  /** True once the bridge was disposed. */
  get closed(): boolean {
    return this.disposed;
  }

  /** True while a close is in progress. */
  get closing(): boolean {
    return this.activeCloseEpoch !== null;
  }

  /** True while a binary operation holds the single slot, from its claim to its release. */
  get binaryPending(): boolean {
    return this.binaryClaimed;
  }

  /** The ticket of the binary operation now, without raising it. */
  get ticket(): number {
    return this.binaryGeneration;
  }

  /**
   * Runs a command; a closed bridge and every rejection fail with fixed texts, but for a
   * native refusal in `shownAsSent`, which the user reads as the native side worded it.
   */
  async invokeCommand(
    command: string,
    args: Record<string, unknown>,
    failure: string,
    shownAsSent: readonly string[] = [],
  ): Promise<unknown> {
    if (this.disposed) throw new Error(CLOSED_ERROR);
    try {
      return await this.transport.invoke(command, args);
    } catch (error) {
      const text = nativeFailure(error);
      throw new Error(typeof text === "string" && shownAsSent.includes(text) ? text : failure);
    }
  }

  /** Runs a command through the transport itself, whose failure the caller handles. */
  invokeRaw(command: string, args: Record<string, unknown>): Promise<unknown> {
    return Promise.resolve().then(() => this.transport.invoke(command, args));
  }

  /** Adds a page callback; on a closed bridge adds nothing and answers a no-op. */
  subscribe<T>(callbacks: Callbacks<T>, callback: (value: T) => unknown): () => void {
    if (this.disposed) return () => undefined;
    return callbacks.add(callback);
  }

  /** True while nothing made a result of the operation with this ticket stale. */
  isCurrent(ticket: number): boolean {
    return !this.disposed && !this.closing && this.binaryGeneration === ticket;
  }

  /** Claims the single binary slot and answers its ticket; `releaseBinary` gives it back. */
  claimBinary(): number {
    this.binaryClaimed = true;
    return ++this.binaryGeneration;
  }

  releaseBinary(): void {
    this.binaryClaimed = false;
  }

  /** Makes every outstanding ticket stale and tells the converter to stop. */
  cancelBinaryOperation(): void {
    this.binaryGeneration++;
    try {
      void Promise.resolve(this.converter.cancel()).catch(() => undefined);
    } catch {
      // a failing cancel leaves the ticket raised, which already drops the late result
    }
  }

  /**
   * Accepts a close epoch above every earlier one: it becomes the active close and the
   * binary operation in flight is cancelled. Answers false for an epoch to ignore.
   */
  beginClose(epoch: number): boolean {
    if (this.disposed || epoch <= this.lastCloseEpoch) return false;
    this.lastCloseEpoch = epoch;
    this.activeCloseEpoch = epoch;
    this.cancelBinaryOperation();
    return true;
  }

  /** True while this epoch is still the close in progress of an open bridge. */
  isActiveClose(epoch: number): boolean {
    return !this.disposed && this.activeCloseEpoch === epoch;
  }

  /** The native side gave the close up. */
  endClose(): void {
    this.activeCloseEpoch = null;
  }

  /** Adds a step that disposal runs, after the converter's and in the order added. */
  onDispose(step: () => unknown): void {
    this.disposeSteps.push(step);
  }

  /** Ends the bridge once; every step runs whatever the others do. */
  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    this.activeCloseEpoch = null;
    this.cancelBinaryOperation();
    for (const step of [() => this.converter.dispose(), ...this.disposeSteps.splice(0)]) {
      try {
        void Promise.resolve(step()).catch(() => undefined);
      } catch {
        // disposal goes on whatever one step does
      }
    }
  }
}

/** The command families of the bridge, each one module under `shell/bridge/`. */
export const BRIDGE_FAMILIES = Object.freeze([
  "documents",
  "outputs",
  "ai",
  "news",
  "blogger",
  "updates",
  "help",
] as const);

/** One command family of the bridge. */
export type FamilyName = (typeof BRIDGE_FAMILIES)[number];

/** What a family module gives the bridge: its published calls and the events it listens to. */
export interface BridgeFamily<Calls extends object> {
  readonly name: FamilyName;
  /**
   * Whether the page may build the panels of this family: false while its calls are
   * stand-ins that refuse everything before sending.
   */
  readonly offered: boolean;
  /** The members this family adds to `window.tellora`. */
  readonly calls: Calls;
  /** The native events it listens to, in the order they are subscribed. */
  readonly events?: readonly EventSubscription[];
}
