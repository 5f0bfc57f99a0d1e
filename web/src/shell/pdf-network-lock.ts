// First module of the PDF worker: no network, no further workers and no classic script loads.
import { lockNetwork } from "./network-lock";

lockNetwork("PDF conversion network access is disabled.", [
  "XMLHttpRequest",
  "WebSocket",
  "EventSource",
  "Worker",
  "SharedWorker",
  "importScripts",
]);
