// First module of the DOCX worker: no fetch, XMLHttpRequest, WebSocket or EventSource.
import { lockNetwork, WORKER_LOCKS } from "./network-lock";

lockNetwork(WORKER_LOCKS.docx.message, WORKER_LOCKS.docx.names);
