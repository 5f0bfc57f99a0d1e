// DOCX export: a document becomes a WordprocessingML package, plain or in one of the four
// article layouts. The delta is first cut into lines of runs; each line becomes a paragraph
// of the docx writer library, which packs the package. Every export ends with the source
// legend and the cited news, and is read back by the own package reader before it leaves the
// worker, so only packages the program can read reach the native side.

import {
  AlignmentType,
  Document as DocxDocument,
  ExternalHyperlink,
  Header,
  HeadingLevel,
  LevelFormat,
  Packer,
  PageNumber,
  PageOrientation,
  Paragraph,
  SectionType,
  ShadingType,
  Tab,
  TextRun,
  UnderlineType,
  type IParagraphOptions,
  type IRunOptions,
  type ISectionOptions,
  type ParagraphChild,
} from "docx";
import { emptyAttribution } from "./attribution";
import { disclosureText } from "./disclosure";
import { validateDocument, type Document, type PageLayout } from "./document-codec";
import {
  FORMAT_SCOPES,
  isDocumentFormatName,
  isEditableFormatValue,
  type DocumentFormatName,
} from "./document-formats";
import {
  ARTICLE_LAYOUTS,
  articleOutline,
  isArticleHeading,
  isOneOf,
  type ArticleLayout,
  type ArticlePresetId,
} from "./docx-article-presets";
import {
  DOCX_BUDGET_MS,
  DOCX_MAX_FILE_BYTES,
  docxDeadline,
  docxNeed,
  readPortableDocxArchive,
} from "./docx-archive";
import { validateExportPreset } from "./export-presets";
import { newsCitationText, visibleNewsSources } from "./news-provenance";
import { compactJsonBytes, documentText, safeLink, XML_UNSAFE } from "./text-rules";
import { UnsafeCharacterError } from "./unsafe-characters";

const TEXTS = {
  input: "DOCX girdisi sekiz MB sınırını aşıyor.",
  output: "DOCX çıktısı sekiz MB sınırını aşıyor.",
  lines: "DOCX aktarımı on bin paragraf sınırını aşıyor.",
} as const;

/** The export's warnings, in the order the Part lists them. */
export const DOCX_EXPORT_WARNINGS = Object.freeze({
  article:
    "Makale taslağını göndermeden önce yazar bilgilerini, atıfları ve hedef yayının biçim kurallarını kontrol et.",
  basic:
    "DOCX temel metin ve biçimleri taşır; ayrıntılı kaynak geçmişi ve kayıpsız ana kayıt için Tellora belgeni (.tlra) koru.",
  emoji:
    "Emoji ve renkli simgelerin görünümü yazı tipine ve belge görüntüleyicisine bağlıdır. Metin DOCX içinde korunur; asıl kaydı .tlra olarak sakla.",
  formats: "Bazı eski veya desteklenmeyen biçimler DOCX’in temel görünümüne yaklaşık aktarıldı.",
  lineBreaks: "Satır sonları DOCX paragraf düzenine uyarlandı.",
  link: "Desteklenmeyen veya güvenli olmayan bağlantı hedefi kaldırıldı; görünen metin korundu.",
  checklist: "Onay kutulu liste işaretleri DOCX’te madde işaretine dönüştürüldü.",
} as const);

const MAX_INPUT_BYTES = 8_000_000;
const MAX_LINES = 10_000;
const NEWS_HEADING = "Haber kaynakları";
const BULLET = "tellora-bullet";
const ORDERED = "tellora-ordered";

type Attributes = Partial<Record<DocumentFormatName, boolean | number | string>>;

interface Run {
  text: string;
  attributes: Attributes;
}

interface Line {
  runs: Run[];
  block: Attributes;
}

/** What `buildDocxModel` answers: the writer's document and the warnings. */
export interface DocxModel {
  model: DocxDocument;
  warnings: string[];
}

/** Fails on a character that XML cannot carry: a control, a non-character or a lone surrogate. */
function xmlText(text: string): string {
  if (XML_UNSAFE.test(text)) throw new UnsafeCharacterError();
  return text;
}

/** The delta cut into lines of runs, with the refused formats dropped. */
class LineBuilder {
  readonly lines: Line[] = [];
  private runs: Run[] = [];

  constructor(
    private readonly warn: (text: string) => void,
    private readonly deadline: number,
  ) {}

  add(insert: string, attributes: Record<string, unknown> | undefined): void {
    docxDeadline(this.deadline);
    xmlText(insert);
    const inline: Attributes = {};
    const block: Attributes = {};
    for (const [name, value] of Object.entries(attributes ?? {})) {
      if (!isDocumentFormatName(name) || !isEditableFormatValue(name, value)) {
        this.warn(DOCX_EXPORT_WARNINGS.formats);
        continue;
      }
      (FORMAT_SCOPES[name] === "inline" ? inline : block)[name] = value as string;
    }
    if (insert.includes("\r")) this.warn(DOCX_EXPORT_WARNINGS.lineBreaks);
    const pieces = insert.replace(/\r\n?/g, "\n").split("\n");
    pieces.forEach((piece, i) => {
      if (i > 0) {
        this.lines.push({ runs: this.runs, block });
        this.runs = [];
      }
      if (piece !== "") this.runs.push({ text: piece, attributes: inline });
    });
    docxNeed(this.lines.length <= MAX_LINES, TEXTS.lines);
  }

  finish(): Line[] {
    if (this.runs.length > 0 || this.lines.length === 0) {
      this.lines.push({ runs: this.runs, block: {} });
      this.runs = [];
    }
    return this.lines;
  }
}

function lineText(line: Line): string {
  return line.runs
    .map((run) => run.text)
    .join("")
    .trim();
}

function runOptions(run: Run, text: string): IRunOptions {
  const a = run.attributes;
  const parts = text.split("\t");
  const children = parts.flatMap((part, i) => (i === 0 ? [part] : [new Tab(), part]));
  const colour = (value: unknown) => (typeof value === "string" ? value.slice(1) : undefined);
  return {
    children: children.filter((child) => child !== ""),
    ...(a.bold === true && { bold: true }),
    ...(a.italic === true && { italics: true }),
    ...(a.underline === true && { underline: { type: UnderlineType.SINGLE } }),
    ...(a.strike === true && { strike: true }),
    ...(a.font === "serif" && { font: "Times New Roman" }),
    ...(a.font === "monospace" && { font: "Courier New" }),
    ...(a.size === "small" && { size: 18 }),
    ...(a.size === "large" && { size: 36 }),
    ...(a.size === "huge" && { size: 60 }),
    ...(a.color !== undefined && { color: colour(a.color) }),
    ...(a.background !== undefined && {
      shading: { type: ShadingType.CLEAR, fill: colour(a.background), color: "auto" },
    }),
    ...(a.script === "sub" && { subScript: true }),
    ...(a.script === "super" && { superScript: true }),
    ...(a.code === true && { style: "TelloraInlineCode" }),
  };
}

/** The writer's children of one line: runs, each link run wrapped in its link. */
function runChildren(line: Line, warn: (text: string) => void): ParagraphChild[] {
  return line.runs.map((run) => {
    const textRun = new TextRun(runOptions(run, run.text));
    const link = run.attributes.link;
    if (typeof link !== "string") return textRun;
    if (!safeLink(link)) {
      warn(DOCX_EXPORT_WARNINGS.link);
      return textRun;
    }
    return new ExternalHyperlink({ link, children: [textRun] });
  });
}

function headingLevel(level: number) {
  return [
    HeadingLevel.HEADING_1,
    HeadingLevel.HEADING_2,
    HeadingLevel.HEADING_3,
    HeadingLevel.HEADING_4,
    HeadingLevel.HEADING_5,
    HeadingLevel.HEADING_6,
  ][level - 1];
}

/** Paragraph state that lasts from one heading to the next, and the list run counter. */
interface ParagraphState {
  abstract: boolean;
  references: boolean;
  listRun: number;
  inList: boolean;
}

function paragraphOptions(
  line: Line,
  preset: ArticlePresetId | undefined,
  state: ParagraphState,
  warn: (text: string) => void,
): IParagraphOptions {
  const block = line.block;
  const text = preset === undefined ? "" : lineText(line);
  const list = block.list;
  let level = 0;
  if (typeof block.header === "number") level = block.header;
  else if (preset !== undefined && list === undefined && isArticleHeading(text)) level = 1;
  if (level !== 0) {
    state.abstract = isOneOf(text, ["özet", "abstract"]);
    state.references = isOneOf(text, ["kaynakça", "references"]);
  }
  const options: { -readonly [K in keyof IParagraphOptions]: IParagraphOptions[K] } = {};
  const heading = level >= 1 && level <= 6 ? headingLevel(level) : undefined;
  if (heading !== undefined) options.heading = heading;

  if (block.align === "center") options.alignment = AlignmentType.CENTER;
  else if (block.align === "right") options.alignment = AlignmentType.RIGHT;
  else if (block.align !== undefined) options.alignment = AlignmentType.JUSTIFIED;
  else if (preset === "ieee" && level === 0 && list === undefined) {
    options.alignment = AlignmentType.JUSTIFIED;
  }
  if (block.direction === "rtl") options.bidirectional = true;
  if (block["page-break"] === "before" || (preset === "apa7" && level !== 0 && state.references)) {
    options.pageBreakBefore = true;
  }

  // A run of list items is one list; a line outside a list ends it, so numbering restarts.
  if (list !== undefined) {
    if (!state.inList) state.listRun++;
    state.inList = true;
    if (list === "checked" || list === "unchecked") warn(DOCX_EXPORT_WARNINGS.checklist);
    options.numbering = {
      reference: list === "ordered" ? ORDERED : BULLET,
      level: typeof block.indent === "number" ? block.indent : 0,
      instance: state.listRun,
    };
  } else {
    state.inList = false;
    const quoteOrCode = block.blockquote !== undefined || block["code-block"] !== undefined;
    if (typeof block.indent === "number") {
      options.indent = { left: block.indent * 360 };
    } else if (preset === "apa7" && level === 0 && text !== "" && !quoteOrCode) {
      if (state.references) options.indent = { left: 720, hanging: 720 };
      else if (!state.abstract) options.indent = { firstLine: 720 };
    }
  }
  if (block.blockquote !== undefined) options.style = "TelloraQuote";
  else if (block["code-block"] !== undefined) options.style = "TelloraCodeBlock";
  return { ...options, children: runChildren(line, warn) };
}

function numberingLevels(format: "bullet" | "decimal") {
  return Array.from({ length: 9 }, (_, level) => ({
    level,
    format: format === "bullet" ? LevelFormat.BULLET : LevelFormat.DECIMAL,
    text: format === "bullet" ? "•" : `%${level + 1}.`,
    alignment: AlignmentType.LEFT,
    style: { paragraph: { indent: { left: 720 + level * 360, hanging: 360 } } },
  }));
}

function styles(layout: ArticleLayout | undefined, preset: ArticlePresetId | undefined) {
  const headings: Record<string, unknown> = {};
  for (let level = 1; level <= 6; level++) {
    // Without a layout the headings carry no run formats: the writer's own (a blue, a size,
    // italics) would come back as formats of every heading when the file is opened again.
    headings[`heading${level}`] =
      layout === undefined
        ? { run: {} }
        : {
            run: { font: "Times New Roman", size: layout.size, bold: true, color: "202020" },
            paragraph: {
              keepNext: true,
              spacing: { line: layout.line, before: preset === "apa7" ? 0 : 150, after: 0 },
              ...(preset === "apa7" && level === 1 && { alignment: AlignmentType.CENTER }),
            },
          };
  }
  return {
    default: {
      document:
        layout === undefined
          ? { run: { font: "Arial", size: 24 } }
          : {
              run: { font: "Times New Roman", size: layout.size },
              paragraph: { spacing: { line: layout.line, before: 0, after: 0 } },
            },
      ...headings,
    },
    paragraphStyles: [
      { id: "TelloraQuote", name: "Quote", paragraph: { indent: { left: 720 } } },
      {
        id: "TelloraCodeBlock",
        name: "TelloraCodeBlock",
        run: { font: "Courier New", size: 24 },
      },
    ],
    characterStyles: [
      { id: "TelloraInlineCode", name: "TelloraInlineCode", run: { font: "Courier New" } },
    ],
  };
}

function pageProperties(page: PageLayout | undefined) {
  if (page === undefined) return {};
  const landscape = page.width > page.height;
  return {
    page: {
      // The writer swaps width and height for landscape pages, so the short side goes first.
      size: landscape
        ? { width: page.height, height: page.width, orientation: PageOrientation.LANDSCAPE }
        : { width: page.width, height: page.height, orientation: PageOrientation.PORTRAIT },
      margin: { top: page.top, right: page.right, bottom: page.bottom, left: page.left },
    },
  };
}

function titleParagraph(record: Document, preset: ArticlePresetId, layout: ArticleLayout) {
  const title = record.title.trim();
  const fallback = record.language === "en" ? "Article title" : "Makale başlığı";
  const size = preset === "ieee" ? 48 : preset === "apa7" ? layout.size : 28;
  return new Paragraph({
    alignment: AlignmentType.CENTER,
    keepNext: true,
    spacing: { after: preset === "ieee" ? 240 : 0 },
    children: [new TextRun({ text: title === "" ? fallback : title, bold: true, size })],
  });
}

/** Builds the writer's document of a validated document, with the warnings in order. */
export function buildDocxModel(value: Document, deadline: number, presetId?: string): DocxModel {
  const record = validateDocument(value);
  const preset = validateExportPreset(presetId, "docx")?.id as ArticlePresetId | undefined;
  const layout = preset === undefined ? undefined : ARTICLE_LAYOUTS[preset];
  const warnings = new Set<string>();
  const warn = (text: string) => {
    warnings.add(text);
  };
  if (preset !== undefined) warn(DOCX_EXPORT_WARNINGS.article);
  warn(DOCX_EXPORT_WARNINGS.basic);
  if (record.delta.ops.some((op) => /\p{Extended_Pictographic}/u.test(op.insert))) {
    warn(DOCX_EXPORT_WARNINGS.emoji);
  }
  xmlText(record.title);

  const builder = new LineBuilder(warn, deadline);
  for (const op of record.delta.ops) builder.add(op.insert, op.attributes);
  let lines = builder.finish();
  if (preset !== undefined) {
    if (lines.every((line) => lineText(line) === "")) {
      lines = articleOutline(preset, record.language).flatMap((heading) => [
        { runs: [{ text: heading, attributes: {} }], block: { header: 1 } },
        { runs: [], block: {} },
      ]);
    } else {
      const title = record.title.trim();
      const first = lines.findIndex((line) => lineText(line) !== "");
      if (title !== "" && lineText(lines[first]!) === title) lines.splice(first, 1);
    }
  }

  const state: ParagraphState = { abstract: false, references: false, listRun: 0, inList: false };
  const body: Paragraph[] = lines.map((line) => {
    docxDeadline(deadline);
    return new Paragraph(paragraphOptions(line, preset, state, warn));
  });

  const text = documentText(record);
  const legend = xmlText(
    disclosureText(record.attribution ?? emptyAttribution(), text, record.origin),
  );
  body.push(new Paragraph({}), new Paragraph({ children: [new TextRun(legend)] }));
  const sources = visibleNewsSources(record);
  if (sources.length > 0) {
    body.push(new Paragraph({}), new Paragraph({ children: [new TextRun(NEWS_HEADING)] }));
    for (const source of sources) {
      docxDeadline(deadline);
      const citation = xmlText(newsCitationText(source));
      body.push(
        new Paragraph({
          children: [
            new ExternalHyperlink({
              link: source.sourceUrl,
              children: [new TextRun(citation)],
            }),
          ],
        }),
      );
    }
  }

  const page =
    preset === "elsevier-ai"
      ? (record.pageLayout ?? layout!.page)
      : preset !== undefined
        ? layout!.page
        : record.pageLayout;
  const properties = pageProperties(page);
  const sections: ISectionOptions[] = [];
  if (preset === "ieee") {
    sections.push({ properties, children: [titleParagraph(record, preset, layout!)] });
    sections.push({
      properties: { ...properties, type: SectionType.CONTINUOUS, column: { count: 2, space: 360 } },
      children: body,
    });
  } else {
    const children =
      preset === undefined ? body : [titleParagraph(record, preset, layout!), ...body];
    const header =
      preset === "apa7"
        ? {
            headers: {
              default: new Header({
                children: [
                  new Paragraph({
                    alignment: AlignmentType.RIGHT,
                    children: [new TextRun({ children: [PageNumber.CURRENT] })],
                  }),
                ],
              }),
            },
          }
        : {};
    sections.push({ properties, ...header, children });
  }

  const model = new DocxDocument({
    creator: "CorVellan",
    title: record.title,
    description: "Yerel Tellora temel DOCX aktarımı",
    styles: styles(layout, preset),
    numbering: {
      config: [
        { reference: BULLET, levels: numberingLevels("bullet") },
        { reference: ORDERED, levels: numberingLevels("decimal") },
      ],
    },
    sections,
  });
  return { model, warnings: [...warnings] };
}

/** The worker's export job: the package and its warnings, read back before it is answered. */
export async function exportDocxPortable(
  value: unknown,
  presetId?: string,
): Promise<{ bytes: Uint8Array; warnings: string[] }> {
  const deadline = Date.now() + DOCX_BUDGET_MS;
  const record = validateDocument(value);
  docxNeed(compactJsonBytes(record) <= MAX_INPUT_BYTES, TEXTS.input);
  const { model, warnings } = buildDocxModel(record, deadline, presetId);
  const bytes = new Uint8Array(await Packer.toArrayBuffer(model));
  docxDeadline(deadline);
  docxNeed(bytes.length <= DOCX_MAX_FILE_BYTES, TEXTS.output);
  readPortableDocxArchive(bytes, deadline);
  return { bytes, warnings };
}
