// Warming PDF.js in a PDF import worker while it waits for its job: an engine that has never
// run PDF.js reads its first PDF nearly twice as slowly. Kept apart from the import so that the
// page, which reads the import's limits and texts, does not load the warm-up's code.

import { zlibSync } from "fflate";
import { extractPdfText, loadPdfJs } from "./pdf-import";
import { latin1, writePdf } from "./pdf-writer";

/** Pages of the warm-up document: enough for the engine to compile the hot paths. */
const WARM_UP_PAGES = 24;
const WARM_UP_WORDS = "Sabah erkenden yola cikan muhabir eski carsida ilk tanigiyla bulustu".split(
  " ",
);

/** Pages of kerned lines in a few sizes, deflated as a word processor writes them. */
export function warmUpDocument(): Uint8Array {
  const pages = Array.from({ length: WARM_UP_PAGES }, () => {
    const lines = Array.from({ length: 40 }, (_, line) => {
      const kerned = WARM_UP_WORDS.map((word, i) => `(${word} )${(i + line) % 3 ? "" : " -12"}`);
      const size = 10 + (line % 3);
      return `q BT /F1 ${size} Tf 72 ${760 - line * 17} Td [${kerned.join(" ")}] TJ ET Q`;
    });
    return { data: zlibSync(latin1(lines.join("\n"))), deflated: true };
  });
  return writePdf(pages);
}

/**
 * Loads PDF.js and runs the import once over a document of our own, so that the job that
 * follows runs on compiled code. Stops at the next page once `signal` is aborted; never fails.
 */
export async function warmUpPdfJs(signal: AbortSignal): Promise<void> {
  try {
    await loadPdfJs();
    if (!signal.aborted) await extractPdfText(warmUpDocument(), signal);
  } catch {
    // the job that follows meets the same failure and reports it
  }
}
