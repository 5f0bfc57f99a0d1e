// The four short offline guides of the help panel, also ranked by the reference panel's help
// source. Built once: the undo label follows the platform the page runs on.

import { shortcutLabel } from "../app/shortcuts";

/** One offline guide: a question and its answer. */
export interface HelpGuide {
  readonly question: string;
  readonly answer: string;
}

/** Ollama's local API on its default port. */
const OLLAMA_ADDRESS = "http://127.0.0.1:11434/v1";

/** The offline guides, in the order the panels list them. */
export const HELP_GUIDES: readonly HelpGuide[] = Object.freeze([
  {
    question: "Metin dili ve sözcük çevirisi nasıl seçilir?",
    answer:
      "Üst araç çubuğundaki Metin dili belgeyle saklanır. AI yazım, anlatım ve destek işlemlerinde bu dili kullanır; Otomatik seçeneğinde model kaynak metnin dilini korur. Arayüz şu an Türkçedir. Bir sözcük veya kısa kavram seçip ataç menüsünü aç; Yabancı dilde karşılık bölümünden kaynak ve hedef dili seçip Çevir’e bas. Metin → Ortam ve Ortam → Metin kısayolları belge diliyle Türkçe arasında yön seçer. Kaynak ve hedefi seçimlik dillerden de değiştirebilirsin. Çeviri AI alanındaki seçili bağlantı, Kipset ve modelle yapılır ve hesabının kullanım ücreti geçerlidir. Sonuç metne kendiliğinden eklenmez; kullanılan modelle birlikte menüde görünür.",
  },
  {
    question: "Kipset nasıl seçilir?",
    answer:
      "AI → Bağlantı alanında kişisel Corvellan bağlantını seç. Model listesi yüklenince Kipset kutusu görünür. Router uygun modeli otomatik seçer; Connector ile modeli sen belirlersin. Diğer sağlayıcılarda ve yerel Ollama’da doğrudan model seçimi kullanılır.",
  },
  {
    question: "Yerel model nasıl bağlanır?",
    answer:
      "Profil ve ayarlar → Bağlantı ekle → Diğer (OpenAI uyumlu). Ollama bu bilgisayarda çalışıyorsa adres " +
      OLLAMA_ADDRESS +
      ", yer tutucu anahtar ollama. Bağlantıyı kaydet ve AI alanından seç. Model önce Ollama’ya yüklenmiş olmalı. Uzun metinlerde metnin daha kısa bir bölümünü seçebilirsin.",
  },
  {
    question: "AI katkıları nasıl izlenir?",
    answer:
      "Yazımı düzelt seçili sözcükleri veya belgenin gövdesini yerinde düzeltir; diğer AI işlemleri imlece ekler. Yeni model katkıları varsayılan olarak canlı renklerle gösterilir; kelimeyi düzeltince o bölüm siyaha döner. Eklenen katkıların üzerine gelerek Yenile / Geri al seçeneklerini açabilirsin. Yerinde yazım düzeltmesi araç çubuğundaki Geri al veya " +
      shortcutLabel("Z") +
      " ile tek işlem olarak geri alınır. Sol üstteki çizgilerden model renklerini, dipnotları ve çıktı görünümünü seçebilirsin. Kaynakça, katkının üzerine gelince açılan menüde model ve işlem bilgilerini gösterir. Metnin altındaki kısa lejantta ayrıca Tellora ortamı belirtilir. Alias kaydedilmemiş eski katkılarda gerçek model kimliği gösterilir. Yalnız sözcük karşılığına bakmak çevirmen kaydı oluşturmaz; metne uygulanan çeviri kaydedilir ve önceki katkı modeli korunur. Düzenlenebilir katkı izini korumak için .tlra olarak kaydet. Eski .tellora belgelerini de açabilirsin.",
  },
]);
