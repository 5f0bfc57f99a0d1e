/**
 * The DOCX conversion worker. Every request gets exactly one reply with its ticket; until
 * the converters are part of the program every conversion fails with "conversion_failed".
 */

interface ConversionRequest {
  ticket: number;
  operation: string;
}

self.addEventListener("message", (event: MessageEvent<ConversionRequest>) => {
  const ticket = event.data?.ticket;
  self.postMessage({ ticket, ok: false, code: "conversion_failed" });
});
