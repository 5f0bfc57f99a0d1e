// The page's entry script: starts the page with the shell's command channel.
//
// The workspace is read, and a new one stored, before the application module is evaluated:
// that store needs nothing the module builds, and evaluating it would hold the page's one
// thread while the answers wait. index.html preloads the module, so it is fetched and
// compiled meanwhile.

import { invoke, listen } from "../../shell/transport";
import { openStartingWorkspace } from "../editor/starting-workspace";
import { PAGE_ENVIRONMENT } from "./page-environment";
import { start } from "./start";

void start({
  invoke,
  listen,
  global: window,
  loadApplication: async () => {
    const starting = openStartingWorkspace(window.tellora, PAGE_ENVIRONMENT);
    // A failure is shown once the application is set up.
    await starting.catch(() => undefined);
    const app = await import("./app");
    return app.startApplication(window.tellora, starting);
  },
});
