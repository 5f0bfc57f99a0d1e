// The hover toolbar over a word, a concept or an AI contribution: the target, the look-up
// button, the actions on the whole contribution and its sources box. The attribution view
// decides what it shows and where; this module builds it and fills it.

import type { Contribution } from "../../model/attribution";
import { contributionLabel } from "../../model/attribution-credits";
import type { ContributionInspection } from "../../model/provenance-inspection";
import { shortcutLabel } from "../app/shortcuts";
import type { WordTarget } from "../editor/word-target";

/** The toolbar's actions, each given the contribution shown (none for look-up). */
export interface ToolActions {
  lookup(): void;
  renew(): void;
  revert(): void;
  editDeclaration(): void;
  removeDeclaration(): void;
  sources(): void;
}

/** What the toolbar shows. */
export interface ToolContent {
  target: WordTarget;
  contribution: Contribution | null;
  busy: boolean;
}

function button(text: string, title: string, act: () => void): HTMLButtonElement {
  const made = document.createElement("button");
  made.type = "button";
  made.textContent = text;
  if (title !== "") made.title = title;
  made.addEventListener("click", act);
  return made;
}

function kindName(contribution: Contribution): string {
  if (contribution.kind === "correction") return "Yazım düzeltmesi";
  if (contribution.kind === "declared") return "AI katkısı";
  return contribution.request.operation === "translate" ? "Çeviri" : "AI katkısının tamamı";
}

function modelTooltip(contribution: Contribution): string {
  if (contribution.kind === "declared") return contributionLabel(contribution);
  if (contribution.kind === "correction") {
    return (
      `${contribution.model}. Yazım düzeltmesi tek işlem olarak kaydedildi. Geri almak için ` +
      `araç çubuğundaki Geri al veya ${shortcutLabel("Z")} kısayolunu kullan. Yeniden ` +
      "düzeltmek için AI alanından Yazımı düzelt’i seç."
    );
  }
  const translation = contribution.request.operation === "translate";
  return translation ? `${contribution.model} · Çeviri modeli` : contribution.model;
}

/** The toolbar element and its parts. */
export class ContributionTools {
  /** The toolbar element. */
  readonly element = document.createElement("div");
  /** The sources box "contribution-sources". */
  readonly sourcesBox = document.createElement("div");

  private readonly label = document.createElement("span");
  private readonly group = document.createElement("div");
  private readonly model = document.createElement("span");
  private readonly renew: HTMLButtonElement;
  private readonly revert: HTMLButtonElement;
  private readonly editLabel: HTMLButtonElement;
  private readonly removeLabel: HTMLButtonElement;

  constructor(actions: ToolActions) {
    const tools = this.element;
    tools.className = "ai-contribution-tools word-target-tools";
    tools.setAttribute("role", "toolbar");
    tools.setAttribute("aria-label", "Kelime, kavram ve AI katkısı işlemleri");
    tools.hidden = true;
    this.label.className = "word-target-label";
    const lookup = button("⌕", "Sözlük, ansiklopedi, çeviri veya Tellora yardımı", actions.lookup);
    lookup.setAttribute("aria-label", "Kelime veya kavram için kaynak ara");
    this.renew = button(
      "↻ Yenile",
      "Bu AI katkısının tamamını aynı yönergeyle yeniden üret.",
      actions.renew,
    );
    this.revert = button(
      "↶ Geri al",
      "Bu katkının değişmemiş AI bölümlerini kaldır; kendi düzeltmelerini koru.",
      actions.revert,
    );
    this.editLabel = button("Etiketi düzenle", "", actions.editDeclaration);
    this.removeLabel = button("Etiketi kaldır", "", actions.removeDeclaration);
    this.group.className = "contribution-group";
    this.group.setAttribute("role", "group");
    this.group.title = "Yenile ve Geri al bu AI katkısının tamamına uygulanır.";
    this.model.className = "contribution-model";
    this.group.append(
      this.model,
      this.renew,
      this.revert,
      this.editLabel,
      this.removeLabel,
      button("Kaynakça", "", actions.sources),
    );
    this.sourcesBox.className = "contribution-sources";
    this.sourcesBox.setAttribute("aria-label", "Katkının kaynakçası");
    this.sourcesBox.tabIndex = -1;
    this.sourcesBox.hidden = true;
    tools.append(this.label, lookup, this.group, this.sourcesBox);
  }

  /** Fills the toolbar for a target and the contribution covering it, and shows it. */
  show({ target, contribution, busy }: ToolContent): void {
    this.closeSources();
    this.label.textContent = `${target.kind === "concept" ? "Kavram" : "Kelime"}: ${target.text}`;
    this.group.hidden = contribution === null;
    this.element.hidden = false;
    if (contribution === null) return;
    const correction = contribution.kind === "correction";
    const declared = contribution.kind === "declared";
    this.group.setAttribute("aria-label", correction ? "Yazım düzeltmesi" : "AI katkısının tamamı");
    this.model.textContent = `${kindName(contribution)} · ${contributionLabel(contribution)}`;
    this.model.title = modelTooltip(contribution);
    this.renew.hidden = correction || declared;
    this.revert.hidden = correction || declared;
    this.editLabel.hidden = !declared;
    this.removeLabel.hidden = !declared;
    for (const action of [this.renew, this.revert, this.editLabel, this.removeLabel]) {
      action.disabled = busy;
    }
  }

  /** Hides the toolbar and its sources box. */
  hide(): void {
    this.element.hidden = true;
    this.closeSources();
  }

  /** Shows the inspection in the sources box and focuses it, or closes an open box. */
  toggleSources(inspection: ContributionInspection | null): void {
    if (!this.sourcesBox.hidden) {
      this.closeSources();
      return;
    }
    const heading = document.createElement("h3");
    heading.textContent = "Kaynakça";
    const rows = document.createElement("dl");
    for (const row of inspection?.rows ?? []) {
      const term = document.createElement("dt");
      term.textContent = row.label;
      const value = document.createElement("dd");
      value.textContent = row.value;
      rows.append(term, value);
    }
    const cited = document.createElement("ul");
    for (const source of inspection?.sources ?? []) {
      const item = document.createElement("li");
      const date = source.publishedAt?.slice(0, 10) ?? "";
      item.textContent = [source.title, source.publication, date].filter(Boolean).join(" · ");
      cited.append(item);
    }
    this.sourcesBox.replaceChildren(heading, rows);
    if (cited.childElementCount > 0) this.sourcesBox.append(cited);
    this.sourcesBox.hidden = false;
    this.sourcesBox.focus();
  }

  private closeSources(): void {
    this.sourcesBox.hidden = true;
    this.sourcesBox.replaceChildren();
  }
}
