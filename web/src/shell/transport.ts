/**
 * The page's end of the command channel: `invoke` calls a native command and answers a
 * promise that always settles; `listen` subscribes to a native event. Calls and answers
 * travel as JSON text in DOM events on the top document, relayed by the native side's
 * script in its isolated world.
 */

import { NativeMessage } from "./bridge/frame";

type Reply = { id: number; ok: true; value: unknown } | { id: number; ok: false; error: string };

const pending = new Map<
  number,
  { resolve: (value: unknown) => void; reject: (error: Error) => void }
>();
const listeners = new Map<string, Map<number, (payload: unknown) => void>>();
let nextId = 1;
let attached = false;

function attach(): void {
  if (attached) return;
  attached = true;
  document.addEventListener("tellora-reply", (event) => {
    const reply = readJson((event as CustomEvent).detail) as Reply | undefined;
    if (!reply || typeof reply.id !== "number") return;
    const call = pending.get(reply.id);
    if (!call) return;
    pending.delete(reply.id);
    if (reply.ok) call.resolve(reply.value);
    else if (typeof reply.error === "string") call.reject(new NativeMessage(reply.error));
    else call.reject(new Error("invoke failed"));
  });
  document.addEventListener("tellora-event", (event) => {
    const message = readJson((event as CustomEvent).detail) as
      { event?: unknown; payload?: unknown } | undefined;
    if (!message || typeof message.event !== "string") return;
    for (const callback of listeners.get(message.event)?.values() ?? []) callback(message.payload);
  });
}

function readJson(detail: unknown): unknown {
  if (typeof detail !== "string") return undefined;
  try {
    return JSON.parse(detail);
  } catch {
    return undefined;
  }
}

/** Calls the native command `command`; rejects with the native side's message as a `NativeMessage`. */
export function invoke<T = unknown>(
  command: string,
  args: Record<string, unknown> = {},
): Promise<T> {
  attach();
  const id = nextId++;
  return new Promise<T>((resolve, reject) => {
    pending.set(id, { resolve: resolve as (value: unknown) => void, reject });
    const text = JSON.stringify({ id, cmd: command, args });
    document.dispatchEvent(new CustomEvent("tellora-invoke", { detail: text }));
  });
}

/** Subscribes `callback` to the native event `event`; answers the unsubscribe function. */
export async function listen(
  event: string,
  callback: (payload: unknown) => void,
): Promise<() => Promise<void>> {
  attach();
  const id = await invoke<number>("plugin:event|listen", { event });
  let callbacks = listeners.get(event);
  if (!callbacks) listeners.set(event, (callbacks = new Map()));
  callbacks.set(id, callback);
  return async () => {
    if (!callbacks.delete(id)) return;
    await invoke("plugin:event|unlisten", { event, id });
  };
}
