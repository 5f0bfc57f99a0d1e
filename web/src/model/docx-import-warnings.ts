// The warnings a DOCX import gives for what it dropped or approximated.

/** The warnings of an import, by key, in no particular order. */
export const DOCX_IMPORT_WARNINGS = Object.freeze({
  font: "Bazı yazı tipleri veya boyutları Tellora’nın temel seçeneklerine yaklaşık eşlendi.",
  paragraph:
    "Bazı paragraf aralıkları, kenarlıklar veya girintiler temel görünüme yaklaşık eşlendi.",
  styles: "Bazı kalıtsal veya özel Word stilleri temel biçimlere yaklaşık eşlendi.",
  images: "Görseller ve çizimler aktarılmadı; özgün DOCX dosyası korunur.",
  tables: "Tabloların metni paragraf olarak alındı; tablo düzeni korunmadı.",
  layout: "Sayfa düzeni, üst/alt bilgiler veya bölüm ayarlarının bazıları bu aktarımda korunmadı.",
  annotations:
    "Yorumlar, dipnotlar veya değişiklik izleme bilgileri korunmadı; görünür güncel metin alındı.",
  objects: "Gömülü nesneler, metin kutuları veya ek HTML içeriği aktarılmadı.",
  links: "Desteklenmeyen veya güvenli olmayan bağlantılar kaldırıldı; görünen metin korundu.",
  lists: "Bazı liste işaretleri veya numaralandırma biçimleri temel listeye yaklaşık eşlendi.",
  fields: "Dinamik alanlar ve içerik denetimleri düzenlenebilir düz metne indirildi.",
  hidden: "Word’de gizli işaretlenmiş metin aktarılmadı; özgün DOCX dosyası korunur.",
  symbols: "Simge yazı tiplerindeki bazı karakterler korundu; görünümleri farklı olabilir.",
} as const);

/** The key of one import warning. */
export type DocxWarningKey = keyof typeof DOCX_IMPORT_WARNINGS;
