// The PDF import worker: the first valid job, then the page terminates it.
import "./pdf-network-lock";
import { answerPdfJob, pdfJobOf } from "../model/pdf-import";

let used = false;

self.addEventListener("message", (event: MessageEvent) => {
  if (used) return;
  const job = pdfJobOf(event.data);
  if (job === null) return;
  used = true;
  void answerPdfJob(job).then((reply) => self.postMessage(reply));
});
