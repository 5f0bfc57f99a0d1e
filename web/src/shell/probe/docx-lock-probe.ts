// The DOCX worker's lock, then the probe, in the order the real worker loads them.
import "../docx-network-lock";
import { probeNetwork } from "./network-probe";

self.addEventListener(
  "message",
  () => void probeNetwork().then((report) => self.postMessage(report)),
);
