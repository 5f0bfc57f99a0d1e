// DOCX import: a package read by the own reader becomes a new plain `Document` plus
// Turkish warnings for what was dropped or approximated. Every XML part passes the guard
// (docx-xml-guard) before it is parsed; the body is then projected onto the program's formats
// (docx-projection), within the import's time and size bounds.

import { emptyAttribution } from "./attribution";
import { validateDocument, type Document, type ImportEnvironment } from "./document-codec";
import {
  DOCX_BUDGET_MS,
  docxDeadline,
  docxNeed,
  readPortableDocxArchive,
  type DocxArchive,
} from "./docx-archive";
import { DOCX_IMPORT_WARNINGS } from "./docx-import-warnings";
import { Projection } from "./docx-projection";
import { parseDocxXml, type XmlNode } from "./docx-xml-guard";
import { attr, children, name, pick, rootOf } from "./docx-xml-nodes";
import { compactJsonBytes } from "./text-rules";
import { safeTitle } from "./unsafe-characters";

const TEXTS = {
  macros: "Makro veya ActiveX içeren belgeler desteklenmiyor.",
  type: "Desteklenen Word DOCX belge türü bulunamadı.",
  body: "DOCX belge gövdesi bulunamadı.",
  size: "DOCX metni sekiz MB sınırını aşıyor.",
} as const;

const MAX_JSON_BYTES = 8_000_000;
const MAIN_NAMESPACES = [
  "http://schemas.openxmlformats.org/wordprocessingml/2006/main",
  "http://purl.oclc.org/ooxml/wordprocessingml/main",
];

function titleOf(fileName: string): string {
  const base = fileName.split(/[\\/]/).pop() ?? "";
  return safeTitle(base.replace(/\.docx$/i, ""));
}

/** True for a note part holding a note beyond the separators every writer adds. */
function holdsNotes(root: XmlNode | undefined, note: string): boolean {
  return children(root).some((node) => {
    const type = attr(node, "type");
    return name(node) === note && (type === undefined || type === "normal");
  });
}

/** Projects a read package onto a new document; every refusal throws its Turkish text. */
export function projectDocx(
  archive: DocxArchive,
  fileName: string,
  environment: ImportEnvironment,
  deadline: number,
): { document: Document; warnings: string[] } {
  const parsed = new Map<string, XmlNode[]>();
  for (const [part, xml] of archive.xml) parsed.set(part, parseDocxXml(xml, deadline));

  const contentTypes = archive.xml.get("[Content_Types].xml") ?? "";
  const lowerTypes = contentTypes.toLowerCase();
  docxNeed(
    !["macroenabled", "vbaproject", "activex"].some((word) => lowerTypes.includes(word)) &&
      !archive.names.some((entry) => /vbaproject|activex/i.test(entry)),
    TEXTS.macros,
  );
  const documentXml = archive.xml.get("word/document.xml") ?? "";
  docxNeed(
    contentTypes.includes("wordprocessingml.document.main+xml") &&
      MAIN_NAMESPACES.some((namespace) => documentXml.includes(namespace)),
    TEXTS.type,
  );

  const projection = new Projection(deadline);
  for (const entry of archive.names) {
    if (/^word\/(?:header|footer)[0-9]*\.xml$/.test(entry)) projection.warn("layout");
    if (entry.startsWith("word/comments")) projection.warn("annotations");
    if (entry.startsWith("word/media/")) projection.warn("images");
    if (entry.startsWith("word/embeddings/")) projection.warn("objects");
  }
  if (
    holdsNotes(rootOf(parsed.get("word/footnotes.xml"), "footnotes"), "footnote") ||
    holdsNotes(rootOf(parsed.get("word/endnotes.xml"), "endnotes"), "endnote")
  ) {
    projection.warn("annotations");
  }
  projection.readStyles(rootOf(parsed.get("word/styles.xml"), "styles"));
  projection.readLinks(rootOf(parsed.get("word/_rels/document.xml.rels"), "Relationships"));
  projection.readNumbering(rootOf(parsed.get("word/numbering.xml"), "numbering"));
  const body = pick(children(rootOf(parsed.get("word/document.xml"), "document")), "body");
  docxNeed(body !== undefined, TEXTS.body);
  projection.readPageLayout(pick(children(body), "sectPr"));
  projection.walkBody(children(body));
  projection.finish();

  const now = environment.now();
  const record = validateDocument({
    id: environment.newId(),
    title: titleOf(fileName),
    delta: { ops: projection.ops },
    createdAt: now,
    updatedAt: now,
    origin: "imported",
    ...(projection.pageLayout === undefined ? {} : { pageLayout: projection.pageLayout }),
    language: "auto",
    attribution: emptyAttribution(),
  });
  docxDeadline(deadline);
  const warnings = [...projection.warnings].map((key) => DOCX_IMPORT_WARNINGS[key]);
  return { document: record, warnings };
}

/** The worker's import job: the package read, projected and bounded within 5 seconds. */
export function importDocxPortable(
  bytes: Uint8Array,
  fileName: string,
): { document: Document; warnings: string[] } {
  const deadline = Date.now() + DOCX_BUDGET_MS;
  const archive = readPortableDocxArchive(bytes, deadline);
  const environment: ImportEnvironment = {
    newId: () => crypto.randomUUID(),
    now: () => new Date().toISOString(),
  };
  const result = projectDocx(archive, fileName, environment, deadline);
  docxNeed(compactJsonBytes(result.document) <= MAX_JSON_BYTES, TEXTS.size);
  docxDeadline(deadline);
  return result;
}
