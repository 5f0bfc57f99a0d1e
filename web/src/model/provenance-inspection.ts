// The rows the attribution view shows when the user inspects one contribution, with the news
// article a news-support contribution was written from.

import { provider, supportKind } from "./ai-types";
import type { Attribution, Contribution, ModelCredit, RecordedContribution } from "./attribution";
import { creditLabel, isDeclaredCredit } from "./attribution-credits";
import { contributionRanges } from "./attribution-ranges";
import { languageLabel } from "./languages";
import {
  publicationDate,
  validateNewsSources,
  type CitingDocument,
  type NewsSource,
} from "./news-provenance";
import { documentText, isBlank } from "./text-rules";

/** One labelled row of an inspection. */
export interface InspectionRow {
  label: string;
  value: string;
}

/** A news article shown under an inspection. */
export interface InspectionSource {
  title: string;
  publication: string;
  publishedAt: string | null;
}

/** What the attribution view shows for one contribution. */
export interface ContributionInspection {
  kind: "declared" | "recorded";
  rows: InspectionRow[];
  sources: InspectionSource[];
}

/** The document fields an inspection reads. */
export interface InspectedDocument extends CitingDocument {
  attribution?: Attribution;
}

const ROUTED_MODELS = ["router", "connector", "tarn", "lcm", "auto", "openrouter/auto"];

const OPERATION_NAMES: Readonly<Record<string, string>> = {
  proofread: "Yazım düzeltmesi",
  rewrite: "Yeniden yazma",
  summarize: "Özetleme",
  translate: "Çeviri",
  custom: "Özel yönergeyle çalışma",
  support: "Destekleyici metin hazırlama",
};

const MODE_NAMES: Readonly<Record<string, string>> = {
  router: "Router",
  connector: "Connector",
  tarn: "Tarn",
  lcm: "LCM",
  direct: "Doğrudan",
};

/** The rows and sources describing a contribution, or null without one. */
export function inspectContribution(
  entry: Contribution | null | undefined,
  record?: InspectedDocument,
): ContributionInspection | null {
  if (entry === null || entry === undefined) return null;
  if (entry.kind === "declared") {
    const rows = [
      { label: "Katkı kaydı", value: "Beyan edilen katkı" },
      { label: "Beyan edilen araç veya model", value: entry.modelAlias ?? "Belirtilmedi" },
    ];
    return { kind: "declared", rows, sources: [] };
  }
  const source = record === undefined ? null : attachedNewsSource(entry, record);
  const sources = source === null ? [] : [source];
  return { kind: "recorded", rows: recordedRows(entry), sources };
}

function displayedModelId(model: string): string {
  return ROUTED_MODELS.includes(model.toLowerCase()) ? "Kayıtlı model kimliği yok" : model;
}

function lineageLabel(credit: ModelCredit): string {
  if (isDeclaredCredit(credit.model)) return creditLabel(credit);
  const id = displayedModelId(credit.model);
  return credit.alias !== undefined && credit.alias !== credit.model
    ? `${credit.alias} (${id})`
    : id;
}

function recordedRows(entry: RecordedContribution): InspectionRow[] {
  const { request } = entry;
  const rows: InspectionRow[] = [{ label: "Yazılım", value: "Tellora (CorVellan)" }];
  const known = provider(entry.provider);
  if (known !== undefined) rows.push({ label: "Bağlantı servisi", value: known.name });
  rows.push({ label: "Model kimliği", value: displayedModelId(entry.model) });
  if (entry.modelAlias !== undefined && entry.modelAlias !== entry.model) {
    rows.push({ label: "Model takma adı", value: entry.modelAlias });
  }
  rows.push({ label: "İşlem", value: OPERATION_NAMES[request.operation] ?? request.operation });
  rows.push({ label: "Kipset", value: MODE_NAMES[request.mode] ?? request.mode });
  if (request.operation === "translate" && request.targetLanguage !== undefined) {
    rows.push({ label: "Çeviri dili", value: languageLabel(request.targetLanguage) });
  }
  if (request.operation === "support" && request.support !== undefined) {
    const kind = supportKind(request.support.kind);
    if (kind !== undefined) rows.push({ label: "Destek türü", value: kind.name });
    if (!isBlank(request.support.sourceText)) {
      rows.push({ label: "Kaynak girdisi", value: "Kaynak metni eklendi" });
    }
  }
  const lineage = (credits: ModelCredit[] | undefined): string =>
    (credits ?? []).map(lineageLabel).join(", ");
  if ((entry.sourceModels?.length ?? 0) > 0) {
    rows.push({ label: "Önceki kaynak modelleri", value: lineage(entry.sourceModels) });
  }
  if ((entry.translationModels?.length ?? 0) > 0) {
    rows.push({ label: "Önceki çeviri modelleri", value: lineage(entry.translationModels) });
  }
  return rows;
}

/** The news article a news-support contribution cites right below itself, or null. */
function attachedNewsSource(
  entry: RecordedContribution,
  record: InspectedDocument,
): InspectionSource | null {
  const { support } = entry.request;
  const { attribution, newsSources } = record;
  if (entry.request.operation !== "support" || support?.kind !== "news") return null;
  if (attribution === undefined || newsSources === undefined || newsSources.length === 0) {
    return null;
  }
  const text = documentText(record);
  const ranges = contributionRanges(attribution, text, entry.id);
  const first = ranges[0];
  const last = ranges[ranges.length - 1];
  if (first === undefined || last === undefined) return null;
  if (text.slice(first.start, last.end) !== entry.text || text[last.end] !== "\n") return null;
  const lineStart = last.end + 1;
  const newline = text.indexOf("\n", lineStart);
  const lineEnd = newline === -1 ? text.length : newline;
  const caption = text.slice(lineStart, lineEnd);
  if (caption === "") return null;
  const link = captionLink(record, lineStart, lineEnd);
  if (link === undefined) return null;
  const sourceLines = support.sourceText.split(/\r?\n/).map((line) => line.trim());
  if (!sourceLines.includes(link)) return null;
  const source = knownSources(newsSources).find((item) => item.sourceUrl === link);
  if (source === undefined) return null;
  const date = publicationDate(source);
  const expected = `Haber kaynağı: ${source.sourceName}${date === null ? "" : ` · ${date}`}`;
  if (caption !== expected) return null;
  return { title: source.title, publication: source.sourceName, publishedAt: date };
}

/** The one link value carried by every operation overlapping start..end, if there is one. */
function captionLink(record: CitingDocument, start: number, end: number): string | undefined {
  let offset = 0;
  let link: unknown;
  let seen = false;
  for (const op of record.delta.ops) {
    const opStart = offset;
    offset += op.insert.length;
    if (offset <= start || opStart >= end) continue;
    const value = op.attributes?.link;
    if (value === undefined || (seen && value !== link)) return undefined;
    link = value;
    seen = true;
  }
  return typeof link === "string" ? link : undefined;
}

function knownSources(value: unknown): NewsSource[] {
  try {
    return validateNewsSources(value);
  } catch {
    return [];
  }
}
