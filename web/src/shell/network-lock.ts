// Switches a conversion worker's network facilities off. Imported first by each worker entry,
// so it runs before any converter module is evaluated: ES imports are evaluated in order.

/** What each conversion worker's lock refuses besides `fetch`, and the error it raises. */
export const WORKER_LOCKS = Object.freeze({
  docx: {
    message: "Conversion network access is disabled.",
    names: ["XMLHttpRequest", "WebSocket", "EventSource"],
  },
  pdf: {
    message: "PDF conversion network access is disabled.",
    names: [
      "XMLHttpRequest",
      "WebSocket",
      "EventSource",
      "Worker",
      "SharedWorker",
      "importScripts",
    ],
  },
} as const);

/** Replaces `fetch` and the named facilities by functions that always fail with `message`. */
export function lockNetwork(message: string, names: readonly string[]): void {
  // Not an arrow: `new XMLHttpRequest()` must reach the throw too, not fail as no constructor.
  const refuse = function (): never {
    throw new Error(message);
  };
  const locked = { writable: false, configurable: false, enumerable: false };
  Object.defineProperty(globalThis, "fetch", {
    ...locked,
    value: () => Promise.reject(new Error(message)),
  });
  for (const name of names) Object.defineProperty(globalThis, name, { ...locked, value: refuse });
}

/** Rethrows outside any promise, so that the page sees the worker's error event at once. */
export function raiseInWorker(error: unknown): void {
  setTimeout(() => {
    throw error;
  });
}
