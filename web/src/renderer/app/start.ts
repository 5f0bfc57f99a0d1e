// The page's start-up: asks whether printing works, builds the desktop bridge, publishes it
// as `window.tellora`, runs the application module and routes the native undo and redo.
// No document is read or written here; a failure only says so in the message bar.

import { createVantorDesktopAPI, type Transport } from "../../shell/desktop-bridge";
import { applyNativeHistoryAction } from "../../shell/edit-actions";
import { watchFieldHistories } from "../../shell/field-undo";
import { element } from "./dom";
import { PAGE_ENVIRONMENT } from "./page-environment";

/** Shown when the page could not start. */
export const START_FAILURE = "Tellora penceresi hazırlanamadı. Mevcut belgeler değiştirilmedi.";

/** What start-up needs from its surroundings. */
export interface EntryHost extends Transport {
  /** The object that receives `tellora`: the page's window. */
  global: object;
  /** Loads and starts the application module; resolves once it has set the page up. */
  loadApplication(): Promise<unknown>;
}

/** Starts the page once; the first failing step ends it with the failure message. */
export async function start(host: EntryHost): Promise<void> {
  watchFieldHistories(document);
  try {
    // Asked beside the bridge's subscriptions, not before them: one round trip fewer.
    const printCheck = (async () => host.invoke("print_supported"))().then(
      (answer) => answer === true,
      () => false,
    );
    const { api } = await createVantorDesktopAPI(
      { invoke: host.invoke, listen: host.listen },
      PAGE_ENVIRONMENT,
      { printAvailable: printCheck },
    );
    const printAvailable = await printCheck;
    Object.defineProperty(host.global, "tellora", {
      value: api,
      writable: false,
      configurable: false,
      enumerable: false,
    });
    await host.loadApplication();
    await host.listen("tellora:edit", (payload) => applyNativeHistoryAction(payload, document));
    document.documentElement.dataset.desktopHost = "vantor";
    if (!printAvailable) hidePrinting();
  } catch (error) {
    console.error(error);
    showStartFailure();
  }
}

function hidePrinting(): void {
  element("print-document").hidden = true;
  const pdf = element("export-format").querySelector<HTMLOptionElement>('option[value="pdf"]');
  if (pdf === null) return;
  pdf.disabled = true;
  pdf.hidden = true;
}

function showStartFailure(): void {
  document.body.classList.remove("is-loading");
  const text = document.getElementById("message-text");
  const bar = document.getElementById("message-bar");
  if (text !== null) text.textContent = START_FAILURE;
  if (bar === null) return;
  bar.dataset.kind = "error";
  bar.hidden = false;
}
