// The page's entry script: starts the page with the shell's command channel.

import { invoke, listen } from "../../shell/transport";
import { start } from "./start";

void start({
  invoke,
  listen,
  global: window,
  loadApplication: () => import("./app").then((app) => app.setUpApplication(window.tellora)),
});
