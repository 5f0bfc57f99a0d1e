// Reports, from inside a worker that took a conversion worker's network lock, what each
// facility does when used. Built only into the automation program's embedded files.

import { WORKER_LOCKS } from "../network-lock";

/** What one facility did: the error it raised, or null when it did not fail. */
export type ProbeOutcome = { failed: boolean; message: string | null; locked: boolean };

function outcome(name: string | null, use: () => unknown): ProbeOutcome {
  const descriptor = name === null ? undefined : Object.getOwnPropertyDescriptor(globalThis, name);
  const locked = descriptor !== undefined && !descriptor.writable && !descriptor.configurable;
  try {
    use();
    return { failed: false, message: null, locked };
  } catch (error) {
    return {
      failed: true,
      message: error instanceof Error ? error.message : String(error),
      locked,
    };
  }
}

/** Uses every facility the lock covers, and eval and Function, against a loopback address. */
export async function probeNetwork(): Promise<Record<string, ProbeOutcome>> {
  const scope = globalThis as unknown as Record<string, unknown>;
  const address = "http://127.0.0.1:9/";
  const uses: Record<string, () => unknown> = {
    XMLHttpRequest: () => {
      const request = new (scope.XMLHttpRequest as typeof XMLHttpRequest)();
      request.open("GET", address);
      request.send();
    },
    WebSocket: () => new (scope.WebSocket as typeof WebSocket)("ws://127.0.0.1:9/"),
    EventSource: () => new (scope.EventSource as typeof EventSource)(address),
    Worker: () => new (scope.Worker as typeof Worker)(address),
    SharedWorker: () => new (scope.SharedWorker as typeof SharedWorker)(address),
    importScripts: () => (scope.importScripts as (url: string) => void)(address),
  };
  const report: Record<string, ProbeOutcome> = {};
  for (const name of WORKER_LOCKS.pdf.names) report[name] = outcome(name, uses[name]!);
  const descriptor = Object.getOwnPropertyDescriptor(globalThis, "fetch");
  const locked = descriptor !== undefined && !descriptor.writable && !descriptor.configurable;
  report.fetch = await fetch(address).then(
    () => ({ failed: false, message: null, locked }),
    (error: unknown) => ({ failed: true, message: (error as Error).message, locked }),
  );
  report.eval = outcome(null, () => (0, eval)("1"));
  report.Function = outcome(null, () => new Function("return 1")());
  return report;
}
