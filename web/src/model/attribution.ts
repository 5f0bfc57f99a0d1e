// The AI attribution model: which parts of a document a model wrote (or the user declared as
// AI-made), kept as tokens whose offsets follow every edit. Positions and lengths are UTF-16
// code units of the document text (all inserts joined). This file holds the record and its
// limits; the attribution-* files beside it work on it, each function pure: it returns a new
// Attribution and never changes the one it is given.

import type { Operation, ProviderId, SupportKindId } from "./ai-types";
import type { LanguageCode, TextLanguage } from "./languages";

/** Prefix of the model of a credit the user declared. */
export const DECLARED_MODEL = "user declared:";
/** Most contributions in one attribution. */
export const MAX_CONTRIBUTIONS = 2000;
/** Most tokens in one attribution. */
export const MAX_TOKENS = 100000;
/** Most units of one contribution's text or one token's original. */
export const MAX_CHUNK = 64004;
/** Most UTF-8 bytes of an attribution's compact JSON. */
export const MAX_BYTES = 8_000_000;
/** Most credits in a contribution's source or translation lineage. */
export const MAX_MODEL_CREDITS = 128;

/** How attributed text is shown and exported. */
export type Presentation = "gray" | "color" | "footnote";
/** The modes a stored request may name. */
export type StoredMode = "router" | "connector" | "tarn" | "lcm" | "direct";

/** The request that produced a recorded contribution. */
export interface StoredRequest {
  requestId: string;
  connectionId: string;
  mode: StoredMode;
  operation: Operation;
  instruction: string;
  text: string;
  modelId?: string;
  support?: { kind: SupportKindId; sourceText: string };
  textLanguage?: TextLanguage;
  targetLanguage?: LanguageCode;
}

/** A model credited for text, with its display alias. */
export interface ModelCredit {
  model: string;
  alias?: string;
}

/** An AI insertion or, with kind "correction", a proofreading correction. */
export interface RecordedContribution {
  id: string;
  model: string;
  provider: ProviderId;
  createdAt: string;
  text: string;
  request: StoredRequest;
  kind?: "correction";
  modelAlias?: string;
  sourceModels?: ModelCredit[];
  translationModels?: ModelCredit[];
}

/** Text the user declared as AI-made. */
export interface DeclaredContribution {
  id: string;
  kind: "declared";
  model: string;
  createdAt: string;
  text: string;
  modelAlias?: string;
}

/** One insertion, correction or declaration. */
export type Contribution = RecordedContribution | DeclaredContribution;

/** One unit of contributed text and where it stands now. */
export interface AttributionToken {
  id: string;
  contributionId: string;
  original: string;
  start: number;
  end: number;
}

/** The record of a document's AI-written text. */
export interface Attribution {
  version: 1;
  contributions: Contribution[];
  tokens: AttributionToken[];
  presentation: Presentation;
  disclosure: boolean;
  modelColors?: Record<string, string>;
}

/** A visible attributed span. */
export interface AttributedRange {
  start: number;
  end: number;
  contributionId: string;
}

/** The span oldStart..oldEnd of the old text became text at newStart..newEnd. */
export interface TextEdit {
  oldStart: number;
  oldEnd: number;
  newStart: number;
  newEnd: number;
  text: string;
}

/** The credited models and translators of some text. */
export interface SourceSummary {
  models: ModelCredit[];
  translators: ModelCredit[];
}

/** The role a credit plays in a disclosure. */
export type CreditRole = "models" | "translators";

/** A span of text. */
export interface TextSpan {
  start: number;
  end: number;
}

/** One operation of an editor change. */
export interface ChangeOp {
  retain?: number | Record<string, unknown>;
  insert?: string | Record<string, unknown>;
  delete?: number;
  attributes?: Record<string, unknown>;
}

/** An editor change: a delta with ops, or the list of its operations. */
export type EditorChange = { readonly ops: readonly ChangeOp[] } | readonly ChangeOp[];

/** An empty attribution: version 1, nothing recorded, colour presentation. */
export function emptyAttribution(): Attribution {
  return { version: 1, contributions: [], tokens: [], presentation: "color", disclosure: true };
}
