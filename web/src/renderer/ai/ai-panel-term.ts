// A word translation the reference panel asks the AI panel for: its check and the request
// it becomes.

import type { GenerationRequest, Mode } from "../../model/ai-types";
import { REQUEST_IDENTIFIER } from "../../model/attribution-records";
import {
  isLanguageCode,
  isTextLanguage,
  type LanguageCode,
  type TextLanguage,
} from "../../model/languages";
import * as T from "./ai-panel-texts";

/** A word translation asked for by the reference panel. */
export interface TermRequest {
  requestId: string;
  text: string;
  sourceLanguage: string;
  targetLanguage: string;
}

/**
 * The term's text with its white space folded: at most 120 units and eight words, with a
 * valid request id and two different languages; else throws the fixed text.
 */
export function checkedTermText(term: TermRequest): string {
  const text = String(term.text ?? "")
    .trim()
    .replace(/\s+/g, " ");
  const valid =
    text !== "" &&
    text.length <= 120 &&
    text.split(" ").length <= 8 &&
    typeof term.requestId === "string" &&
    REQUEST_IDENTIFIER.test(term.requestId) &&
    isTextLanguage(term.sourceLanguage) &&
    isLanguageCode(term.targetLanguage);
  if (!valid) throw new Error(T.TERM_INVALID);
  if (term.sourceLanguage === term.targetLanguage) throw new Error(T.TERM_SAME_LANGUAGE);
  return text;
}

/** The translation request of a checked term on a connection, mode and (outside the router) model. */
export function termGenerationRequest(
  term: TermRequest,
  text: string,
  connectionId: string,
  mode: Mode,
  modelId: string,
): GenerationRequest {
  return {
    requestId: term.requestId,
    connectionId,
    mode,
    ...(mode === "router" ? {} : { modelId }),
    operation: "translate",
    text,
    textLanguage: term.sourceLanguage as TextLanguage,
    targetLanguage: term.targetLanguage as LanguageCode,
    instruction: "",
  };
}
