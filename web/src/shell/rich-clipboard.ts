// Puts a formatted copy on the system clipboard: HTML and its plain twin together. The copy
// command with a capturing listener comes first, because WebKit grants it from a user's
// choice without a permission prompt; the asynchronous clipboard interface is the fallback.

import { COPY_ERROR } from "./bridge/checks";

/**
 * Percent-encodes, as UTF-8, the characters beyond ASCII in every href of `html`. WebKit
 * rewrites clipboard HTML in a document that is not UTF-8, where a query's "ş" turns into
 * "&#351;", another address; encoded, the link names the same address in any encoding.
 * Hand-written: the markup is the projection's own, whose attributes are double-quoted.
 */
export function encodeLinksForClipboard(html: string): string {
  const encoder = new TextEncoder();
  const encode = (run: string) =>
    [...encoder.encode(run)].map((byte) => `%${byte.toString(16).toUpperCase()}`).join("");
  return html.replace(
    / href="([^"]*)"/g,
    (_, value: string) => ` href="${value.replace(/[^\x00-\x7f]+/g, encode)}"`,
  );
}

/** Copies `html` as "text/html" and `text` as "text/plain"; rejects with COPY_ERROR. */
export async function copyRichClipboard(copy: { html: string; text: string }): Promise<void> {
  const html = encodeLinksForClipboard(copy.html);
  let handled = false;
  const listener = (event: ClipboardEvent) => {
    if (event.clipboardData === null) return;
    event.clipboardData.setData("text/plain", copy.text);
    event.clipboardData.setData("text/html", html);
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
      "text/html": new Blob([html], { type: "text/html" }),
    });
    await navigator.clipboard.write([item]);
  } catch {
    throw new Error(COPY_ERROR);
  }
}
