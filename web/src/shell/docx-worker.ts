// The DOCX conversion worker: one job, then the page terminates it. The network lock is the
// first module; the converters are loaded only after it has run (a bundle hoists static
// imports above the lock's call, so they come in by a dynamic import).
import "./docx-network-lock";
import { raiseInWorker } from "./network-lock";

const converters = import("./docx-portable");
// The page names the operation it made this worker for, so that its converter loads while
// the worker waits; the job itself still says what to do.
const expected = new URLSearchParams(self.location.search).get("operation");
converters.then(({ preloadDocxConverter }) => preloadDocxConverter(expected), raiseInWorker);
let used = false;

self.addEventListener("message", (event: MessageEvent) => {
  if (used) return;
  used = true;
  converters
    .then(({ answerDocxRequest }) => answerDocxRequest(event.data))
    .then((reply) => {
      if (reply !== null) self.postMessage(reply.message, { transfer: reply.transfer });
    }, raiseInWorker);
});
