// Stand-in for the conversion-worker client, which the bridge's documents and outputs
// families call for DOCX and PDF conversions. Until it exists, every conversion fails with one
// fixed text, so that the bridge's own checks, tickets and close rules already run around it.
// Replace it by the real one; the bridge imports nothing else from here.

import type { DocxExporter } from "./bridge/frame";

const CONVERSION_FAILED = "Belge dönüştürme bu sürümde henüz kullanılamıyor.";

/** The conversion-worker client; every conversion fails. */
export function createDocxExporter(): DocxExporter {
  const refuse = () => Promise.reject(new Error(CONVERSION_FAILED));
  return {
    importPdf: refuse,
    importDocx: refuse,
    exportDocx: refuse,
    cancel: () => undefined,
    dispose: () => undefined,
  };
}
