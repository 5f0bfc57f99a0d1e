// The update family's check of the update state the native side sends, and its failure text.

import { isPlainObject } from "../../model/text-rules";
import { need } from "./checks";

/** Every failed update call. */
export const UPDATE_ERROR = "Tellora güncelleme işlemi tamamlanamadı.";

/** The update state as the page accepts it. */
export interface UpdateState {
  version: string;
  status: UpdateStatus;
  message: string;
  automatic: boolean;
  canCheck: boolean;
  canInstall: boolean;
}

/** The status words of the update state. */
export const UPDATE_STATUSES = Object.freeze([
  "unconfigured",
  "unsupported",
  "idle",
  "checking",
  "downloading",
  "downloaded",
  "installing",
  "error",
] as const);

/** One status word of the update state. */
export type UpdateStatus = (typeof UPDATE_STATUSES)[number];

const VERSION = /^\d+\.\d+\.\d+(?:-[a-zA-Z0-9.-]+)?$/;

/** An update state rebuilt with its six keys; anything else fails with `UPDATE_ERROR`. */
export function updateState(value: unknown): UpdateState {
  need(isPlainObject(value), UPDATE_ERROR);
  const { version, status, message, automatic, canCheck, canInstall } = value;
  need(typeof version === "string" && VERSION.test(version), UPDATE_ERROR);
  need(
    typeof status === "string" && (UPDATE_STATUSES as readonly string[]).includes(status),
    UPDATE_ERROR,
  );
  need(typeof message === "string" && message.length <= 300, UPDATE_ERROR);
  need(
    typeof automatic === "boolean" &&
      typeof canCheck === "boolean" &&
      typeof canInstall === "boolean",
    UPDATE_ERROR,
  );
  return {
    version,
    status: status as UpdateStatus,
    message,
    automatic,
    canCheck,
    canInstall,
  };
}
