// Recording into the attribution model: a contribution becomes tokens, one per unit, and a
// declaration is recorded, renamed or removed. Each call answers a new state.

import {
  MAX_BYTES,
  MAX_CHUNK,
  MAX_CONTRIBUTIONS,
  MAX_TOKENS,
  type Attribution,
  type AttributionToken,
  type Contribution,
  type DeclaredContribution,
  type RecordedContribution,
  type TextSpan,
} from "./attribution";
import {
  declaredCredit,
  validateContributionCredits,
  type ValidatedCredits,
} from "./attribution-credits";
import { attributedRanges } from "./attribution-ranges";
import { splitUnits } from "./attribution-units";
import { compactJsonBytes, isBlank, isPlainObject, isSafeWhole } from "./text-rules";

const CONTRIBUTION_LIMIT =
  "Bu belge AI katkısı sınırına ulaştı. Yeni bir belgeyle devam edebilirsin.";
const TOKEN_LIMIT =
  "Bu belge AI sözcük geçmişi sınırına ulaştı. Yeni bir belgeyle devam edebilirsin.";
const BYTE_LIMIT =
  "Bu belgenin AI katkı geçmişi sekiz MB sınırına ulaştı. Yeni bir belgeyle devam edebilirsin.";

/** Records a contribution inserted at index; ranges limit tokens to the units inside them. */
export function recordContribution(
  state: Attribution,
  contribution: Contribution,
  index: number,
  text: string,
  ranges?: readonly TextSpan[],
): Attribution {
  if (!isSafeWhole(index) || text === "" || text !== contribution.text || text.length > MAX_CHUNK) {
    throw new Error("AI katkısının metni veya ekleme konumu geçersiz.");
  }
  if (contribution.kind === "correction" && contribution.request?.operation !== "proofread") {
    throw new Error("AI düzeltmesinin türü geçersiz.");
  }
  const credits = validateContributionCredits(contribution);
  if (
    state.contributions.length >= MAX_CONTRIBUTIONS ||
    state.contributions.some((entry) => entry.id === contribution.id)
  ) {
    throw new Error(CONTRIBUTION_LIMIT);
  }
  if (ranges !== undefined) checkRanges(contribution, ranges, index, text);
  const tokens = tokensFor(contribution.id, text, index, ranges, state.tokens.length);
  if (contribution.kind === "declared" && tokens.every((token) => isBlank(token.original))) {
    throw new Error("Seçimde işaretlenebilecek yeni metin yok.");
  }
  const next: Attribution = {
    ...state,
    contributions: [...state.contributions, canonicalContribution(contribution, credits)],
    tokens: [...state.tokens, ...tokens],
  };
  if (compactJsonBytes(next) > MAX_BYTES) throw new Error(BYTE_LIMIT);
  return next;
}

function checkRanges(
  contribution: Contribution,
  ranges: readonly TextSpan[],
  index: number,
  text: string,
): void {
  const kind = contribution.kind;
  if ((kind !== "correction" && kind !== "declared") || !Array.isArray(ranges)) {
    throw new Error("AI katkısının kaynak aralıkları geçersiz.");
  }
  let previous = index;
  for (const range of ranges as readonly unknown[]) {
    if (
      !isPlainObject(range) ||
      !isSafeWhole(range.start) ||
      !isSafeWhole(range.end) ||
      range.start < previous ||
      range.end <= range.start ||
      range.end > index + text.length
    ) {
      throw new Error("AI düzeltmesinin kaynak aralıkları geçersiz.");
    }
    previous = range.end;
  }
}

function tokensFor(
  contributionId: string,
  text: string,
  index: number,
  ranges: readonly TextSpan[] | undefined,
  existing: number,
): AttributionToken[] {
  const tokens: AttributionToken[] = [];
  let next = 0;
  for (const { unit, offset } of splitUnits(text)) {
    const start = index + offset;
    const end = start + unit.length;
    if (ranges !== undefined) {
      while (next < ranges.length && ranges[next]!.end <= start) next++;
      const range = ranges[next];
      if (range === undefined || range.start > start || range.end < end) continue;
    }
    const id = `${contributionId}_${tokens.length}`;
    tokens.push({ id, contributionId, original: unit, start, end });
    if (existing + tokens.length > MAX_TOKENS) throw new Error(TOKEN_LIMIT);
  }
  return tokens;
}

function canonicalContribution(
  contribution: Contribution,
  credits: ValidatedCredits,
): Contribution {
  const { id, model, createdAt, text } = contribution;
  if (contribution.kind === "declared") {
    const declared: DeclaredContribution = { id, kind: "declared", model, createdAt, text };
    if (credits.modelAlias !== undefined) declared.modelAlias = credits.modelAlias;
    return declared;
  }
  const recorded: RecordedContribution = {
    id,
    model,
    provider: contribution.provider,
    createdAt,
    text,
    request: structuredClone(contribution.request),
  };
  if (contribution.kind !== undefined) recorded.kind = contribution.kind;
  return Object.assign(recorded, credits);
}

/** Declares the selection start..end as AI-made; text a model wrote keeps its attribution. */
export function declareContribution(
  state: Attribution,
  text: string,
  start: number,
  end: number,
  id: string,
  createdAt: string,
  name: string,
): Attribution {
  const credit = declaredCredit(name);
  const selection = text.slice(start, end);
  const free: TextSpan[] = [];
  let position = start;
  for (const range of attributedRanges(state, text)) {
    if (range.end <= position) continue;
    if (range.start >= end) break;
    if (range.start > position) free.push({ start: position, end: range.start });
    position = range.end;
  }
  if (position < end) free.push({ start: position, end });
  const declared: DeclaredContribution = {
    id,
    kind: "declared",
    model: credit.model,
    createdAt,
    text: selection,
  };
  if (credit.alias !== undefined) declared.modelAlias = credit.alias;
  return recordContribution(state, declared, start, selection, free);
}

/** Renames a declaration, or removes it with its tokens when name is null. */
export function reviseDeclaration(
  state: Attribution,
  id: string,
  name: string | null,
): Attribution {
  const target = state.contributions.find((entry) => entry.id === id && entry.kind === "declared");
  if (target === undefined) return state;
  if (name === null) {
    return {
      ...state,
      contributions: state.contributions.filter((entry) => entry !== target),
      tokens: state.tokens.filter((token) => token.contributionId !== id),
    };
  }
  const credit = declaredCredit(name);
  const revised: DeclaredContribution = {
    id: target.id,
    kind: "declared",
    model: credit.model,
    createdAt: target.createdAt,
    text: target.text,
  };
  if (credit.alias !== undefined) revised.modelAlias = credit.alias;
  return {
    ...state,
    contributions: state.contributions.map((entry) => (entry === target ? revised : entry)),
  };
}
