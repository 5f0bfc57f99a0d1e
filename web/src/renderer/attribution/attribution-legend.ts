// The legends of the attribution view: the rows of models and translators in the AI-trace
// panel, and the source legend under the page. Each credit shows its footnote numbers, a
// swatch in its model's colour and its label.

import type { Attribution, CreditRole, ModelCredit, SourceSummary } from "../../model/attribution";
import { creditLabel, isDeclaredCredit } from "../../model/attribution-credits";
import type { sourceNoteNumbers } from "../../model/attribution-sources";
import { environmentCredit, type DocumentOrigin } from "../../model/disclosure";
import { modelColor } from "./attribution-colors";

/** What the legends are drawn from. */
export interface LegendContext {
  state: Attribution;
  summary: SourceSummary;
  /** The model list that indexes colours and highlights. */
  models: readonly string[];
  notes: ReturnType<typeof sourceNoteNumbers>;
  /** Stores a colour picked for a model; the page legend has no colour inputs. */
  pickColor?: (model: string, color: string) => void;
}

function colorInput(
  model: string,
  label: string,
  color: string,
  pick: (model: string, color: string) => void,
): HTMLInputElement {
  const input = document.createElement("input");
  input.type = "color";
  input.value = color;
  input.setAttribute("aria-label", `${label} modelinin rengi`);
  input.addEventListener("change", () => pick(model, input.value));
  return input;
}

function creditElement(credit: ModelCredit, role: CreditRole, context: LegendContext): HTMLElement {
  const label = creditLabel(credit);
  const declared = isDeclaredCredit(credit.model);
  const color = modelColor(context.state, context.models, credit.model);
  const item = document.createElement("span");
  item.className = "source-credit";
  item.title = declared ? label : credit.model;
  const numbers = context.notes[role].get(credit.model) ?? [];
  if (numbers.length > 0) {
    const marks = document.createElement("span");
    marks.className = "source-note-numbers";
    marks.textContent = `${numbers.map((n) => `[${n}]`).join(" ")} `;
    item.append(marks);
  }
  const swatch = document.createElement("span");
  swatch.className = "source-swatch";
  swatch.setAttribute("aria-hidden", "true");
  swatch.style.background = color;
  const name = document.createElement("span");
  name.textContent = label;
  item.append(swatch, name);
  const pick = context.pickColor;
  if (pick !== undefined && context.state.presentation === "color" && !declared) {
    item.append(colorInput(credit.model, label, color, pick));
  }
  return item;
}

function credits(role: CreditRole, context: LegendContext): HTMLElement[] {
  return context.summary[role].map((credit) => creditElement(credit, role, context));
}

function row(heading: string, items: HTMLElement[], extra: string): HTMLElement[] {
  if (items.length === 0) return [];
  const made = document.createElement("div");
  made.className = `source-legend-row${extra}`;
  const title = document.createElement("span");
  title.className = "source-legend-heading";
  title.textContent = heading;
  made.append(title, ...items);
  return [made];
}

/** The panel's rows: "AI:" with the model credits, "Çeviri:" with the translators. */
export function legendRows(context: LegendContext): HTMLElement[] {
  return [
    ...row("AI:", credits("models", context), ""),
    ...row("Çeviri:", credits("translators", context), " source-translator"),
  ];
}

/** The source legend under the page: the origin statement, then models and translators. */
export function pageLegend(origin: DocumentOrigin | undefined, context: LegendContext): Node[] {
  const parts: Node[] = [document.createTextNode(environmentCredit(origin))];
  const group = (name: string, role: CreditRole): void => {
    const items = credits(role, { ...context, pickColor: undefined });
    if (items.length === 0) return;
    parts.push(document.createTextNode(` · ${name} (`));
    items.forEach((item, i) => {
      if (i > 0) parts.push(document.createTextNode(", "));
      parts.push(item);
    });
    parts.push(document.createTextNode(")"));
  };
  group("AI katkısı", "models");
  group("Çeviri", "translators");
  return parts;
}
