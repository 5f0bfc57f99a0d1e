// Checks of stored attribution records: each returns a fresh copy in canonical key order or
// throws one Turkish message. Token contents are not compared with the document text here:
// an edited token is valid, only its offsets are bounded.

import {
  AI_TOTAL_INPUT_MAX_CHARS,
  hasSupportSourceExcerpt,
  provider,
  supportKind,
  SUPPORT_SOURCE_MAX_CHARS,
} from "./ai-types";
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
  type StoredRequest,
} from "./attribution";
import { declaredCredit, isValidModelId, validateContributionCredits } from "./attribution-credits";
import { isLanguageCode, isTextLanguage, type LanguageCode, type TextLanguage } from "./languages";
import {
  compactJsonBytes,
  hasOnlyKeys,
  HEX_COLOR,
  isBlank,
  isDateText,
  isPlainObject,
  isSafeWhole,
  setOwn,
} from "./text-rules";

/** Contribution and token ids: 1 to 80 of A-Z, a-z, 0-9, "_" and "-". */
export const IDENTIFIER = /^[A-Za-z0-9_-]{1,80}$/;
/** Request and connection ids of a stored request: 1 to 100 of the same set. */
export const REQUEST_IDENTIFIER = /^[A-Za-z0-9_-]{1,100}$/;

const STORED_MODES = ["router", "connector", "tarn", "lcm", "direct"];
const OPERATIONS = ["proofread", "rewrite", "summarize", "translate", "custom", "support"];
const REQUEST_KEYS = [
  "requestId",
  "connectionId",
  "mode",
  "operation",
  "instruction",
  "text",
  "modelId",
  "support",
  "textLanguage",
  "targetLanguage",
];
const ATTRIBUTION_KEYS = [
  "version",
  "contributions",
  "tokens",
  "presentation",
  "disclosure",
  "modelColors",
];
const CONTRIBUTION_KEYS = [
  "id",
  "model",
  "provider",
  "createdAt",
  "request",
  "text",
  "kind",
  "modelAlias",
  "sourceModels",
  "translationModels",
];
const TOKEN_KEYS = ["id", "contributionId", "original", "start", "end"];

const REQUEST_INVALID = "AI katkısının istek kaydı geçersiz.";
const SOURCE_INVALID = "AI katkısının kaynak kaydı geçersiz.";
const ATTRIBUTION_INVALID = "AI katkı geçmişi geçersiz veya çok büyük.";
const CONTRIBUTION_INVALID = "AI katkı kaydı geçersiz.";
const TOKEN_INVALID = "AI katkısının metin aralığı geçersiz.";

function isIdentifier(value: unknown, pattern: RegExp): value is string {
  return typeof value === "string" && pattern.test(value);
}

function isTextUpTo(value: unknown, max: number): value is string {
  return typeof value === "string" && value.length <= max;
}

/** Checks the request stored with a recorded contribution. */
export function validateStoredRequest(value: unknown): StoredRequest {
  if (!isPlainObject(value) || !hasOnlyKeys(value, REQUEST_KEYS) || !requestRulesHold(value)) {
    throw new Error(REQUEST_INVALID);
  }
  const support = value.operation === "support" ? validateSupport(value.support) : undefined;
  if (value.operation !== "support" && value.support !== undefined) throw new Error(SOURCE_INVALID);
  const text = value.text as string;
  const instruction = value.instruction as string;
  if (
    text.length + instruction.length + (support?.sourceText.length ?? 0) >
    AI_TOTAL_INPUT_MAX_CHARS
  ) {
    throw new Error("AI katkısının istek kaydı çok uzun.");
  }
  const request = {
    requestId: value.requestId,
    connectionId: value.connectionId,
    mode: value.mode,
    operation: value.operation,
    instruction,
    text,
  } as StoredRequest;
  if (value.modelId !== undefined) request.modelId = value.modelId as string;
  if (support !== undefined) request.support = support;
  if (value.textLanguage !== undefined) request.textLanguage = value.textLanguage as TextLanguage;
  if (value.targetLanguage !== undefined)
    request.targetLanguage = value.targetLanguage as LanguageCode;
  return request;
}

function requestRulesHold(value: Record<string, unknown>): boolean {
  const { mode, operation, instruction, text, modelId, textLanguage, targetLanguage } = value;
  if (!isIdentifier(value.requestId, REQUEST_IDENTIFIER)) return false;
  if (!isIdentifier(value.connectionId, REQUEST_IDENTIFIER)) return false;
  if (typeof mode !== "string" || !STORED_MODES.includes(mode)) return false;
  if (typeof operation !== "string" || !OPERATIONS.includes(operation)) return false;
  if (!isTextUpTo(instruction, 4000) || !isTextUpTo(text, 40000)) return false;
  if (operation === "custom" ? isBlank(instruction) : isBlank(text)) return false;
  if (mode === "router" ? modelId !== undefined : !isValidModelId(modelId)) return false;
  if (textLanguage !== undefined && !isTextLanguage(textLanguage)) return false;
  return (
    targetLanguage === undefined || (operation === "translate" && isLanguageCode(targetLanguage))
  );
}

function validateSupport(value: unknown): NonNullable<StoredRequest["support"]> {
  if (!isPlainObject(value) || !hasOnlyKeys(value, ["kind", "sourceText"])) {
    throw new Error(SOURCE_INVALID);
  }
  const kind = supportKind(value.kind);
  const { sourceText } = value;
  if (kind === undefined || !isTextUpTo(sourceText, SUPPORT_SOURCE_MAX_CHARS)) {
    throw new Error(SOURCE_INVALID);
  }
  if (kind.requiresSource && !hasSupportSourceExcerpt(sourceText)) throw new Error(SOURCE_INVALID);
  return { kind: kind.id, sourceText };
}

/** Checks a stored attribution against a document text of textLength units. */
export function validateAttribution(value: unknown, textLength: number): Attribution {
  if (
    !isPlainObject(value) ||
    !hasOnlyKeys(value, ATTRIBUTION_KEYS) ||
    value.version !== 1 ||
    !Array.isArray(value.contributions) ||
    value.contributions.length > MAX_CONTRIBUTIONS ||
    !Array.isArray(value.tokens) ||
    value.tokens.length > MAX_TOKENS ||
    !["gray", "color", "footnote"].includes(value.presentation as string) ||
    typeof value.disclosure !== "boolean"
  ) {
    throw new Error(ATTRIBUTION_INVALID);
  }
  const ids = new Set<string>();
  const models = new Set<string>();
  const contributions = value.contributions.map((entry: unknown) =>
    validateContribution(entry, ids, models),
  );
  const tokenIds = new Set<string>();
  const tokens = value.tokens.map((entry: unknown) =>
    validateToken(entry, tokenIds, ids, textLength),
  );
  const result: Attribution = {
    version: 1,
    contributions,
    tokens,
    presentation: value.presentation as Attribution["presentation"],
    disclosure: value.disclosure,
  };
  if (value.modelColors !== undefined) {
    result.modelColors = validateModelColors(value.modelColors, models);
  }
  if (compactJsonBytes(result) > MAX_BYTES) {
    throw new Error("AI katkı geçmişi sekiz MB sınırını aşıyor.");
  }
  return result;
}

function validateContribution(entry: unknown, ids: Set<string>, models: Set<string>): Contribution {
  if (
    !isPlainObject(entry) ||
    !hasOnlyKeys(entry, CONTRIBUTION_KEYS) ||
    !isIdentifier(entry.id, IDENTIFIER) ||
    ids.has(entry.id) ||
    !isDateText(entry.createdAt) ||
    entry.createdAt.length > 64 ||
    typeof entry.text !== "string" ||
    entry.text.length < 1 ||
    entry.text.length > MAX_CHUNK
  ) {
    throw new Error(CONTRIBUTION_INVALID);
  }
  const contribution =
    entry.kind === "declared" ? validateDeclared(entry, models) : validateRecorded(entry, models);
  ids.add(contribution.id);
  return contribution;
}

function validateDeclared(
  entry: Record<string, unknown>,
  models: Set<string>,
): DeclaredContribution {
  const credit = declaredCredit(typeof entry.modelAlias === "string" ? entry.modelAlias : "");
  if (
    entry.provider !== undefined ||
    entry.request !== undefined ||
    entry.sourceModels !== undefined ||
    entry.translationModels !== undefined ||
    entry.model !== credit.model ||
    entry.modelAlias !== credit.alias
  ) {
    throw new Error("Kullanıcı beyanı geçersiz.");
  }
  models.add(credit.model);
  const declared: DeclaredContribution = {
    id: entry.id as string,
    kind: "declared",
    model: credit.model,
    createdAt: entry.createdAt as string,
    text: entry.text as string,
  };
  if (credit.alias !== undefined) declared.modelAlias = credit.alias;
  return declared;
}

function validateRecorded(
  entry: Record<string, unknown>,
  models: Set<string>,
): RecordedContribution {
  const known = provider(entry.provider);
  if (!isValidModelId(entry.model) || known === undefined) throw new Error(CONTRIBUTION_INVALID);
  models.add(entry.model);
  const request = validateStoredRequest(entry.request);
  const credits = validateContributionCredits(entry);
  for (const credit of [...(credits.sourceModels ?? []), ...(credits.translationModels ?? [])]) {
    models.add(credit.model);
  }
  if (
    entry.kind !== undefined &&
    (entry.kind !== "correction" || request.operation !== "proofread")
  ) {
    throw new Error("AI düzeltmesinin türü geçersiz.");
  }
  const recorded: RecordedContribution = {
    id: entry.id as string,
    model: entry.model,
    provider: known.id,
    createdAt: entry.createdAt as string,
    text: entry.text as string,
    request,
  };
  if (entry.kind !== undefined) recorded.kind = "correction";
  return Object.assign(recorded, credits);
}

function validateToken(
  entry: unknown,
  tokenIds: Set<string>,
  contributionIds: ReadonlySet<string>,
  textLength: number,
): AttributionToken {
  if (
    !isPlainObject(entry) ||
    !hasOnlyKeys(entry, TOKEN_KEYS) ||
    !isIdentifier(entry.id, IDENTIFIER) ||
    tokenIds.has(entry.id) ||
    typeof entry.contributionId !== "string" ||
    !contributionIds.has(entry.contributionId) ||
    typeof entry.original !== "string" ||
    entry.original.length < 1 ||
    entry.original.length > MAX_CHUNK ||
    !isSafeWhole(entry.start) ||
    !isSafeWhole(entry.end) ||
    entry.start > entry.end ||
    entry.end > textLength
  ) {
    throw new Error(TOKEN_INVALID);
  }
  tokenIds.add(entry.id);
  const { id, contributionId, original, start, end } = entry;
  return { id, contributionId, original, start, end };
}

function validateModelColors(value: unknown, models: ReadonlySet<string>): Record<string, string> {
  if (!isPlainObject(value) || Object.keys(value).length > MAX_CONTRIBUTIONS) {
    throw new Error("Model renkleri geçersiz.");
  }
  const colors: Record<string, string> = {};
  for (const [model, color] of Object.entries(value)) {
    if (!models.has(model) || typeof color !== "string" || !HEX_COLOR.test(color)) {
      throw new Error("Model rengi geçersiz.");
    }
    setOwn(colors, model, color);
  }
  return colors;
}
