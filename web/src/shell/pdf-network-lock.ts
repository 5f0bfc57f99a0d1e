// First module of the PDF worker: no network, no further workers and no classic script loads.
import { lockNetwork, WORKER_LOCKS } from "./network-lock";

lockNetwork(WORKER_LOCKS.pdf.message, WORKER_LOCKS.pdf.names);
