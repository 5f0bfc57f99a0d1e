// Export templates offered in the export menu; the layouts behind the docx presets belong to
// the DOCX export.

/** An export template: its id, file format, menu label and file-name suffix. */
export interface ExportPreset {
  readonly id: string;
  readonly format: "docx" | "txt";
  readonly label: string;
  readonly suffix: string;
}

/** The export templates, in menu order. */
export const EXPORT_PRESETS: readonly ExportPreset[] = Object.freeze([
  { id: "imrad", format: "docx", label: "IMRaD araştırma taslağı (.docx)", suffix: "IMRaD" },
  { id: "apa7", format: "docx", label: "APA 7 makale taslağı (.docx)", suffix: "APA7" },
  { id: "ieee", format: "docx", label: "IEEE çift sütunlu taslak (.docx)", suffix: "IEEE" },
  {
    id: "elsevier-ai",
    format: "docx",
    label: "Elsevier AI beyanlı taslak (.docx)",
    suffix: "AI-Beyan",
  },
  {
    id: "instagram",
    format: "txt",
    label: "Instagram gönderi açıklaması (.txt)",
    suffix: "Instagram",
  },
] as const);

/** The preset with this id, or undefined. */
export function getExportPreset(value: unknown): ExportPreset | undefined {
  return EXPORT_PRESETS.find((preset) => preset.id === value);
}

/** Undefined for no preset; else the preset, which must exist and have the given format. */
export function validateExportPreset(value: unknown, format: string): ExportPreset | undefined {
  if (value === undefined || value === null) return undefined;
  const preset = getExportPreset(value);
  if (preset === undefined || preset.format !== format) {
    throw new Error("Bu dosya biçimi için geçerli bir dışa aktarma şablonu seç.");
  }
  return preset;
}
