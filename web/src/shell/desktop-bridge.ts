// The page's only road to the native side. `createVantorDesktopAPI` builds one frame (the
// shared state of `bridge/frame`) and plugs the command families of `bridge/` into it: each
// family checks its arguments before they are sent and its answers after they arrive, and
// turns every failure into its fixed text. The families' calls are published together as
// one frozen object, which the entry module makes `window.tellora`.
//
// A new family: a module `bridge/<family>.ts` answering a `BridgeFamily` (its calls, its
// events, whether it is offered), its checks beside it, its tests; then its entry in
// `bridgeFamilies`. The published object and its type `DesktopBridge` are assembled from
// that list.

import type { ImportEnvironment } from "../model/document-codec";
import { aiFamily } from "./bridge/ai";
import { bloggerFamily } from "./bridge/blogger";
import { SETUP_ERROR } from "./bridge/checks";
import { documentsFamily } from "./bridge/documents";
import {
  BridgeFrame,
  type BridgeFamily,
  type Converter,
  type FamilyName,
  type Transport,
} from "./bridge/frame";
import { helpFamily } from "./bridge/help";
import { newsFamily } from "./bridge/news";
import { outputsFamily } from "./bridge/outputs";
import { updatesFamily } from "./bridge/updates";
import { createConversionClient } from "./conversion-client";

export type { Converter, FamilyName, Transport } from "./bridge/frame";
export type { OpenedDocument, SaveFormat } from "./bridge/documents";
export type { DocumentSaveOutcome } from "./bridge/outputs";
export type { NewsCalls } from "./bridge/news";
export type { BloggerCalls } from "./bridge/blogger";

/** Options of the bridge. */
export interface BridgeOptions {
  /**
   * The answer of `print_supported`; false when that call failed. It may still be on its
   * way: the bridge is ready once it is in.
   */
  printAvailable: boolean | Promise<boolean>;
  /** The conversion client; one is made when none is given. */
  converter?: Converter;
}

/**
 * The families of one bridge over its frame, in the order their events are subscribed: the
 * update state comes first. A family is one entry here.
 */
function bridgeFamilies(
  frame: BridgeFrame,
  environment: ImportEnvironment,
  printAvailable: () => boolean,
) {
  const outputs = outputsFamily(frame, printAvailable);
  return [
    updatesFamily(frame),
    documentsFamily(frame, environment, outputs.forDocuments),
    outputs,
    aiFamily(frame),
    helpFamily(frame),
    newsFamily(frame),
    bloggerFamily(frame),
  ] as const;
}

type FamilyList = ReturnType<typeof bridgeFamilies>;
type CallsOf<F> = F extends { readonly calls: infer Calls } ? Calls : never;
type Intersection<U> = (U extends unknown ? (part: U) => void : never) extends (
  all: infer I,
) => void
  ? I
  : never;

/** The object published as `window.tellora`: the calls of every family in `bridgeFamilies`. */
export type DesktopBridge = Readonly<Intersection<CallsOf<FamilyList[number]>>>;

declare global {
  interface Window {
    /** The desktop bridge, published once by the entry module. */
    readonly tellora: DesktopBridge;
  }
}

/** The families each published bridge offers; see `bridgeOffers`. */
const offered = new WeakMap<object, ReadonlySet<FamilyName>>();

/**
 * Whether the bridge offers a family, so that the page builds that family's panels. A
 * family whose calls are stand-ins refusing everything is not offered. Any other object (a
 * test's fake bridge) offers the families given to `recordOfferedFamilies`, else none.
 */
export function bridgeOffers(bridge: object, family: FamilyName): boolean {
  return offered.get(bridge)?.has(family) === true;
}

/** Records once which families a bridge offers; later calls for that bridge change nothing. */
export function recordOfferedFamilies(bridge: object, families: readonly FamilyName[]): void {
  if (!offered.has(bridge)) offered.set(bridge, new Set(families));
}

/**
 * Builds the desktop bridge: subscribes to the native events of every family (a failure
 * disposes it and fails with "Belge penceresi hazırlanamadı.") and answers the frozen page
 * object with the function that ends the bridge.
 */
export async function createVantorDesktopAPI(
  transport: Transport,
  environment: ImportEnvironment,
  options: BridgeOptions,
): Promise<{ api: DesktopBridge; dispose: () => void }> {
  const converter = options.converter ?? createConversionClient({ startImportsAfterMs: 2_000 });
  const frame = new BridgeFrame(transport, converter);
  let printAvailable = false;
  const families: FamilyList = bridgeFamilies(frame, environment, () => printAvailable);
  try {
    const [available] = await Promise.all([
      options.printAvailable,
      listenAll(frame, transport, families),
    ]);
    printAvailable = available === true;
  } catch {
    frame.dispose();
    throw new Error(SETUP_ERROR);
  }
  // The frozen object holds no reference to the frame beyond the families' closures.
  const api = Object.freeze(
    Object.assign({}, ...families.map((family) => family.calls)),
  ) as DesktopBridge;
  recordOfferedFamilies(
    api,
    families.filter((family) => family.offered).map((family) => family.name),
  );
  return { api, dispose: () => frame.dispose() };
}

/**
 * Sends every subscription at once: the channel keeps their order, and start-up waits for
 * one round trip instead of one per event. A failure ends the subscriptions that were made.
 */
async function listenAll(
  frame: BridgeFrame,
  transport: Transport,
  families: readonly BridgeFamily<object>[],
): Promise<void> {
  const subscriptions = families.flatMap((family) =>
    (family.events ?? []).map(([event, handler]) => transport.listen(event, handler)),
  );
  const settled = await Promise.allSettled(subscriptions);
  for (const result of settled) {
    if (result.status === "fulfilled") frame.onDispose(result.value);
  }
  const failure = settled.find((result) => result.status === "rejected");
  if (failure !== undefined) throw failure.reason;
}
