// The PDF import worker: the first valid job, then the page terminates it. The network lock
// is the first module; the converter is loaded only after it has run.
import "./pdf-network-lock";
import { raiseInWorker } from "./network-lock";

const converter = import("../model/pdf-import");
const warmUp = import("../model/pdf-warm-up");
// PDF.js loads and warms up while the worker waits for its job; the job stops the warm-up at
// its next page. A failure shows in the job.
const warming = new AbortController();
const warmed = warmUp.then(
  ({ warmUpPdfJs }) => warmUpPdfJs(warming.signal),
  () => undefined,
);
let used = false;

self.addEventListener("message", (event: MessageEvent) => {
  converter.then(({ answerPdfJob, pdfJobOf }) => {
    if (used) return;
    const job = pdfJobOf(event.data);
    if (job === null) return;
    used = true;
    warming.abort();
    return warmed.then(() => answerPdfJob(job)).then((reply) => self.postMessage(reply));
  }, raiseInWorker);
});
