// Reading the attribution model: the spans of the text that still show a contribution.

import type { AttributedRange, Attribution, AttributionToken, Contribution } from "./attribution";
import { hasWordBoundaries } from "./attribution-units";
import { isBlank } from "./text-rules";

// Compared in place: a slice per token would copy every token's text on each redraw.
function isIntact(token: AttributionToken, text: string): boolean {
  const { original, start, end } = token;
  return (
    end - start === original.length &&
    text.startsWith(original, start) &&
    hasWordBoundaries(token, text)
  );
}

/** Where a contribution's tokens lie and whether every one of them is intact. */
interface TokenSpread {
  readonly id: string;
  start: number;
  end: number;
  intact: boolean;
}

/**
 * The visible attributed spans, sorted by start. Candidates are kept as token indexes with a
 * priority beside each: a redraw then makes no object per token.
 */
export function attributedRanges(state: Attribution, text: string): AttributedRange[] {
  const { tokens } = state;
  // Each token is checked once: the contribution test and the candidates both read it.
  const intact = new Uint8Array(tokens.length);
  const spreads = new Map<string, TokenSpread>();
  let spread: TokenSpread | undefined;
  for (let k = 0; k < tokens.length; k++) {
    const token = tokens[k]!;
    const id = token.contributionId;
    if (spread?.id !== id) {
      spread = spreads.get(id);
      if (spread === undefined) {
        spread = { id, start: token.start, end: token.end, intact: true };
        spreads.set(id, spread);
      }
    }
    if (token.start < spread.start) spread.start = token.start;
    if (token.end > spread.end) spread.end = token.end;
    if (isIntact(token, text)) intact[k] = 1;
    else spread.intact = false;
  }
  const count = state.contributions.length;
  const priorities = new Map<string, number>();
  state.contributions.forEach((contribution, i) => {
    const entry = spreads.get(contribution.id);
    const whole =
      entry !== undefined &&
      entry.intact &&
      text.slice(entry.start, entry.end) === contribution.text;
    const bonus = whole || contribution.kind === "correction" ? count : 0;
    priorities.set(contribution.id, i + bonus);
  });
  const candidates: number[] = [];
  const priority = new Float64Array(tokens.length);
  let owner: string | undefined;
  let ownerPriority: number | undefined;
  for (let k = 0; k < tokens.length; k++) {
    const token = tokens[k]!;
    if (token.contributionId !== owner) {
      owner = token.contributionId;
      ownerPriority = priorities.get(owner);
    }
    if (ownerPriority === undefined || token.end <= token.start || intact[k] === 0) continue;
    priority[k] = ownerPriority;
    candidates.push(k);
  }
  const order = (a: number, b: number): number =>
    tokens[a]!.start - tokens[b]!.start ||
    tokens[a]!.end - tokens[b]!.end ||
    priority[b]! - priority[a]!;
  // Tokens mostly stand in text order already; the sort is stable, so sorted input stays.
  for (let n = 1; n < candidates.length; n++) {
    if (order(candidates[n - 1]!, candidates[n]!) > 0) {
      candidates.sort(order);
      break;
    }
  }
  return mergeCandidates(tokens, strongestInClusters(tokens, priority, candidates)).filter(
    (range) => !isBlank(text.slice(range.start, range.end)),
  );
}

function isContributionIntact(
  contribution: Contribution,
  tokens: readonly AttributionToken[],
  text: string,
): boolean {
  let start = Infinity;
  let end = -Infinity;
  for (const token of tokens) {
    if (token.contributionId !== contribution.id) continue;
    if (!isIntact(token, text)) return false;
    start = Math.min(start, token.start);
    end = Math.max(end, token.end);
  }
  return start !== Infinity && text.slice(start, end) === contribution.text;
}

/** In each run of overlapping candidates keeps those of the highest priority. */
function strongestInClusters(
  tokens: readonly AttributionToken[],
  priority: Float64Array,
  candidates: readonly number[],
): number[] {
  const kept: number[] = [];
  let i = 0;
  while (i < candidates.length) {
    let end = tokens[candidates[i]!]!.end;
    let best = priority[candidates[i]!]!;
    let j = i + 1;
    while (j < candidates.length && tokens[candidates[j]!]!.start < end) {
      end = Math.max(end, tokens[candidates[j]!]!.end);
      best = Math.max(best, priority[candidates[j]!]!);
      j++;
    }
    for (let k = i; k < j; k++) if (priority[candidates[k]!] === best) kept.push(candidates[k]!);
    i = j;
  }
  return kept;
}

function mergeCandidates(
  tokens: readonly AttributionToken[],
  candidates: readonly number[],
): AttributedRange[] {
  const ranges: AttributedRange[] = [];
  for (const k of candidates) {
    const { start, end, contributionId } = tokens[k]!;
    const previous = ranges[ranges.length - 1];
    if (previous?.contributionId === contributionId && start <= previous.end) {
      previous.end = Math.max(previous.end, end);
    } else {
      ranges.push({ start, end, contributionId });
    }
  }
  return ranges;
}

/** The visible spans of one contribution. */
export function contributionRanges(
  state: Attribution,
  text: string,
  contributionId: string,
): AttributedRange[] {
  return attributedRanges(state, text).filter((range) => range.contributionId === contributionId);
}

/** True unless the contribution's text still stands whole and unchanged. */
export function hasEditedContribution(
  state: Attribution,
  text: string,
  contributionId: string,
): boolean {
  const contribution = state.contributions.find((entry) => entry.id === contributionId);
  if (contribution === undefined) return true;
  return !isContributionIntact(contribution, state.tokens, text);
}
