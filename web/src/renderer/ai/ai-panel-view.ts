// The AI panel's elements, made once; the ids are fixed because the stylesheet and the
// application module use them.

import { SUPPORT_KINDS, SUPPORT_SOURCE_MAX_CHARS } from "../../model/ai-types";
import { LANGUAGES } from "../../model/languages";
import { option } from "../app/dom";
import { infoTip, make, setInfoTip } from "../app/markup";
import {
  OPERATION_LABELS,
  ROUTER_NOTE,
  SHARING_HELP,
  SOURCE_HELP,
  SOURCE_REQUIREMENT,
} from "./ai-panel-texts";

/** Every element the panel reads or changes. */
export interface AIPanelElements {
  panel: HTMLElement;
  close: HTMLButtonElement;
  empty: HTMLElement;
  addConnection: HTMLButtonElement;
  controls: HTMLElement;
  /** The fields' own scrolling box, above the buttons. */
  fields: HTMLElement;
  connection: HTMLSelectElement;
  catalogStatus: HTMLElement;
  refresh: HTMLButtonElement;
  catalogFields: HTMLElement;
  mode: HTMLSelectElement;
  modeDescription: HTMLElement;
  routerNote: HTMLElement;
  runtimeNote: HTMLElement;
  modelField: HTMLElement;
  model: HTMLSelectElement;
  operation: HTMLSelectElement;
  instruction: HTMLTextAreaElement;
  instructionOptional: HTMLElement;
  selectionInstruction: HTMLButtonElement;
  scopeCount: HTMLElement;
  scopeDescription: HTMLElement;
  scopeHelp: HTMLElement;
  wholeDocumentField: HTMLElement;
  wholeDocument: HTMLInputElement;
  sourceDetails: HTMLDetailsElement;
  sourcePreview: HTMLElement;
  languageDescription: HTMLElement;
  translationFields: HTMLElement;
  translationTarget: HTMLSelectElement;
  supportFields: HTMLElement;
  supportKind: HTMLSelectElement;
  supportDescription: HTMLElement;
  newsEntry: HTMLElement;
  newsSearch: HTMLButtonElement;
  supportSource: HTMLTextAreaElement;
  supportSourceOptional: HTMLElement;
  sourceRequirement: HTMLElement;
  newsSource: HTMLElement;
  generationEffect: HTMLElement;
  generate: HTMLButtonElement;
  cancel: HTMLButtonElement;
  feedback: HTMLElement;
}

function field(
  label: string | Array<Node | string>,
  control: HTMLElement,
  id: string,
): HTMLLabelElement {
  return make(
    "label",
    { class: "ai-field", for: id },
    make("span", { class: "ai-label" }, ...(typeof label === "string" ? [label] : label)),
    control,
  );
}

function tipped(tip: HTMLElement, text: string): HTMLElement {
  setInfoTip(tip, text);
  return tip;
}

/** Makes the panel's elements; the caller places `panel`. */
export function makeAIPanel(): AIPanelElements {
  const button = (id: string, text: string, className: string) =>
    make("button", { id, type: "button", class: className }, text);
  const e = {} as AIPanelElements;
  e.close = make(
    "button",
    { id: "ai-close", type: "button", class: "icon-button", "aria-label": "AI alanını kapat" },
    "×",
  );
  e.addConnection = button("ai-add-connection", "Bağlantı ekle", "small-button");
  e.empty = make(
    "div",
    { id: "ai-empty", class: "ai-empty" },
    make("span", { class: "ai-empty-mark", "aria-hidden": "true" }, "✳"),
    make("h3", {}, "Bir bağlantıyla başla"),
    make(
      "p",
      {},
      "Gateway’ini veya API hesabını ekle. Kullanabileceğin Kipset ve modeller burada görünür.",
    ),
    e.addConnection,
  );
  e.connection = make("select", { id: "ai-connection" });
  e.catalogStatus = make("span", { id: "ai-catalog-status", class: "ai-catalog-status" });
  e.refresh = button("ai-refresh", "Modelleri yükle", "text-button");
  e.mode = make("select", { id: "ai-mode" });
  e.modeDescription = infoTip("ai-mode-description");
  e.routerNote = tipped(infoTip("ai-router-note"), ROUTER_NOTE);
  e.runtimeNote = infoTip("ai-local-runtime-note");
  e.model = make("select", { id: "ai-model" });
  e.modelField = make("div", { id: "ai-model-field" }, field("Model", e.model, "ai-model"));
  e.catalogFields = make(
    "div",
    { id: "ai-catalog-fields", class: "ai-catalog-fields", hidden: true },
    make(
      "div",
      { class: "ai-row" },
      field("Kipset", e.mode, "ai-mode"),
      e.modeDescription,
      e.routerNote,
      e.runtimeNote,
    ),
    e.modelField,
  );
  e.operation = make("select", { id: "ai-operation" });
  for (const [value, label] of OPERATION_LABELS) e.operation.append(option(value, label));
  e.instructionOptional = make(
    "span",
    { id: "ai-instruction-optional", class: "ai-hint" },
    "(isteğe bağlı)",
  );
  e.instruction = make("textarea", {
    id: "ai-instruction",
    rows: 3,
    maxlength: 4000,
    placeholder: "Örn. Sesimi koru, yalnızca anlatımı sadeleştir.",
  });
  e.selectionInstruction = make(
    "button",
    {
      id: "ai-selection-instruction",
      type: "button",
      class: "text-button",
      title: "Metindeki seçimi yönerge kutusuna kopyala ve gönderimden önce düzenle.",
    },
    "Seçimi yönergeye al",
  );
  e.scopeCount = make("span", { id: "ai-scope-count", class: "ai-scope-count" });
  e.scopeDescription = make(
    "span",
    { id: "ai-scope-description", "data-error": "false" },
    "Kapsam seç",
  );
  e.scopeHelp = infoTip("ai-scope-help");
  e.wholeDocument = make("input", { id: "ai-whole-document", type: "checkbox" });
  e.wholeDocumentField = make(
    "label",
    { id: "ai-whole-document-field", class: "ai-check" },
    e.wholeDocument,
    make("span", {}, "Her zaman belgenin tamamını kullan"),
  );
  e.sourcePreview = make("pre", { id: "ai-source-preview", class: "ai-source-preview" });
  e.sourceDetails = make(
    "details",
    { id: "ai-source-details", class: "ai-source-details", hidden: true },
    make("summary", {}, "Gönderilecek metni gör"),
    e.sourcePreview,
  );
  e.languageDescription = make("p", { id: "ai-language-description", class: "field-help" });
  e.translationTarget = make("select", { id: "ai-translation-target" });
  for (const language of LANGUAGES) {
    e.translationTarget.append(option(language.code, language.label));
  }
  e.translationFields = make(
    "div",
    { id: "ai-translation-fields", hidden: true },
    field("Çeviri dili", e.translationTarget, "ai-translation-target"),
  );
  e.supportKind = make("select", { id: "ai-support-kind" });
  const creative = make("optgroup", { label: "Yaratıcı yazı" });
  for (const kind of SUPPORT_KINDS) {
    (kind.requiresSource ? e.supportKind : creative).append(option(kind.id, kind.name));
  }
  e.supportKind.append(creative);
  e.supportDescription = infoTip("ai-support-description");
  e.newsSearch = button("ai-news-search", "Haber ara", "small-button");
  e.newsEntry = make("div", { id: "ai-news-entry", hidden: true }, e.newsSearch);
  e.supportSourceOptional = make(
    "span",
    { id: "ai-support-source-optional", class: "ai-hint" },
    "(gerekli)",
  );
  e.supportSource = make("textarea", {
    id: "ai-support-source",
    rows: 5,
    maxlength: SUPPORT_SOURCE_MAX_CHARS,
  });
  e.sourceRequirement = make(
    "p",
    { id: "ai-support-source-requirement", class: "field-help" },
    SOURCE_REQUIREMENT,
  );
  e.newsSource = make("p", { id: "ai-news-source", class: "field-help", hidden: true });
  e.supportFields = make(
    "div",
    { id: "ai-support-fields", hidden: true },
    make(
      "div",
      { class: "ai-row" },
      field("Destek türü", e.supportKind, "ai-support-kind"),
      e.supportDescription,
    ),
    e.newsEntry,
    field(
      [
        "Kaynak metni ve künyesi ",
        e.supportSourceOptional,
        " ",
        tipped(infoTip("ai-support-source-help"), SOURCE_HELP),
      ],
      e.supportSource,
      "ai-support-source",
    ),
    e.sourceRequirement,
    e.newsSource,
  );
  e.generationEffect = make("span", { id: "ai-generation-effect" });
  e.generate = button("ai-generate", "Yerinde düzelt", "primary-button");
  e.cancel = make(
    "button",
    { id: "ai-cancel", type: "button", class: "small-button", hidden: true },
    "İptal et",
  );
  e.feedback = make("p", {
    id: "ai-feedback",
    class: "ai-feedback",
    role: "status",
    "aria-live": "polite",
    "data-error": "false",
  });
  // The fields scroll on their own above the buttons, which never cover one of them.
  e.fields = make(
    "div",
    { class: "ai-fields" },
    field("Bağlantı", e.connection, "ai-connection"),
    make("div", { class: "ai-row ai-catalog-row" }, e.catalogStatus, e.refresh),
    e.catalogFields,
    field("Ne yapalım?", e.operation, "ai-operation"),
    field(["Modele yönerge ", e.instructionOptional], e.instruction, "ai-instruction"),
    e.selectionInstruction,
    make(
      "section",
      { class: "ai-scope", "aria-labelledby": "ai-scope-heading" },
      make("h3", { id: "ai-scope-heading" }, "Metin üzerinde çalış ", e.scopeCount),
      make("p", { class: "ai-row" }, e.scopeDescription, e.scopeHelp),
      e.wholeDocumentField,
      e.sourceDetails,
      e.languageDescription,
      e.translationFields,
      e.supportFields,
    ),
  );
  e.controls = make(
    "div",
    { id: "ai-controls", class: "ai-controls", hidden: true },
    e.fields,
    // The line that says what the button does stays with it, under the scrolled fields.
    make(
      "div",
      { class: "ai-actions" },
      make(
        "p",
        { class: "ai-row field-help" },
        e.generationEffect,
        tipped(infoTip("ai-sharing-help"), SHARING_HELP),
      ),
      make("div", { class: "ai-buttons" }, e.generate, e.cancel),
    ),
  );
  e.panel = make(
    "aside",
    { id: "ai-panel", class: "ai-panel", hidden: true, "aria-labelledby": "ai-heading" },
    make(
      "header",
      { class: "ai-panel-header" },
      make("h2", { id: "ai-heading" }, "AI çalışma alanı"),
      e.close,
    ),
    e.empty,
    e.controls,
    e.feedback,
  );
  return e;
}
