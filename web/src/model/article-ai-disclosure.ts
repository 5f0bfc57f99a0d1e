// The declaration of AI use that publishers ask for in a manuscript: suggested fields from the
// attribution, the place right before the reference list, and a copy of the document with the
// section inserted and the attribution tokens behind it moved along.

import type { Operation } from "./ai-types";
import { emptyAttribution } from "./attribution";
import { isDeclaredCredit } from "./attribution-credits";
import { attributedRanges } from "./attribution-ranges";
import { sourceSummary } from "./attribution-sources";
import type { Document, TextOp } from "./document-codec";
import { BIDI_CONTROL, CONTROL_CHARACTER, documentText } from "./text-rules";

/** The three declared fields: tools, purpose of use and human oversight. */
export interface ArticleAIUse {
  tools: string;
  purpose: string;
  oversight: string;
}

/** The languages a declaration can be written in. */
export type DeclarationLanguage = "tr" | "en";

const HEADINGS: Readonly<Record<DeclarationLanguage, string>> = {
  tr: "Makale hazırlığında üretken yapay zekâ ve yapay zekâ destekli araçların kullanım beyanı",
  en: "Declaration of generative AI and AI-assisted tools in manuscript preparation",
};

const PURPOSES: Readonly<Partial<Record<Operation, Record<DeclarationLanguage, string>>>> = {
  proofread: { tr: "dil düzenleme", en: "language editing" },
  rewrite: { tr: "ifade ve yapıyı düzenleme", en: "revising wording and structure" },
  summarize: { tr: "metin özetleme", en: "summarizing text" },
  translate: { tr: "çeviri", en: "translation" },
  support: { tr: "destekleyici metin hazırlama", en: "drafting supporting text" },
};

const FIELD_LIMITS: Readonly<Record<keyof ArticleAIUse, number>> = {
  tools: 1000,
  purpose: 1000,
  oversight: 2000,
};

const REFERENCE_HEADING = /^(?:kaynakça|kaynaklar|references|bibliography|works cited)$/iu;
const PRIOR_DECLARATION =
  /^(?:declaration of (?:the use of )?(?:generative ai|ai(?:[- ]assisted)?)(?: and ai-assisted (?:tools|technologies))?(?: in (?:manuscript preparation(?: process)?|the manuscript preparation process|the writing process))?|ai (?:use declaration|disclosure)|(?:üretken )?yapay zek[aâ] kullanım beyanı|makale hazırlığında üretken yapay zek[aâ] ve yapay zek[aâ] destekli araçların kullanım beyanı)$/iu;

const PRIOR_MESSAGE =
  "Belgede mevcut bir AI beyanı var. İkinci bir beyan eklemek yerine mevcut bölümü düzenle.";

/** The fields suggested from the document's visible attribution; oversight stays empty. */
export function suggestedArticleAIUse(
  record: Document,
  language: DeclarationLanguage,
): ArticleAIUse {
  const state = record.attribution ?? emptyAttribution();
  const text = documentText(record);
  const shown = new Set(attributedRanges(state, text).map((range) => range.contributionId));
  const active = state.contributions.filter((entry) => shown.has(entry.id));
  const summary = sourceSummary(state, text);
  const names = new Set<string>();
  for (const credit of [...summary.models, ...summary.translators]) {
    const name = credit.alias ?? (isDeclaredCredit(credit.model) ? "" : credit.model);
    if (name !== "" && name.toLowerCase() !== "router") names.add(name);
  }
  const purposes = new Set<string>();
  for (const entry of active) {
    const label = entry.kind === "declared" ? undefined : PURPOSES[entry.request.operation];
    if (label !== undefined) purposes.add(label[language]);
  }
  if (summary.translators.length > 0) purposes.add(PURPOSES.translate![language]);
  const program = active.some((entry) => entry.kind !== "declared");
  const tools = [...(program ? ["Tellora (CorVellan)"] : []), ...names];
  return { tools: tools.join(", "), purpose: [...purposes].join(", "), oversight: "" };
}

function normalizeHeading(line: string): string {
  return line
    .trim()
    .replace(/^(?:[IVX]+|[0-9]+)[.)]\s+/, "")
    .replace(/:\s*$/, "");
}

/** Where the declaration goes: before the last reference heading, else at the end. */
export function articleDisclosurePlacement(record: Document): {
  index: number;
  beforeReferences: boolean;
} {
  const text = documentText(record);
  let offset = 0;
  let found: number | undefined;
  for (const line of text.split("\n")) {
    const heading = normalizeHeading(line);
    if (PRIOR_DECLARATION.test(heading)) throw new Error(PRIOR_MESSAGE);
    if (REFERENCE_HEADING.test(heading)) found = offset;
    offset += line.length + 1;
  }
  return { index: found ?? text.length, beforeReferences: found !== undefined };
}

function sentence(text: string): string {
  return /[.!?]$/.test(text) ? text : `${text}.`;
}

function checkedFields(input: ArticleAIUse): ArticleAIUse {
  const fields = { tools: "", purpose: "", oversight: "" };
  for (const key of ["tools", "purpose", "oversight"] as const) {
    const raw: unknown = input?.[key];
    const value = typeof raw === "string" ? raw.trim() : "";
    if (
      value === "" ||
      value.length > FIELD_LIMITS[key] ||
      CONTROL_CHARACTER.test(value) ||
      BIDI_CONTROL.test(value)
    ) {
      throw new Error(
        "Araç, amaç ve insan denetimini doldur. Her alanı tek satırda ve belirtilen uzunlukta tut.",
      );
    }
    fields[key] = value;
  }
  return fields;
}

function declarationParagraph(fields: ArticleAIUse, language: DeclarationLanguage): string {
  const { tools, purpose, oversight } = fields;
  if (language === "en") {
    return `${sentence(`The authors used ${tools} to assist with ${purpose}`)} ${sentence(oversight)} The authors reviewed the AI-assisted material, edited it where necessary, and assume full responsibility for the article.`;
  }
  return `Makale hazırlanırken ${tools} kullanıldı. ${sentence(`Kullanım amacı ${purpose}`)} ${sentence(oversight)} Yazarlar AI destekli içeriği gözden geçirmiş, gerektiği yerlerde düzenlemiş ve makalenin tüm sorumluluğunu üstlenmiştir.`;
}

/** A copy of the document with the declaration section inserted before the references. */
export function documentWithArticleDisclosure(
  record: Document,
  input: ArticleAIUse,
  language: DeclarationLanguage,
  reviewed: boolean,
): Document {
  if (reviewed !== true) {
    throw new Error(
      "Beyanı eklemek için çıktıyı gözden geçirdiğini ve sorumluluğunu üstlendiğini onayla.",
    );
  }
  const { index } = articleDisclosurePlacement(record);
  const fields = checkedFields(input);
  const text = documentText(record);
  const lead = index > 0 && text[index - 1] !== "\n" ? "\n" : "";
  const section: TextOp[] = [
    { insert: lead + HEADINGS[language] },
    { insert: "\n", attributes: { header: 1 } },
    { insert: `${declarationParagraph(fields, language)}\n` },
  ];
  const gap = section.reduce((sum, op) => sum + op.insert.length, 0);
  const copy: Document = {
    ...record,
    delta: { ops: insertOps(record.delta.ops, index, section) },
  };
  if (record.attribution !== undefined) {
    const tokens = record.attribution.tokens.map((token) =>
      token.start >= index ? { ...token, start: token.start + gap, end: token.end + gap } : token,
    );
    copy.attribution = { ...record.attribution, tokens };
  }
  return copy;
}

function insertOps(ops: readonly TextOp[], index: number, section: readonly TextOp[]): TextOp[] {
  const result: TextOp[] = [];
  let offset = 0;
  let placed = false;
  for (const op of ops) {
    const end = offset + op.insert.length;
    if (!placed && end > index) {
      const cut = index - offset;
      if (cut > 0) result.push(withInsert(op, op.insert.slice(0, cut)));
      result.push(...section);
      result.push(withInsert(op, op.insert.slice(cut)));
      placed = true;
    } else {
      result.push(op);
    }
    offset = end;
  }
  if (!placed) result.push(...section);
  return result;
}

function withInsert(op: TextOp, insert: string): TextOp {
  return op.attributes === undefined ? { insert } : { insert, attributes: { ...op.attributes } };
}
