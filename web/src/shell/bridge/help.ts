// The help family of the bridge: questions to the help service, reference lookups, their
// cancels and the reference and licence pages. The question and the lookup answer the AI
// result envelope through the AI family's wrapper; their values are checked by the panels
// that use them, since each panel reads only a few fields.

import { REQUEST_IDENTIFIER } from "../../model/document-codec";
import { INVALID_AI_INPUT, runAiCommand } from "./ai";
import { need } from "./checks";
import type { BridgeFamily, BridgeFrame } from "./frame";

/** A help request that could not be cancelled. */
export const HELP_CANCEL_ERROR = "Yardım isteği iptal edilemedi.";
/** A reference lookup that could not be cancelled. */
export const REFERENCE_CANCEL_ERROR = "Kaynak araması iptal edilemedi.";
/** A reference page that could not be opened. */
export const REFERENCE_OPEN_ERROR = "Kaynak bağlantısı açılamadı.";
/** The licence page that could not be opened. */
export const LICENSE_OPEN_ERROR = "Lisans bağlantısı açılamadı.";

/** The help and reference calls of `window.tellora`. */
export interface HelpCalls {
  /** Sends a help question; answers the envelope's value unchecked. */
  askHelp(request: unknown): Promise<unknown>;
  /** Cancels a help question by its request id. */
  cancelHelp(id: string): Promise<void>;
  /** Looks a term up in the dictionary or the encyclopedia; answers the value unchecked. */
  lookupReference(request: unknown): Promise<unknown>;
  /** Cancels a reference lookup by its request id. */
  cancelReference(id: string): Promise<void>;
  /** Opens a reference page; true only when the native side opened it. */
  openReference(request: unknown): Promise<boolean>;
  /** Opens the reference licence page; true only when the native side opened it. */
  openReferenceLicense(): Promise<boolean>;
}

/** The help family over a frame. */
export function helpFamily(frame: BridgeFrame): BridgeFamily<HelpCalls> {
  async function cancelRequest(command: string, id: unknown, failure: string): Promise<void> {
    need(typeof id === "string" && REQUEST_IDENTIFIER.test(id), INVALID_AI_INPUT);
    await frame.invokeCommand(command, { id }, failure);
  }

  async function openPage(command: string, args: Record<string, unknown>, failure: string) {
    return (await frame.invokeCommand(command, args, failure)) === true;
  }

  const passOn = (value: unknown) => value;

  return {
    name: "help",
    offered: true,
    calls: {
      askHelp: (request) => runAiCommand(frame, "ask_help", () => ({ request }), passOn),
      cancelHelp: (id) => cancelRequest("cancel_help", id, HELP_CANCEL_ERROR),
      lookupReference: (request) =>
        runAiCommand(frame, "lookup_reference", () => ({ request }), passOn),
      cancelReference: (id) => cancelRequest("cancel_reference", id, REFERENCE_CANCEL_ERROR),
      openReference: (request) => openPage("open_reference", { request }, REFERENCE_OPEN_ERROR),
      openReferenceLicense: () => openPage("open_reference_license", {}, LICENSE_OPEN_ERROR),
    },
  };
}
