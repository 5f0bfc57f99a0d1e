// How the attribution view names and colours the models of a document, and the texts of its
// status line. Pure: no DOM.

import type { Attribution, Presentation, SourceSummary } from "../../model/attribution";
import { isDeclaredCredit } from "../../model/attribution-credits";
import { COLORS } from "../../model/print-markup";

/** Colours of the colour presentation, by model index modulo 8: the outputs' palette. */
export const MODEL_PALETTE = COLORS;

/** The presentations in the order of their select, with their labels. */
export const PRESENTATIONS: readonly { value: Presentation; label: string }[] = Object.freeze([
  { value: "gray", label: "Gri tonlar" },
  { value: "color", label: "Canlı renkler" },
  { value: "footnote", label: "Dipnot numaraları" },
]);

/** Tooltip of the status line and of the source legend under the page. */
export const STATUS_TOOLTIP =
  "İzler yalnız kaydedilmiş AI katkılarını gösterir; siyah veya işaretsiz metin insan yazarlığının kanıtı değildir.";

/** The distinct models of all contributions, then of the visible model and translator credits. */
export function modelList(state: Attribution, summary: SourceSummary): string[] {
  const models = new Set<string>();
  for (const contribution of state.contributions) models.add(contribution.model);
  for (const credit of summary.models) models.add(credit.model);
  for (const credit of summary.translators) models.add(credit.model);
  return [...models];
}

function grey(index: number, count: number): string {
  const level = count > 1 ? Math.round(70 + (index * 58) / (count - 1)) : 98;
  return `#${level.toString(16).padStart(2, "0").repeat(3)}`;
}

/**
 * A model's colour: in the colour presentation its chosen colour or its palette entry;
 * otherwise a grey from 70 to 128 by its place in the list (98 for a single model).
 */
export function modelColor(state: Attribution, models: readonly string[], model: string): string {
  const index = Math.max(0, models.indexOf(model));
  if (state.presentation !== "color") return grey(index, models.length);
  const chosen = state.modelColors;
  if (chosen !== undefined && Object.hasOwn(chosen, model)) return chosen[model]!;
  return MODEL_PALETTE[index % MODEL_PALETTE.length]!;
}

/** The status line: the credited models and translators, and what black text means. */
export function statusText(summary: SourceSummary): string {
  const parts: string[] = [];
  if (summary.models.length === 0) {
    parts.push("Kayıtlı AI izi yok");
  } else {
    const declared = summary.models.some((credit) => isDeclaredCredit(credit.model));
    parts.push(`AI izi: ${summary.models.length} ${declared ? "kaynak" : "model"}`);
  }
  if (summary.translators.length > 0) parts.push(`Çeviri: ${summary.translators.length} model`);
  parts.push("Siyah: düzenlenen / izlenmeyen metin");
  return parts.join(" · ");
}
