// The credits of visible text: which models and translators a disclosure names, and the note
// numbers of the footnote presentation.

import type { Attribution, CreditRole, ModelCredit, SourceSummary, TextSpan } from "./attribution";
import { isTranslation, visitContributionCredits } from "./attribution-credits";
import { attributedRanges } from "./attribution-ranges";
import { isBlank, isSafeWhole } from "./text-rules";

/** The credits of the contributions whose ids are present, one per model and role. */
export function sourceSummaryForContributions(
  state: Attribution,
  present: Iterable<string>,
): SourceSummary {
  const ids = new Set(present);
  const kept: Record<CreditRole, Map<string, ModelCredit>> = {
    models: new Map(),
    translators: new Map(),
  };
  for (const contribution of state.contributions) {
    if (!ids.has(contribution.id)) continue;
    visitContributionCredits(contribution, (role, credit) => {
      const earlier = kept[role].get(credit.model);
      if (earlier === undefined || (earlier.alias === undefined && credit.alias !== undefined)) {
        kept[role].set(credit.model, credit);
      }
    });
  }
  return { models: [...kept.models.values()], translators: [...kept.translators.values()] };
}

/** The credits of the text visible in the range (or the whole text). */
export function sourceSummary(state: Attribution, text: string, range?: TextSpan): SourceSummary {
  if (
    range !== undefined &&
    !(
      isSafeWhole(range.start) &&
      isSafeWhole(range.end) &&
      range.start <= range.end &&
      range.end <= text.length
    )
  ) {
    throw new Error("Kaynak özeti aralığı geçersiz.");
  }
  const present = new Set<string>();
  for (const entry of attributedRanges(state, text)) {
    if (range === undefined) {
      present.add(entry.contributionId);
      continue;
    }
    const start = Math.max(entry.start, range.start);
    const end = Math.min(entry.end, range.end);
    if (start < end && !isBlank(text.slice(start, end))) present.add(entry.contributionId);
  }
  return sourceSummaryForContributions(state, present);
}

/** Note numbers per model of the active contributions, in footnote presentation only. */
export function sourceNoteNumbers(
  state: Attribution,
  active: Iterable<string>,
): { models: Map<string, number[]>; translators: Map<string, number[]> } {
  const notes = { models: new Map<string, number[]>(), translators: new Map<string, number[]>() };
  if (state.presentation !== "footnote") return notes;
  const ids = new Set(active);
  state.contributions.forEach((contribution, i) => {
    if (!ids.has(contribution.id)) return;
    const map = isTranslation(contribution) ? notes.translators : notes.models;
    const list = map.get(contribution.model);
    if (list === undefined) map.set(contribution.model, [i + 1]);
    else list.push(i + 1);
  });
  return notes;
}
