// The short AI disclosure line that closes every export, and the plain-text export with
// footnote markers.

import type { Attribution, TextSpan } from "./attribution";
import { contributionLabel, creditLabel, isTranslation } from "./attribution-credits";
import { attributedRanges } from "./attribution-ranges";
import { sourceSummary } from "./attribution-sources";
import { isBlank } from "./text-rules";

/** Where a document was begun: in the program, or read from a file. */
export type DocumentOrigin = "created" | "imported";

/** The credit of the program itself. */
export function environmentCredit(origin: DocumentOrigin | undefined): string {
  return origin === "created" ? "CorVellan ile oluşturuldu" : "CorVellan ile düzenlendi";
}

/** The disclosure line of the text (or of the range): the program, then models and translators. */
export function disclosureText(
  state: Attribution,
  text: string,
  origin: DocumentOrigin | undefined,
  range?: TextSpan,
): string {
  const summary = sourceSummary(state, text, range);
  const parts = [environmentCredit(origin)];
  if (summary.models.length > 0) {
    parts.push(`AI katkısı (${summary.models.map(creditLabel).join(", ")})`);
  }
  if (summary.translators.length > 0) {
    parts.push(`Çeviri (${summary.translators.map(creditLabel).join(", ")})`);
  }
  return parts.join(" · ");
}

/** The plain text for export, closed by the disclosure line and, for footnotes, the notes. */
export function exportAttributedText(
  text: string,
  state: Attribution,
  origin: DocumentOrigin | undefined,
): string {
  const ranges = attributedRanges(state, text);
  let body = text;
  let notes: string[] = [];
  if (state.presentation === "footnote" && ranges.length > 0) {
    const numbers = new Map(state.contributions.map((entry, i) => [entry.id, i + 1]));
    body = "";
    let cursor = 0;
    for (const range of ranges) {
      const end = range.start + text.slice(range.start, range.end).trimEnd().length;
      if (end <= range.start) continue;
      body += `${text.slice(cursor, end)}[${numbers.get(range.contributionId)}]`;
      cursor = end;
    }
    body += text.slice(cursor);
    const shown = new Set(ranges.map((range) => range.contributionId));
    notes = state.contributions.flatMap((entry, i) =>
      shown.has(entry.id) ? [noteText(entry, i + 1)] : [],
    );
  }
  const line = [disclosureText(state, text, origin), ...notes].join(" · ");
  return `${body.replace(/\n+$/, "")}\n\n${line}\n`;
}

function noteText(entry: Attribution["contributions"][number], number: number): string {
  if (entry.kind === "declared") return `[${number}] AI katkısı — ${contributionLabel(entry)}`;
  const role = isTranslation(entry) ? "Çeviri" : "AI katkısı";
  const connection = entry.provider === "gateway" ? "Corvellan Gateway" : entry.provider;
  const sourceText = entry.request.support?.sourceText;
  const source =
    sourceText !== undefined && !isBlank(sourceText)
      ? "; kullanıcı tarafından sağlanan kaynak metni kullanıldı"
      : "";
  return `[${number}] ${role} — model: ${contributionLabel(entry)}; bağlantı: ${connection}${source}.`;
}
