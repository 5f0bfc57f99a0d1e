// The one HTML projection of a document that every output starts from: the printable page
// (printing and PDF), the standalone web page of the HTML export, the Blogger fragment and
// the formatted clipboard copy with its plain twin. Pure: no DOM, no clock, no randomness.
// The native side re-checks the print and HTML outputs byte by byte, so the exact markup
// written here is a contract with it, not a matter of style.
import type { Document } from "./document-codec";
import { visibleNewsSources } from "./news-provenance";
import { checkInput } from "./print-input";
import { CSP, CSS, escapeHtml, FRAGMENT_STYLE, pageCss, STANDALONE_CSS } from "./print-markup";
import { Projection } from "./print-projection";
import { OUTPUT_LIMIT_ERRORS, TARGETS, type ProjectionTarget } from "./print-targets";
import { utf8ByteLength } from "./text-rules";

/** A projected document: its shown title, its HTML and, for the clipboard, the plain twin. */
export interface ProjectedDocument {
  title: string;
  html: string;
  text: string;
}

const UNTITLED = "Başlıksız belge";

/** Projects a document for one target; throws one Turkish sentence on any failure. */
export function projectDocument(record: Document, target: ProjectionTarget): ProjectedDocument {
  const input = checkInput(record);
  const rules = TARGETS[target];
  const trimmed = record.title.trim();
  const title = trimmed === "" ? UNTITLED : trimmed;
  const language =
    record.language === undefined || record.language === "auto" ? "und" : record.language;
  const page = rules.fragment ? "" : pageCss(record);
  const projection = new Projection(record, target, input);
  projection.walk();
  const blocks = projection.blocksHtml();
  const sources = visibleNewsSources(record);
  const { html: legend, plain, popovers } = projection.legend();
  let html: string;
  if (rules.fragment) {
    const heading =
      target === "clipboard" ? `<h1 style="font-size:1.5em">${escapeHtml(title)}</h1>` : "";
    html = `<div lang="${language}" style="${FRAGMENT_STYLE}">${heading}${blocks}${legend}</div>`;
  } else {
    const viewport =
      target === "html"
        ? `<meta name="viewport" content="width=device-width, initial-scale=1">`
        : "";
    const standalone = target === "html" ? STANDALONE_CSS : "";
    html =
      `<!doctype html><html lang="${language}"><head><meta charset="utf-8">` +
      `<meta http-equiv="Content-Security-Policy" content="${escapeHtml(CSP)}">` +
      `<meta name="referrer" content="no-referrer">${viewport}` +
      `<title>${escapeHtml(title)}</title><style>${CSS}${page}${standalone}</style></head>` +
      `<body><h1 class="document-title">${escapeHtml(title)}</h1><main>${blocks}</main>` +
      `${legend}${popovers}</body></html>`;
  }
  if (rules.replaceNul) html = html.replaceAll("\u0000", "\ufffd");
  const message = OUTPUT_LIMIT_ERRORS[target];
  if (html.length > rules.limit) throw new Error(message);
  if (rules.checkBytes && utf8ByteLength(html) > rules.limit) throw new Error(message);
  const text = target === "clipboard" ? projection.plainText(title, plain, sources) : "";
  return { title, html, text };
}

/** The printable HTML document of the print and PDF command. */
export function renderPrintDocument(record: Document): string {
  return projectDocument(record, "print").html;
}

/** The Blogger fragment with the shown title. */
export function renderBloggerDocument(record: Document): { title: string; html: string } {
  const { title, html } = projectDocument(record, "blogger");
  return { title, html };
}
