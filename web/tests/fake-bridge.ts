// A desktop bridge over a fake transport and a fake converter, for the bridge's tests: its
// commands answer through handlers, its events are emitted by hand.

import { vi, type Mock } from "vitest";
import type { Workspace } from "../src/model/document-codec";
import {
  createVantorDesktopAPI,
  type BridgeOptions,
  type Converter,
  type Transport,
} from "../src/shell/desktop-bridge";
import { makeDocument, TIME } from "./document-fixtures";

/** The smallest JPEG the Instagram rule accepts: a 1080 × 1350 frame and a scan. */
export function instagramBytes(): Uint8Array {
  const frame = [0xff, 0xc0, 0, 11, 8, 0x05, 0x46, 0x04, 0x38, 1, 1, 0x11, 0];
  const scan = [0xff, 0xda, 0, 8, 1, 1, 0, 0, 0x3f, 0, 0x12];
  return new Uint8Array([0xff, 0xd8, ...frame, ...scan, 0xff, 0xd9]);
}

/** A native message that must never reach the page. */
export const NATIVE = "Yerel ayrıntı: /home/kullanıcı/belge.tlra okunamadı";
/** The smallest bytes the DOCX package check accepts. */
export const DOCX_BYTES = new Uint8Array([80, 75, 3, 4, ...new Array(18).fill(7)]);

/** The fake answer of one native command. */
export type Handler = (args: Record<string, unknown>) => unknown;

/** Lets the pending promise reactions and timers of this turn run. */
export const flush = () => new Promise((done) => setTimeout(done, 0));

/** A conversion client whose every call is a mock. */
export function fakeConverter(): { [K in keyof Converter]: Mock<Converter[K]> } {
  return {
    importPdf: vi.fn<Converter["importPdf"]>(),
    importDocx: vi.fn<Converter["importDocx"]>(),
    exportDocx: vi.fn<Converter["exportDocx"]>(),
    cancel: vi.fn<Converter["cancel"]>(),
    dispose: vi.fn<Converter["dispose"]>(),
  };
}

/** A bridge over a fake transport whose commands answer through `handlers`. */
export async function open(
  handlers: Record<string, Handler> = {},
  options: Partial<BridgeOptions> = {},
) {
  const calls: Array<{ command: string; args: Record<string, unknown> }> = [];
  const listeners = new Map<string, (payload: unknown) => void>();
  const transport: Transport = {
    invoke: async (command, args = {}) => {
      calls.push({ command, args });
      const handler = handlers[command];
      if (handler === undefined) throw new Error(NATIVE);
      return handler(args);
    },
    listen: async (event, callback) => {
      listeners.set(event, callback);
      return () => listeners.delete(event);
    },
  };
  let ids = 0;
  const converter = fakeConverter();
  const environment = { newId: () => `yeni-${++ids}`, now: () => TIME };
  const made = await createVantorDesktopAPI(transport, environment, {
    printAvailable: true,
    converter: converter,
    ...options,
  });
  return {
    ...made,
    converter,
    listeners,
    commands: () => calls.map((call) => call.command),
    argsOf: (command: string) =>
      calls.filter((call) => call.command === command).map((c) => c.args),
    emit: (event: string, payload?: unknown) => listeners.get(event)?.(payload),
  };
}

/** A workspace of `count` one-line documents, the first active. */
export function workspace(count = 1): Workspace {
  const documents = Array.from({ length: count }, (_, index) =>
    makeDocument("Merhaba\n", { id: `doc-${index}` }),
  );
  return { version: 1, activeId: "doc-0", documents };
}
