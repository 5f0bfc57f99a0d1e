// Puts a formatted copy on the system clipboard: HTML and its plain twin together. The copy
// command with a capturing listener comes first, because WebKit grants it from a user's
// choice without a permission prompt; the asynchronous clipboard interface is the fallback.

import { COPY_ERROR } from "./bridge-checks";

/** Copies `html` as "text/html" and `text` as "text/plain"; rejects with COPY_ERROR. */
export async function copyRichClipboard(copy: { html: string; text: string }): Promise<void> {
  let handled = false;
  const listener = (event: ClipboardEvent) => {
    if (event.clipboardData === null) return;
    event.clipboardData.setData("text/plain", copy.text);
    event.clipboardData.setData("text/html", copy.html);
    event.preventDefault();
    event.stopImmediatePropagation();
    handled = true;
  };
  document.addEventListener("copy", listener, true);
  let copied = false;
  try {
    copied = document.execCommand("copy");
  } catch {
    // the clipboard interface below gets its chance
  } finally {
    document.removeEventListener("copy", listener, true);
  }
  if (copied && handled) return;
  try {
    const item = new ClipboardItem({
      "text/plain": new Blob([copy.text], { type: "text/plain" }),
      "text/html": new Blob([copy.html], { type: "text/html" }),
    });
    await navigator.clipboard.write([item]);
  } catch {
    throw new Error(COPY_ERROR);
  }
}
