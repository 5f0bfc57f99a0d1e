// The card's fixed texts: the errors that block saving, the photo refusals and the notes.

/** Every text the Instagram card shows. */
export const TEXTS = {
  noCanvas: "Bu ortamda görsel önizleme açılamadı.",
  empty: "Görsel için başlık veya metin yaz.",
  tooLong: "Metin karta sığmıyor. Başlığı veya görsel metnini kısalt.",
  photoTooBig: "Fotoğraf 12 MB sınırını aşıyor. Daha küçük bir kopya seç.",
  photoUnreadable: "Fotoğrafı okuyamadım. JPEG, PNG veya WebP biçiminde bir dosya seç.",
  photoPixels: "Fotoğraf en fazla 24 megapiksel olabilir. Daha küçük bir kopya seç.",
  photoSize: "Fotoğraf boyutu desteklenmiyor.",
  photoFailed: "Fotoğraf açılamadı. Başka bir dosya seç.",
  photoOpening: "Fotoğraf açılıyor…",
  shortened: "Görsele belgeden kısa bir bölüm alındı.",
  shortCredit: "Kaynak listesinin tamamı için Instagram açıklaması çıktısını kullan.",
  saved: "Instagram görseli kaydedildi.",
  saveFailed: "Görsel kaydedilemedi. Tekrar dene.",
} as const;
