// First module of the DOCX worker: no fetch, XMLHttpRequest, WebSocket or EventSource.
import { lockNetwork } from "./network-lock";

lockNetwork("Conversion network access is disabled.", [
  "XMLHttpRequest",
  "WebSocket",
  "EventSource",
]);
