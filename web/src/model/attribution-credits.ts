// Credits of the attribution model: who a contribution names, checked when it is recorded and
// labelled when it is shown.

import {
  DECLARED_MODEL,
  MAX_MODEL_CREDITS,
  type Contribution,
  type CreditRole,
  type ModelCredit,
} from "./attribution";
import { hasOnlyKeys, isPlainObject, LABEL_CONTROL } from "./text-rules";

/** A contribution's alias and lineage credits, checked. */
export interface ValidatedCredits {
  modelAlias?: string;
  sourceModels?: ModelCredit[];
  translationModels?: ModelCredit[];
}

const CREDIT_RECORD = "Model kaynak kaydı geçersiz.";

/** True for a display alias: 1 to 160 units, trimmed, no control character. */
export function isValidAlias(value: unknown): value is string {
  return (
    typeof value === "string" &&
    value.length >= 1 &&
    value.length <= 160 &&
    value === value.trim() &&
    !LABEL_CONTROL.test(value)
  );
}

/** True for a model id: 1 to 500 units, no white space, no control character. */
export function isValidModelId(value: unknown): value is string {
  return (
    typeof value === "string" &&
    value.length >= 1 &&
    value.length <= 500 &&
    !/\s/.test(value) &&
    !LABEL_CONTROL.test(value)
  );
}

/** The credit of a declaration under the given tool or model name (trimmed). */
export function declaredCredit(name: string): ModelCredit {
  const alias = name.trim();
  if (alias !== "" && !isValidAlias(alias)) throw new Error("Model adı geçersiz.");
  return alias === "" ? { model: DECLARED_MODEL } : { model: DECLARED_MODEL + alias, alias };
}

/** True when the model names a declared credit. */
export function isDeclaredCredit(model: string): boolean {
  return model.startsWith(DECLARED_MODEL);
}

/** The label shown for a credit. */
export function creditLabel(credit: ModelCredit): string {
  if (!isDeclaredCredit(credit.model)) return credit.alias ?? credit.model;
  const name = credit.model.slice(DECLARED_MODEL.length);
  return `${name === "" ? "Araç veya model belirtilmedi" : name} (beyan)`;
}

/** The label shown for a contribution's own credit. */
export function contributionLabel(contribution: Contribution): string {
  return creditLabel(creditOf(contribution.model, contribution.modelAlias));
}

function creditOf(model: string, alias: string | undefined): ModelCredit {
  return alias === undefined ? { model } : { model, alias };
}

/** Checks and rebuilds a contribution's alias and lineage credits. */
export function validateContributionCredits(contribution: {
  modelAlias?: unknown;
  sourceModels?: unknown;
  translationModels?: unknown;
}): ValidatedCredits {
  const out: ValidatedCredits = {};
  if (contribution.modelAlias !== undefined) {
    if (!isValidAlias(contribution.modelAlias)) throw new Error("Model takma adı geçersiz.");
    out.modelAlias = contribution.modelAlias;
  }
  if (contribution.sourceModels !== undefined) {
    out.sourceModels = validateCreditList(contribution.sourceModels);
  }
  if (contribution.translationModels !== undefined) {
    out.translationModels = validateCreditList(contribution.translationModels);
  }
  return out;
}

function validateCreditList(value: unknown): ModelCredit[] {
  if (!Array.isArray(value) || value.length > MAX_MODEL_CREDITS) {
    throw new Error("Model kaynak listesi geçersiz veya çok büyük.");
  }
  const seen = new Set<string>();
  return value.map((entry: unknown) => {
    const credit = validateCredit(entry);
    if (seen.has(credit.model)) throw new Error(CREDIT_RECORD);
    seen.add(credit.model);
    return credit;
  });
}

function validateCredit(entry: unknown): ModelCredit {
  if (!isPlainObject(entry) || !hasOnlyKeys(entry, ["model", "alias"])) {
    throw new Error(CREDIT_RECORD);
  }
  const { model, alias } = entry;
  if (typeof model !== "string") throw new Error(CREDIT_RECORD);
  if (isDeclaredCredit(model)) {
    const expected = declaredCredit(typeof alias === "string" ? alias : "");
    if (model !== expected.model) throw new Error(CREDIT_RECORD);
  } else if (!isValidModelId(model)) {
    throw new Error(CREDIT_RECORD);
  }
  if (alias !== undefined && !isValidAlias(alias)) throw new Error(CREDIT_RECORD);
  return creditOf(model, alias);
}

/** Calls visit with each credit a contribution carries and the role it plays. */
export function visitContributionCredits(
  contribution: Contribution,
  visit: (role: CreditRole, credit: ModelCredit) => void,
): void {
  const pass = (role: CreditRole, model: string, alias: string | undefined): void =>
    visit(role, creditOf(model, isValidAlias(alias) ? alias : undefined));
  if (contribution.kind !== "declared") {
    for (const credit of contribution.sourceModels ?? [])
      pass("models", credit.model, credit.alias);
    for (const credit of contribution.translationModels ?? []) {
      pass("translators", credit.model, credit.alias);
    }
  }
  const role = isTranslation(contribution) ? "translators" : "models";
  pass(role, contribution.model, contribution.modelAlias);
}

/** True for a recorded contribution of a translate request. */
export function isTranslation(contribution: Contribution): boolean {
  return contribution.kind !== "declared" && contribution.request?.operation === "translate";
}
