// The AI family's checks of everything that crosses the bridge for the AI, settings and
// account commands: every argument before it is sent (failure: INVALID_INPUT, no command
// sent) and every answer after it arrives (failure: INVALID). Answers are rebuilt field by
// field into fresh objects with known keys only, so nothing unexpected from the native side
// reaches the panels.

import { AI_UNREACHABLE, INVALID, INVALID_INPUT, invokeAI } from "../../model/ai-bridge";
import {
  AI_ANSWER_MAX_CHARS,
  AI_TOTAL_INPUT_MAX_CHARS,
  CORVELLAN_ACCOUNT_CONNECTION,
  hasSupportSourceExcerpt,
  provider,
  PROVIDERS,
  SUPPORT_SOURCE_MAX_CHARS,
  supportKind,
  type AccountSummary,
  type BillingReceipt,
  type BillingStatus,
  type CatalogMode,
  type CatalogModel,
  type ConnectionDraft,
  type ConnectionSummary,
  type GenerationRequest,
  type GenerationResult,
  type LocalRuntime,
  type Mode,
  type ModelCatalog,
  type Operation,
  type ProviderId,
  type SettingsView,
  type SignInPrompt,
  type SignInStatus,
} from "../../model/ai-types";
import { REQUEST_IDENTIFIER } from "../../model/attribution-records";
import { isLanguageCode, isTextLanguage } from "../../model/languages";
import {
  isBlank,
  isDateText,
  isPlainObject,
  LABEL_CONTROL,
  utf8ByteLength,
} from "../../model/text-rules";

export { AI_UNREACHABLE, INVALID, INVALID_INPUT, invokeAI };

/** Password sign-in credentials that fail their check. */
export const INVALID_CREDENTIALS = "E-posta adresini ve parolanı kontrol et.";

/** The modes of a request. */
export const MODES: readonly Mode[] = Object.freeze(["router", "connector", "direct"] as const);
/** The AI operations. */
export const OPERATIONS: readonly Operation[] = Object.freeze([
  "proofread",
  "rewrite",
  "summarize",
  "translate",
  "custom",
  "support",
] as const);
/** Model ids that can never be chosen, compared in lower case. */
export const RESERVED_MODELS: readonly string[] = Object.freeze([
  "router",
  "connector",
  "tarn",
  "lcm",
]);

const BILLING_STATUSES: readonly BillingStatus[] = [
  "reserved",
  "executing",
  "settled",
  "released",
  "pending",
  "insufficient",
  "unknown",
];
const FINAL_BILLING: readonly BillingStatus[] = ["settled", "released", "insufficient"];

const CONNECTION_IDENTIFIER = /^[a-zA-Z0-9-]{1,80}$/;
/** One or more units, none of them white space (as `trim` sees it) or a control character. */
const MODEL_ID_TEXT = /^[^\s\u0000-\u001f\u007f]+$/;
const UUID_TEXT = /^[\da-f]{8}-[\da-f]{4}-[\da-f]{4}-[\da-f]{4}-[\da-f]{12}$/i;
const EMAIL_FORM = /^[^\s@]+@[^\s@]+$/;
const SIGN_IN_CODE = /^[BCDFGHJKLMNPQRSTVWXYZ23456789]{4}-[BCDFGHJKLMNPQRSTVWXYZ23456789]{4}$/;
const RUNTIME_VERSION = /^\d{1,3}\.\d{1,3}\.\d{1,3}(?:[-+][a-zA-Z0-9.-]{1,40})?$/;
const LOOPBACK_HOSTS = ["localhost", "127.0.0.1", "[::1]"];
// Up to U+0020, U+007F, "?" and "#": what an address may not hold before parsing.
const ADDRESS_REFUSED = /[\u0000-\u0020\u007f?#]/;
const MAX_ADDRESS_UNITS = 2048;
const MAX_KEY_UNITS = 16384;
const MAX_MODELS = 10000;
const MAX_RUNTIME_TIMEOUT_MS = 300_000;
const MAX_CONTEXT_LENGTH = 16_777_216;
const MAX_AMOUNT = 2 ** 31 - 1;
const MAX_INSTRUCTION = 4000;
const MAX_TEXT = 40000;

/** Throws an error with the message when the condition is false. */
export function need(condition: boolean, message: string = INVALID): asserts condition {
  if (!condition) throw new Error(message);
}

/** A short one-line text: at most `max` units, not blank unless allowed, no control character. */
export function isLabel(value: unknown, max: number, emptyAllowed = false): value is string {
  return (
    typeof value === "string" &&
    value.length <= max &&
    (emptyAllowed || !isBlank(value)) &&
    !LABEL_CONTROL.test(value)
  );
}

/**
 * A model id that may be chosen: a label of 300 without white space, not reserved. Without
 * white space a label is blank only when empty, so one pattern covers the three tests; a
 * catalogue runs this 10,000 times.
 */
export function isModelId(value: unknown): value is string {
  return (
    typeof value === "string" &&
    value.length <= 300 &&
    MODEL_ID_TEXT.test(value) &&
    !RESERVED_MODELS.includes(value.toLowerCase())
  );
}

/** One of the three modes. */
export function isMode(value: unknown): value is Mode {
  return MODES.includes(value as Mode);
}

function isConnectionId(value: unknown): value is string {
  return typeof value === "string" && CONNECTION_IDENTIFIER.test(value);
}

function isProviderId(value: unknown): value is ProviderId {
  return provider(value) !== undefined;
}

function isEmail(value: string): boolean {
  return EMAIL_FORM.test(value);
}

/** An account e-mail as the settings view may carry it. */
export function isAccountEmail(value: unknown): value is string {
  return isLabel(value, 320) && isEmail(value);
}

function isSafeIntegerIn(value: unknown, least: number, most: number): value is number {
  return (
    typeof value === "number" && Number.isSafeInteger(value) && value >= least && value <= most
  );
}

/** Runs a check and turns any failure inside into `message`. */
function within<T>(message: string, check: () => T): T {
  try {
    return check();
  } catch {
    throw new Error(message);
  }
}

// Argument checks -----------------------------------------------------------------------

/** A connection id: letters, digits and "-", 1 to 80. */
export function connectionId(value: unknown): string {
  need(isConnectionId(value), INVALID_INPUT);
  return value;
}

/** A request id: letters, digits, "_" and "-", 1 to 100. */
export function requestId(value: unknown): string {
  need(typeof value === "string" && REQUEST_IDENTIFIER.test(value), INVALID_INPUT);
  return value;
}

/** An API address: https, or http on the loopback hosts; no credentials, query or fragment. */
export function baseUrl(value: unknown): string {
  need(typeof value === "string" && value.length <= MAX_ADDRESS_UNITS, INVALID_INPUT);
  const trimmed = value.trim();
  need(trimmed !== "" && !ADDRESS_REFUSED.test(trimmed), INVALID_INPUT);
  let url: URL;
  try {
    url = new URL(trimmed);
  } catch {
    throw new Error(INVALID_INPUT);
  }
  const secure =
    url.protocol === "https:" ||
    (url.protocol === "http:" && LOOPBACK_HOSTS.includes(url.hostname));
  need(
    secure &&
      url.hostname !== "" &&
      url.username === "" &&
      url.password === "" &&
      url.search === "" &&
      url.hash === "",
    INVALID_INPUT,
  );
  return url.href.replace(/\/+$/, "");
}

/** The profile as `save_profile` takes it. */
export function profileInput(value: unknown): { displayName: string } {
  need(isPlainObject(value) && typeof value.displayName === "string", INVALID_INPUT);
  const displayName = value.displayName.trim();
  need(isLabel(displayName, 80, true), INVALID_INPUT);
  return { displayName };
}

/** A connection draft as `save_connection` takes it; the key is trimmed, never checked further. */
export function connectionInput(value: unknown): ConnectionDraft {
  need(isPlainObject(value), INVALID_INPUT);
  const { id, name, apiKey } = value;
  need(typeof name === "string" && isLabel(name.trim(), 80), INVALID_INPUT);
  need(isProviderId(value.provider), INVALID_INPUT);
  need(id === undefined || isConnectionId(id), INVALID_INPUT);
  need(
    apiKey === undefined ||
      (typeof apiKey === "string" && apiKey.length <= MAX_KEY_UNITS && !LABEL_CONTROL.test(apiKey)),
    INVALID_INPUT,
  );
  const draft: ConnectionDraft = {
    ...(id === undefined ? {} : { id }),
    name: name.trim(),
    provider: value.provider,
    baseUrl: baseUrl(value.baseUrl),
  };
  if (typeof apiKey === "string") draft.apiKey = apiKey.trim();
  return draft;
}

/** E-mail and password of a password sign-in; the password is sent exactly as typed. */
export function signInCredentials(value: unknown): { email: string; password: string } {
  need(isPlainObject(value), INVALID_CREDENTIALS);
  const { email, password } = value;
  need(typeof email === "string" && typeof password === "string", INVALID_CREDENTIALS);
  const trimmed = email.trim();
  need(
    isLabel(trimmed, 254) && isEmail(trimmed) && utf8ByteLength(trimmed) <= 254,
    INVALID_CREDENTIALS,
  );
  need(
    password.length >= 1 && password.length <= 1024 && utf8ByteLength(password) <= 1024,
    INVALID_CREDENTIALS,
  );
  return { email: trimmed, password };
}

/** A request as `generate` takes it, rebuilt in its fixed key order. */
export function generationInput(value: unknown): GenerationRequest {
  need(isPlainObject(value), INVALID_INPUT);
  const { mode, operation, instruction, text, modelId, textLanguage, targetLanguage, support } =
    value;
  need(isMode(mode) && OPERATIONS.includes(operation as Operation), INVALID_INPUT);
  need(typeof instruction === "string" && instruction.length <= MAX_INSTRUCTION, INVALID_INPUT);
  need(typeof text === "string" && text.length <= MAX_TEXT, INVALID_INPUT);
  need(!isBlank(operation === "custom" ? instruction : text), INVALID_INPUT);
  const request: GenerationRequest = {
    requestId: requestId(value.requestId),
    connectionId: connectionId(value.connectionId),
    mode,
    operation: operation as Operation,
    instruction,
    text,
  };
  need(mode === "router" ? modelId === undefined : isModelId(modelId), INVALID_INPUT);
  need(textLanguage === undefined || isTextLanguage(textLanguage), INVALID_INPUT);
  need(
    targetLanguage === undefined || (operation === "translate" && isLanguageCode(targetLanguage)),
    INVALID_INPUT,
  );
  if (typeof modelId === "string") request.modelId = modelId;
  if (isTextLanguage(textLanguage)) request.textLanguage = textLanguage;
  if (isLanguageCode(targetLanguage)) request.targetLanguage = targetLanguage;
  if (operation !== "support") {
    need(support === undefined, INVALID_INPUT);
    return request;
  }
  need(isPlainObject(support), INVALID_INPUT);
  const kind = supportKind(support.kind);
  const { sourceText } = support;
  need(
    kind !== undefined &&
      typeof sourceText === "string" &&
      sourceText.length <= SUPPORT_SOURCE_MAX_CHARS &&
      text.length + instruction.length + sourceText.length <= AI_TOTAL_INPUT_MAX_CHARS,
    INVALID_INPUT,
  );
  need(!kind.requiresSource || hasSupportSourceExcerpt(sourceText), INVALID_INPUT);
  request.support = { kind: kind.id, sourceText };
  return request;
}

// Answer checks -------------------------------------------------------------------------

function connectionSummary(value: unknown): ConnectionSummary {
  need(isPlainObject(value));
  const { id, name, hasKey } = value;
  need(isLabel(name, 80) && typeof hasKey === "boolean" && isProviderId(value.provider));
  need(isConnectionId(id));
  return { id, name, provider: value.provider, baseUrl: baseUrl(value.baseUrl), hasKey };
}

function accountSummary(value: unknown): AccountSummary {
  need(isPlainObject(value));
  const { email, expiresAt } = value;
  need(isAccountEmail(email));
  need(isSafeIntegerIn(expiresAt, 1, Number.MAX_SAFE_INTEGER));
  return { email, expiresAt };
}

/** The public settings view, checked and rebuilt. */
export function publicSettings(value: unknown): SettingsView {
  return within(INVALID, () => {
    need(isPlainObject(value) && value.version === 1);
    const { profile, connections, account } = value;
    need(isPlainObject(profile) && isLabel(profile.displayName, 80, true));
    const hasAccount = account !== undefined;
    need(Array.isArray(connections) && connections.length <= (hasAccount ? 21 : 20));
    const summaries = connections.map(connectionSummary);
    need(new Set(summaries.map((entry) => entry.id)).size === summaries.length);
    const managed = summaries.find((entry) => entry.id === CORVELLAN_ACCOUNT_CONNECTION);
    if (managed !== undefined) {
      need(
        hasAccount &&
          managed.provider === "gateway" &&
          managed.baseUrl === PROVIDERS[0]!.baseUrl &&
          managed.hasKey,
      );
    }
    const view: SettingsView = {
      version: 1,
      profile: { displayName: profile.displayName },
      connections: summaries,
    };
    if (hasAccount) view.account = accountSummary(account);
    return view;
  });
}

/** A settings view after a sign-in: it must hold the account and its managed connection. */
export function connectedSettings(value: unknown): SettingsView {
  const view = publicSettings(value);
  need(
    view.account !== undefined &&
      view.connections.some((entry) => entry.id === CORVELLAN_ACCOUNT_CONNECTION),
  );
  return view;
}

/** The code of a web sign-in with its lifetime and poll interval. */
export function signInPrompt(value: unknown): SignInPrompt {
  need(isPlainObject(value));
  const { code, expiresIn, intervalSeconds } = value;
  need(typeof code === "string" && SIGN_IN_CODE.test(code));
  need(isSafeIntegerIn(expiresIn, 30, 600) && isSafeIntegerIn(intervalSeconds, 5, 30));
  return { code, expiresIn, intervalSeconds };
}

/** Where a web sign-in stands; a connected one brings the new settings view. */
export function signInStatus(value: unknown): SignInStatus {
  need(isPlainObject(value));
  const { status } = value;
  if (status === "pending" || status === "expired") return { status };
  need(status === "connected");
  return { status, settings: connectedSettings(value.settings) };
}

function catalogModel(value: unknown): CatalogModel {
  need(isPlainObject(value));
  const { id, name, available, description } = value;
  need(isModelId(id) && isLabel(name, 300) && typeof available === "boolean");
  need(description === undefined || isLabel(description, 300, true));
  const model: CatalogModel = { id, name, available };
  if (typeof description === "string") model.description = description;
  return model;
}

function catalogMode(value: unknown): CatalogMode {
  need(isPlainObject(value));
  const { id, name, description } = value;
  need(isMode(id) && isLabel(name, 300) && isLabel(description, 600, true));
  return { id, name, description };
}

function localRuntime(value: unknown): LocalRuntime {
  need(isPlainObject(value) && value.kind === "ollama");
  const { version, generationTimeoutMs, loadedModels } = value;
  need(typeof version === "string" && RUNTIME_VERSION.test(version));
  need(isSafeIntegerIn(generationTimeoutMs, 1, MAX_RUNTIME_TIMEOUT_MS));
  need(Array.isArray(loadedModels) && loadedModels.length <= MAX_MODELS);
  const loaded = loadedModels.map((entry: unknown) => {
    need(isPlainObject(entry));
    const { id, contextLength } = entry;
    need(isModelId(id) && isSafeIntegerIn(contextLength, 1, MAX_CONTEXT_LENGTH));
    return { id, contextLength };
  });
  need(unique(loaded.map((entry) => entry.id)));
  return { kind: "ollama", version, generationTimeoutMs, loadedModels: loaded };
}

function unique(ids: readonly string[]): boolean {
  return new Set(ids).size === ids.length;
}

/** One connection's model catalogue; it must be the catalogue of `expected`. */
export function modelCatalog(value: unknown, expected: string): ModelCatalog {
  need(isPlainObject(value) && value.connectionId === expected);
  const { models, modes, localRuntime: runtime } = value;
  need(Array.isArray(models) && models.length <= MAX_MODELS);
  need(Array.isArray(modes) && modes.length >= 1 && modes.length <= 3);
  const ids = new Set<string>();
  const catalog: ModelCatalog = {
    connectionId: expected,
    // Ids are collected as the models are rebuilt: one pass over up to 10,000 entries.
    models: models.map((entry: unknown) => {
      const model = catalogModel(entry);
      need(!ids.has(model.id));
      ids.add(model.id);
      return model;
    }),
    modes: modes.map(catalogMode),
  };
  need(unique(catalog.modes.map((mode) => mode.id)));
  if (runtime !== undefined) catalog.localRuntime = localRuntime(runtime);
  return catalog;
}

function amount(value: unknown, least: number): number | undefined {
  need(value === undefined || isSafeIntegerIn(value, least, MAX_AMOUNT));
  return value as number | undefined;
}

/** The gateway's billing record of the request with this id. */
export function billing(value: unknown, forRequest: string): BillingReceipt {
  need(isPlainObject(value));
  const { operationId, status } = value;
  need(typeof operationId === "string" && UUID_TEXT.test(operationId));
  need(BILLING_STATUSES.includes(status as BillingStatus));
  if (UUID_TEXT.test(forRequest)) {
    need(operationId.toLowerCase() === forRequest.toLowerCase());
  }
  const reservedAttach = amount(value.reservedAttach, 1);
  const chargedAttach = amount(value.chargedAttach, 0);
  const outputTokenLimit = amount(value.outputTokenLimit, 1);
  if (FINAL_BILLING.includes(status as BillingStatus)) {
    need(chargedAttach !== undefined);
    need(reservedAttach === undefined || chargedAttach <= reservedAttach);
    need(status === "settled" || chargedAttach === 0);
  } else {
    need(chargedAttach === undefined);
  }
  const receipt: BillingReceipt = { operationId, status: status as BillingStatus };
  if (reservedAttach !== undefined) receipt.reservedAttach = reservedAttach;
  if (chargedAttach !== undefined) receipt.chargedAttach = chargedAttach;
  if (outputTokenLimit !== undefined) receipt.outputTokenLimit = outputTokenLimit;
  return receipt;
}

/** The answer of `generate` to this (checked) request. */
export function generationResult(value: unknown, request: GenerationRequest): GenerationResult {
  need(isPlainObject(value));
  need(
    value.requestId === request.requestId &&
      value.connectionId === request.connectionId &&
      value.mode === request.mode,
  );
  const { text, model, modelAlias, createdAt } = value;
  need(typeof text === "string" && !isBlank(text) && text.length <= AI_ANSWER_MAX_CHARS);
  need(isModelId(model) && (request.mode !== "connector" || model === request.modelId));
  need(modelAlias === undefined || isLabel(modelAlias, 160));
  need(isLabel(createdAt, 64) && isDateText(createdAt));
  const result: GenerationResult = {
    requestId: request.requestId,
    connectionId: request.connectionId,
    mode: request.mode,
    text,
    model,
    createdAt,
  };
  if (typeof modelAlias === "string") result.modelAlias = modelAlias;
  if (value.billing !== undefined) result.billing = billing(value.billing, request.requestId);
  return result;
}

/** The answer of a cancel: nothing. */
export function canceled(value: unknown): void {
  need(value === null || value === undefined);
}
