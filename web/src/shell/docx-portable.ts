// The DOCX worker's jobs: one request in, one reply out. Reasons raised inside a job stay in
// the worker, every failure is "conversion_failed", but one: an export refused for a character
// no output can carry says so, since the user can mend that in the document.

import { isUnsafeCharacterError, UNSAFE_CHARACTER_CODE } from "../model/unsafe-characters";
import { isDocxFileName } from "./bridge/checks";

// Separate chunks: an import never loads the DOCX writer, an export never the XML parser.
const CONVERTERS = {
  import: () => import("../model/docx-import-model"),
  export: () => import("../model/docx-export-model"),
} as const;

/** Starts loading the converter of `operation` ahead of its job; anything else is ignored. */
export function preloadDocxConverter(operation: unknown): void {
  if (operation === "import" || operation === "export") {
    CONVERTERS[operation]().catch(() => undefined); // the job reports the failure
  }
}

/** A reply and the buffers to transfer with it. */
export interface DocxReply {
  message:
    { ticket: number; ok: true; result: unknown } | { ticket: number; ok: false; code: string };
  transfer: ArrayBuffer[];
}

/** The reply to the worker's first message; null for a message that gets none. */
export async function answerDocxRequest(data: unknown): Promise<DocxReply | null> {
  if (typeof data !== "object" || data === null) return null;
  const request = data as Record<string, unknown>;
  const { ticket, operation } = request;
  if (typeof ticket !== "number" || !Number.isSafeInteger(ticket) || ticket < 1) return null;
  if (operation === undefined) return null;
  const failed: DocxReply = {
    message: { ticket, ok: false, code: "conversion_failed" },
    transfer: [],
  };
  try {
    if (operation === "import") {
      const { bytes, name } = request;
      if (!(bytes instanceof Uint8Array) || !isDocxFileName(name)) return failed;
      const { importDocxPortable } = await CONVERTERS.import();
      const result = importDocxPortable(bytes, name);
      return { message: { ticket, ok: true, result }, transfer: [] };
    }
    if (operation === "export" && request.document !== undefined) {
      const preset = typeof request.preset === "string" ? request.preset : undefined;
      if (request.preset !== undefined && preset === undefined) return failed;
      const { exportDocxPortable } = await CONVERTERS.export();
      const result = await exportDocxPortable(request.document, preset);
      return {
        message: { ticket, ok: true, result },
        transfer: [result.bytes.buffer as ArrayBuffer],
      };
    }
  } catch (error) {
    if (operation === "export" && isUnsafeCharacterError(error)) {
      return { message: { ticket, ok: false, code: UNSAFE_CHARACTER_CODE }, transfer: [] };
    }
  }
  return failed;
}
