// Unwraps the result envelope that the AI, settings and account commands answer into their
// value or one Turkish error. The native message is passed on only when it is short and
// free of control characters; anything else becomes the fixed unexpected-answer text.

import { isPlainObject, LABEL_CONTROL } from "./text-rules";

/** The command could not be invoked or was rejected. */
export const AI_UNREACHABLE =
  "Tellora’nın AI bağlantısı tamamlanamadı. Uygulamayı yeniden açıp tekrar dene.";
/** An answer that fails its check, or an envelope with an unusable shape or message. */
export const INVALID = "Tellora beklenmeyen bir AI yanıtı aldı. Lütfen tekrar dene.";

/** An argument that fails its check; nothing is sent. */
export const INVALID_INPUT = "AI veya bağlantı isteği geçerli değil.";

const MAX_MESSAGE_UNITS = 600;

/** The value of the envelope that `call` answers; throws its message or a fixed text. */
export async function invokeAI(call: () => Promise<unknown>): Promise<unknown> {
  let outcome: unknown;
  try {
    outcome = await call();
  } catch {
    throw new Error(AI_UNREACHABLE);
  }
  if (isPlainObject(outcome) && outcome.ok === true && Object.hasOwn(outcome, "value")) {
    return outcome.value;
  }
  if (isPlainObject(outcome) && outcome.ok === false && isPlainObject(outcome.error)) {
    const { message } = outcome.error;
    if (
      typeof message === "string" &&
      message.length >= 1 &&
      message.length <= MAX_MESSAGE_UNITS &&
      !LABEL_CONTROL.test(message)
    ) {
      throw new Error(message);
    }
  }
  throw new Error(INVALID);
}
