/** The page's entry: asks the native side whether printing works and marks the page ready. */
import { invoke } from "../shell/transport";

async function start(): Promise<void> {
  const printing = await invoke<boolean>("print_supported").catch(() => false);
  document.body.dataset.printing = String(printing === true);
  document.body.classList.remove("is-loading");
}

void start();
