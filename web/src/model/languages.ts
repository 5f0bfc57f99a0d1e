// The languages a document's text may be written in, with the names shown in every
// language list.

/** A language the program knows, with its Turkish label and English name. */
export interface LanguageEntry {
  readonly code: LanguageCode;
  readonly label: string;
  readonly name: string;
}

/** The codes of the known languages. */
export type LanguageCode =
  "tr" | "en" | "nl" | "de" | "fr" | "es" | "it" | "pt" | "ar" | "ru" | "ja" | "ko" | "zh";

/** A document language: "auto" leaves the language to the model. */
export type TextLanguage = "auto" | LanguageCode;

/** The known languages, in the order every list shows them. */
export const LANGUAGES: readonly LanguageEntry[] = Object.freeze([
  { code: "tr", label: "Türkçe", name: "Turkish" },
  { code: "en", label: "İngilizce", name: "English" },
  { code: "nl", label: "Hollandaca", name: "Dutch" },
  { code: "de", label: "Almanca", name: "German" },
  { code: "fr", label: "Fransızca", name: "French" },
  { code: "es", label: "İspanyolca", name: "Spanish" },
  { code: "it", label: "İtalyanca", name: "Italian" },
  { code: "pt", label: "Portekizce", name: "Portuguese" },
  { code: "ar", label: "Arapça", name: "Arabic" },
  { code: "ru", label: "Rusça", name: "Russian" },
  { code: "ja", label: "Japonca", name: "Japanese" },
  { code: "ko", label: "Korece", name: "Korean" },
  { code: "zh", label: "Çince", name: "Chinese" },
] as const);

/** The language of the interface and of new documents. */
export const INTERFACE_LANGUAGE: LanguageCode = "tr";

/** True for the code of a known language. */
export function isLanguageCode(value: unknown): value is LanguageCode {
  return LANGUAGES.some((entry) => entry.code === value);
}

/** True for "auto" or a known language code. */
export function isTextLanguage(value: unknown): value is TextLanguage {
  return value === "auto" || isLanguageCode(value);
}

/** "Otomatik" for "auto", else the language's Turkish label. */
export function languageLabel(language: TextLanguage): string {
  if (language === "auto") return "Otomatik";
  return LANGUAGES.find((entry) => entry.code === language)?.label ?? language;
}
