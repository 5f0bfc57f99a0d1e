// The DOCX conversion worker: one job, then the page terminates it.
import "./docx-network-lock";
import { answerDocxRequest } from "./docx-portable";

let used = false;

self.addEventListener("message", (event: MessageEvent) => {
  if (used) return;
  used = true;
  void answerDocxRequest(event.data).then((reply) => {
    if (reply !== null) self.postMessage(reply.message, { transfer: reply.transfer });
  });
});
