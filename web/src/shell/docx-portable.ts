// The DOCX worker's jobs: one request in, one reply out. Reasons raised inside a job never
// leave the worker; every failure is "conversion_failed".

import { exportDocxPortable } from "../model/docx-export-model";
import { importDocxPortable } from "../model/docx-import-model";
import { isDocxFileName } from "./bridge/checks";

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
      const result = importDocxPortable(bytes, name);
      return { message: { ticket, ok: true, result }, transfer: [] };
    }
    if (operation === "export" && request.document !== undefined) {
      const preset = typeof request.preset === "string" ? request.preset : undefined;
      if (request.preset !== undefined && preset === undefined) return failed;
      const result = await exportDocxPortable(request.document, preset);
      return {
        message: { ticket, ok: true, result },
        transfer: [result.bytes.buffer as ArrayBuffer],
      };
    }
  } catch {
    // the reason stays here
  }
  return failed;
}
