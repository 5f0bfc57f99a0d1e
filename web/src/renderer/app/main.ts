// The page's entry script: starts the page with the shell's command channel.

import { invoke, listen } from "../../shell/transport";
import { start } from "./start";

// Fetched and evaluated while start-up waits for the native side (its body only defines);
// a failure is reported once start-up awaits it.
const application = import("./app");
application.catch(() => undefined);

void start({
  invoke,
  listen,
  global: window,
  loadApplication: () => application.then((app) => app.setUpApplication(window.tellora)),
});
