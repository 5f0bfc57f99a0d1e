// The checks and fixed failure texts of the bridge frame and of its documents and outputs
// families: what crosses to and from the native side for the workspace, opened and saved
// files, printing and the close handshake. Every check answers a fresh value built from
// known keys only, or throws an error carrying the caller's failure text; none repairs a
// value. Pure: the output renderers may import the texts without reaching the bridge.

import { MAX_FILE_BYTES } from "../../model/document-codec";
import type { ExportPreset } from "../../model/export-presets";
import { isPlainObject, LABEL_CONTROL, utf8ByteLength } from "../../model/text-rules";

/** The workspace file could not be read; stores stay refused afterwards. */
export const READ_ERROR = "Yerel kayıt okunamadı. Mevcut dosyalar korundu; yeni kayıt yapılmadı.";
/** A document or workspace could not be written. */
export const WRITE_ERROR = "Belge kaydedilemedi. Önceki kayıt korundu.";
/** A chosen file could not be opened. */
export const FILE_ERROR = "Dosya açılamadı. Asıl dosya değiştirilmedi.";
/** A chosen text file is not UTF-8: the native side's refusal, shown as it is. */
export const NOT_UTF8_ERROR = "Dosyanın UTF-8 metni okunamadı; asıl dosya korundu.";
/** A chosen DOCX file could not be opened. */
export const DOCX_OPEN_ERROR =
  "DOCX açılamadı. Dosyanın geçerli ve 8 MB sınırı içinde olduğunu kontrol et. Asıl dosya değiştirilmedi.";
/** A chosen PDF file could not be opened. */
export const PDF_OPEN_ERROR = "PDF açılamadı. Asıl dosya değiştirilmedi.";
/** An output or feature this build does not offer. */
export const NOT_AVAILABLE = "Bu özellik Vantor önizlemesinde henüz kullanılamıyor.";
/** Any call after the bridge was disposed. */
export const CLOSED_ERROR = "Belge penceresi kapandı.";
/** The bridge could not subscribe to the native events. */
export const SETUP_ERROR = "Belge penceresi hazırlanamadı.";
/** A DOCX export or rich copy asked for while the window closes. */
export const CLOSING_ERROR = "Belge penceresi kapanıyor.";
/** A second binary operation while one runs. */
export const BUSY_ERROR = "Önceki dosya işlemi henüz tamamlanmadı.";
/** A save request whose save-as flag is not a boolean. */
export const INVALID_SAVE = "Geçersiz kayıt isteği.";
/** A print that failed. */
export const PRINT_ERROR = "Yazdırma tamamlanamadı.";
/** A PDF output that failed. */
export const PDF_SAVE_ERROR = "PDF hazırlanamadı veya kaydedilemedi.";
/** An Instagram image save that failed. */
export const INSTAGRAM_ERROR = "Instagram görseli kaydedilemedi.";
/** A rich clipboard copy that failed. */
export const COPY_ERROR = "Biçimli metin panoya kopyalanamadı.";

/** The native menu ids passed on to the page ("edit-undo" and "edit-redo" travel apart). */
export const MENU_ACTIONS = Object.freeze([
  "new",
  "open",
  "save",
  "save-as",
  "export-text",
  "export-pdf",
  "print",
  "find",
  "updates",
] as const);

/** One of the menu ids passed on to the page. */
export type MenuAction = (typeof MENU_ACTIONS)[number];

/** The answer of every command that ends in a save dialog. */
export interface SaveOutcome {
  canceled: boolean;
  path?: string;
}

/** Most UTF-16 units of a saved path. */
export const MAX_PATH_UNITS = 4096;
/** Most UTF-8 bytes of a workspace text and of printable HTML. */
export const MAX_LARGE_TEXT_BYTES = 32_000_000;
/** Most UTF-8 bytes of the JSON arguments of a DOCX save. */
export const MAX_DOCX_ARGUMENT_BYTES = 32_002_048;
/** Most code points of a suggested file name. */
export const MAX_SUGGESTED_NAME = 100;

const MAX_WARNINGS = 32;
const MAX_WARNING_UNITS = 1000;
const MAX_OPENED_NAME_UNITS = 255;
const ZIP_SIGNATURE = [0x50, 0x4b, 0x03, 0x04] as const;
const MIN_DOCX_BYTES = 22;
const SELECTION_TOKEN = /^[A-Za-z0-9_-]{1,128}$/;
const TEXT_FILE_EXTENSIONS = ["txt", "md", "markdown", "json"];
const UNSAFE_NAME_CHARACTER = /[\\/:*?"<>|\u0000-\u001f]/g;

/** Throws an error carrying `message` unless `condition` holds. */
export function need(condition: boolean, message: string): asserts condition {
  if (!condition) throw new Error(message);
}

/** A save outcome rebuilt with `canceled` and, when there is one, `path`; else `WRITE_ERROR`. */
export function savedFile(value: unknown): SaveOutcome {
  need(isPlainObject(value) && typeof value.canceled === "boolean", WRITE_ERROR);
  const { path } = value;
  need(
    path === undefined || (typeof path === "string" && path.length <= MAX_PATH_UNITS),
    WRITE_ERROR,
  );
  return path === undefined ? { canceled: value.canceled } : { canceled: value.canceled, path };
}

/** A converter's warnings, copied; anything else fails with `failure`. */
export function documentWarnings(value: unknown, failure: string): string[] {
  need(Array.isArray(value) && value.length <= MAX_WARNINGS, failure);
  return value.map((warning: unknown) => {
    need(
      typeof warning === "string" &&
        warning.length <= MAX_WARNING_UNITS &&
        !LABEL_CONTROL.test(warning),
      failure,
    );
    return warning;
  });
}

/** True when the bytes begin with the ZIP local-header signature and can hold a package. */
export function isDocxPackage(bytes: ArrayLike<number>): boolean {
  return (
    bytes.length >= MIN_DOCX_BYTES &&
    bytes.length <= MAX_FILE_BYTES &&
    ZIP_SIGNATURE.every((byte, index) => bytes[index] === byte)
  );
}

/** The bytes of an opened PDF or DOCX file as a byte array; else the kind's failure text. */
export function selectedBinaryBytes(value: unknown, kind: "pdf" | "docx"): Uint8Array {
  const failure = kind === "pdf" ? PDF_OPEN_ERROR : DOCX_OPEN_ERROR;
  need(Array.isArray(value) && value.length > 0 && value.length <= MAX_FILE_BYTES, failure);
  const bytes = new Uint8Array(value.length);
  for (let index = 0; index < value.length; index++) {
    const byte: unknown = value[index];
    // One test for "an integer from 0 to 255": this loop runs once per opened file, mostly
    // before the engine has compiled it, over up to 8,000,000 entries.
    if (typeof byte !== "number" || (byte & 255) !== byte) throw new Error(failure);
    bytes[index] = byte;
  }
  need(kind === "pdf" || isDocxPackage(bytes), failure);
  return bytes;
}

/** The text of an opened file when it fits the file limit in UTF-8; else `FILE_ERROR`. */
export function boundedText(value: unknown): string {
  need(typeof value === "string" && utf8ByteLength(value) <= MAX_FILE_BYTES, FILE_ERROR);
  return value;
}

/**
 * True for a file name the open dialog may hand over: 1 to 255 units, no folder. A control
 * character is a name's own (the title shows it as U+FFFD), not a reason to refuse the file.
 */
export function isOpenedFileName(value: unknown): value is string {
  return (
    typeof value === "string" &&
    value.length >= 1 &&
    value.length <= MAX_OPENED_NAME_UNITS &&
    !/[\\/]/.test(value)
  );
}

/** What an opened file is read as, told by the end of its name. */
export function openedFileKind(name: string): "pdf" | "docx" | "text" {
  if (/\.pdf$/i.test(name)) return "pdf";
  if (/\.docx$/i.test(name)) return "docx";
  return "text";
}

/** True when the name's last extension is one of the plain-text or JSON extensions. */
export function isTextFileName(name: string): boolean {
  const dot = name.lastIndexOf(".");
  return dot >= 0 && TEXT_FILE_EXTENSIONS.includes(name.slice(dot + 1).toLowerCase());
}

/** True for a one-time selection token of an opened own document file. */
export function isSelectionToken(value: unknown): value is string {
  return typeof value === "string" && SELECTION_TOKEN.test(value);
}

/**
 * The file name offered in a save dialog: the title (or "İsimsiz belge"), characters that
 * file systems or their users refuse replaced by "-", cut so that the preset's suffix still
 * fits within 100 code points. The native side adds the extension.
 */
export function suggestedFileName(title: string, preset?: ExportPreset): string {
  const stem = (title === "" ? "İsimsiz belge" : title).replace(UNSAFE_NAME_CHARACTER, "-");
  const suffix = preset === undefined ? "" : ` - ${preset.suffix}`;
  return (
    Array.from(stem)
      .slice(0, MAX_SUGGESTED_NAME - suffix.length)
      .join("") + suffix
  );
}

/** True for a close epoch the native side may send: a safe integer of at least 1. */
export function isCloseEpoch(value: unknown): value is number {
  return typeof value === "number" && Number.isSafeInteger(value) && value >= 1;
}

/** The name rule of an imported DOCX: at most 255 units, no path or control characters, ".docx". */
export function isDocxFileName(value: unknown): value is string {
  return (
    typeof value === "string" &&
    value.length <= 255 &&
    !/[\\/\u0000-\u001f\u007f]/.test(value) &&
    /\.docx$/i.test(value)
  );
}
