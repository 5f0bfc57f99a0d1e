// The page's shared AI vocabulary: providers, support kinds, input limits, the managed
// connection id and the records that cross the bridge, read by the AI and settings panels,
// the attribution model and the disclosure texts.

import type { LanguageCode, TextLanguage } from "./languages";
import { lettersOutsideWebAddresses } from "./web-addresses";

/** Id of the connection a signed-in maker account adds; never stored in the settings file. */
export const CORVELLAN_ACCOUNT_CONNECTION = "tellora-account";

/** Most units of a support source text. */
export const SUPPORT_SOURCE_MAX_CHARS = 16000;

/** Fewest letters and digits outside web addresses that make a usable source excerpt. */
export const SUPPORT_SOURCE_MIN_TEXT_CHARS = 40;

/** Most units of text, instruction and source text together. */
export const AI_TOTAL_INPUT_MAX_CHARS = 56000;

/** Most units of a model's answer that the bridge and the editor accept. */
export const AI_ANSWER_MAX_CHARS = 64_000;

/** A kind of supporting text the AI can write. */
export interface SupportKind {
  readonly id: SupportKindId;
  readonly name: string;
  readonly requiresSource: boolean;
}

/** Ids of the support kinds. */
export type SupportKindId = "news" | "article" | "history" | "anecdote" | "joke" | "social";

/** The support kinds, in the order the panel lists them. */
export const SUPPORT_KINDS: readonly SupportKind[] = Object.freeze([
  { id: "news", name: "Haber", requiresSource: true },
  { id: "article", name: "Makale", requiresSource: true },
  { id: "history", name: "Tarihsel olay", requiresSource: true },
  { id: "anecdote", name: "Fıkra", requiresSource: false },
  { id: "joke", name: "Espri", requiresSource: false },
  { id: "social", name: "Sosyal medya gönderisi", requiresSource: false },
] as const);

/** Ids of the AI providers. */
export type ProviderId = "gateway" | "openai" | "openrouter" | "anthropic" | "xai" | "custom";

/** An AI provider with its display name and default base address (empty for custom). */
export interface Provider {
  readonly id: ProviderId;
  readonly name: string;
  readonly baseUrl: string;
}

/**
 * The maker site's https origin, a build setting: a reserved name until a deployment sets
 * it. The native build carries the same value.
 */
export const MAKER_SITE_ORIGIN = "https://corvellan.example";

/** The AI providers, in the order the settings list them. */
export const PROVIDERS: readonly Provider[] = Object.freeze([
  { id: "gateway", name: "Corvellan Gateway", baseUrl: `${MAKER_SITE_ORIGIN}/v1` },
  { id: "openai", name: "OpenAI", baseUrl: "https://api.openai.com/v1" },
  { id: "openrouter", name: "OpenRouter", baseUrl: "https://openrouter.ai/api/v1" },
  { id: "anthropic", name: "Anthropic", baseUrl: "https://api.anthropic.com/v1" },
  { id: "xai", name: "xAI", baseUrl: "https://api.x.ai/v1" },
  { id: "custom", name: "Diğer (OpenAI uyumlu)", baseUrl: "" },
] as const);

/** The support kind with this id, or undefined. */
export function supportKind(id: unknown): SupportKind | undefined {
  return SUPPORT_KINDS.find((kind) => kind.id === id);
}

/** The provider with this id, or undefined. */
export function provider(id: unknown): Provider | undefined {
  return PROVIDERS.find((entry) => entry.id === id);
}

/** True when the source text has enough letters and digits outside web addresses. */
export function hasSupportSourceExcerpt(source: string): boolean {
  const enough = SUPPORT_SOURCE_MIN_TEXT_CHARS;
  return lettersOutsideWebAddresses(source, enough) >= enough;
}

/** The AI operations. */
export type Operation = "proofread" | "rewrite" | "summarize" | "translate" | "custom" | "support";

/** The modes of a request. */
export type Mode = "router" | "connector" | "direct";

/** One AI connection as the settings view shows it; its key never reaches the page. */
export interface ConnectionSummary {
  id: string;
  name: string;
  provider: ProviderId;
  baseUrl: string;
  hasKey: boolean;
}

/** The maker account of this device; `expiresAt` in Unix seconds. */
export interface AccountSummary {
  email: string;
  expiresAt: number;
}

/** The public settings view every settings and account command answers. */
export interface SettingsView {
  version: 1;
  profile: { displayName: string };
  connections: ConnectionSummary[];
  account?: AccountSummary;
}

/** A connection draft as sent to `save_connection`. */
export interface ConnectionDraft {
  id?: string;
  name: string;
  provider: ProviderId;
  baseUrl: string;
  apiKey?: string;
}

/** The code of a web sign-in, and how often to ask whether it was confirmed. */
export interface SignInPrompt {
  code: string;
  expiresIn: number;
  intervalSeconds: number;
}

/** Where a web sign-in stands. */
export type SignInStatus =
  { status: "pending" } | { status: "expired" } | { status: "connected"; settings: SettingsView };

/** One model of a catalogue. */
export interface CatalogModel {
  id: string;
  name: string;
  available: boolean;
  description?: string;
}

/** One mode of a catalogue. */
export interface CatalogMode {
  id: Mode;
  name: string;
  description: string;
}

/** A local model runtime found behind a connection. */
export interface LocalRuntime {
  kind: "ollama";
  version: string;
  generationTimeoutMs: number;
  loadedModels: { id: string; contextLength: number }[];
}

/** One connection's models and modes. */
export interface ModelCatalog {
  connectionId: string;
  models: CatalogModel[];
  modes: CatalogMode[];
  localRuntime?: LocalRuntime;
}

/** A request as `generate` takes it. */
export interface GenerationRequest {
  requestId: string;
  connectionId: string;
  mode: Mode;
  operation: Operation;
  instruction: string;
  text: string;
  modelId?: string;
  textLanguage?: TextLanguage;
  targetLanguage?: LanguageCode;
  support?: { kind: SupportKindId; sourceText: string };
}

/** The statuses of a gateway charge. */
export type BillingStatus =
  "reserved" | "executing" | "settled" | "released" | "pending" | "insufficient" | "unknown";

/** The gateway's record of what a request costs. */
export interface BillingReceipt {
  operationId: string;
  status: BillingStatus;
  reservedAttach?: number;
  chargedAttach?: number;
  outputTokenLimit?: number;
}

/** The answer of `generate`. */
export interface GenerationResult {
  requestId: string;
  connectionId: string;
  mode: Mode;
  text: string;
  model: string;
  createdAt: string;
  modelAlias?: string;
  billing?: BillingReceipt;
}
