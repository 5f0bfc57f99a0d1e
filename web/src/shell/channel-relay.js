// The native side's end of the command channel inside the page. The program runs this in
// an isolated script world of the top frame only, where the native message handler lives;
// page scripts and frames cannot reach that world. It relays the page's calls (DOM events
// on the top document carrying JSON text) to the handler, and answers and native events
// back the same way.
(() => {
  const handler = window.webkit.messageHandlers.tellora;

  const send = (type, text) => document.dispatchEvent(new CustomEvent(type, { detail: text }));

  document.addEventListener("tellora-invoke", (event) => {
    const text = event.detail;
    if (typeof text !== "string") return;
    handler.postMessage(text).then(
      (answer) => send("tellora-reply", answer),
      (error) => {
        let id = 0;
        try {
          id = JSON.parse(text).id;
        } catch {
          return;
        }
        send(
          "tellora-reply",
          JSON.stringify({ id, ok: false, error: String(error?.message ?? error) }),
        );
      },
    );
  });

  // Called by the native side with {"event", "payload"} as JSON text.
  globalThis.telloraDeliver = (text) => send("tellora-event", text);
})();
