// The AI panel's fixed texts and the sentences it puts together from a request, a catalogue
// or a billing record. Pure: no DOM.

import type { BillingReceipt, LocalRuntime, ModelCatalog } from "../../model/ai-types";
import { provider } from "../../model/ai-types";
import type { StoredMode } from "../../model/attribution";
import { turkishCount } from "../../model/turkish-count";

export const MAX_SCOPE = 40000;
export const INSTRUCTION_LIMIT = 4000;

export const CATALOG_LOADING = "Katalog yükleniyor…";
export const CATALOG_NOT_LOADED = "Model listesi henüz yüklenmedi.";
export const CATALOG_MISMATCH =
  "Model kataloğu seçili bağlantıyla eşleşmedi. Bağlantıyı yeniden seçip deneyebilirsin.";
export const NO_MODELS =
  "Bu bağlantı henüz bir model bildirmedi. API adresini ve hesabını kontrol edebilirsin.";
export const ROUTER_NOTE =
  "Router, erişebildiği modellerden otomatik seçer. Gateway’de geçerli bir sağlayıcı anahtarı gerekir. Yanıtta kullanılan modeli görebilirsin.";
export const SHARING_HELP =
  "Bağlam metni, yönergen ve kaynağın seçili API’ye gönderilir; hesabının kullanım ücreti geçerlidir.";
export const SOURCE_HELP =
  "Bağlantılar açılmaz; ilgili bölümü de ekle. Haber, makale ve tarihsel olay için bağlantılar dışında en az 40 harf veya rakam gerekir. Kaynak bağımsız doğrulanmaz. Kaynak en fazla 16.000; metin, kaynak ve yönerge toplamı 56.000 karakter.";
export const SOURCE_REQUIREMENT = "En az 40 harf veya rakamlık kaynak alıntısı gerekli.";
export const NEWS_CONNECTION_NEEDED = "Gazetto uyarlaması için Corvellan Gateway bağlantısını seç.";
export const SELECT_FIRST = "Yönerge olarak kullanacağın metni önce belgede seç.";
export const INSTRUCTION_TOO_LONG =
  "Yönerge en fazla 4.000 karakter olabilir. Daha kısa bir bölüm seç.";
export const SELECTION_TAKEN = "Seçim yönergeye alındı. Göndermeden önce düzenleyebilirsin.";
export const NEWS_READY =
  "Haber kaynağı hazır. İmlece ekle seçildiğinde mevcut Gateway tarifesi uygulanır.";
export const ANSWER_MISMATCH = "API yanıtı bu istekle eşleşmediği için uygulanmadı.";
export const DOCUMENT_CHANGED =
  "Belge veya katkı bu istek sırasında değişti. Yanıt uygulanmadı; güncel metinle yeniden deneyebilirsin.";
export const PROOFREAD_DONE = "Yazım kontrolü tamamlandı.";
export const INSERTED = "AI metni imleç konumuna eklendi.";
export const UNCHANGED = "Model bu bölümde yazım değişikliği önermedi. Metin değiştirilmedi.";
export const RENEWED = "AI katkısı yenilendi.";
export const SOURCES_UNVERIFIED = " Kaynaklar bağımsız doğrulanmadı.";
export const CONNECTOR_NOTE = " Connector’da farklı model yanıtı uygulanmaz.";
export const CONNECTION_GONE =
  "Bu katkının API bağlantısı artık kullanılamıyor. Profil ayarlarında bağlantıyı kontrol et.";
export const CANCELED = "İstek iptal edildi. API’ye ulaşmış kullanım ücretlendirilebilir.";
export const TERM_INVALID = "Çeviri için kısa bir sözcük veya kavram ve geçerli diller seç.";
export const TERM_SAME_LANGUAGE = "Kaynak ve hedef dil farklı olmalı.";
export const TERM_CLOSING = "Tellora kapanıyor.";
export const TERM_BUSY = "Önce devam eden AI isteğini tamamla veya iptal et.";
export const TERM_NO_CONNECTION =
  "Çeviri için Profil’den bir AI bağlantısı ekle ve AI alanından seç.";
export const TERM_PREPARING = "Sözcük çevirisi hazırlanıyor…";
export const TERM_CANCELED_OR_CHANGED = "Çeviri isteği iptal edildi veya bağlantı değişti.";
export const TERM_NO_CATALOG =
  "Çeviri için model kataloğu yüklenemedi. AI alanından bağlantıyı ve model listesini kontrol et.";
export const TERM_NO_MODEL =
  "Seçili bağlantıda uygun Kipset ve model yok. AI alanından modelini kontrol et.";
export const TERM_CANCELED = "Çeviri isteği iptal edildi.";
export const TERM_MISMATCH = "API yanıtı bu çeviri isteğiyle eşleşmedi.";

/** The operations, in the order of the list. */
export const OPERATION_LABELS = Object.freeze([
  ["proofread", "Yazımı düzelt"],
  ["rewrite", "Yeniden yaz"],
  ["summarize", "Özetle"],
  ["translate", "Çevir"],
  ["support", "Destekle"],
  ["custom", "Kendi yönergem"],
] as const);

const MODE_NAMES: Record<StoredMode, string> = {
  router: "Router",
  connector: "Connector",
  direct: "Doğrudan",
  tarn: "Tarn",
  lcm: "LCM",
};

/** A length with Turkish digit grouping and " karakter". */
export function characterCount(length: number): string {
  return `${turkishCount(length)} karakter`;
}

/** The scope label of a text over the one-request limit. */
export function scopeTooLong(length: number): string {
  return (
    `Bu kapsam ${turkishCount(length)} karakter. Tellora tek istekte en fazla 40.000 karakter ` +
    "gönderir; bu, modelin token kapasitesi değildir. Editörden daha kısa bir bölüm seç. " +
    "Belgenin tamamı korunur."
  );
}

/** Label and tip of the scope line, by what the snapshot covers. */
export const SCOPE_TEXTS = Object.freeze({
  none: ["Kapsam seç", "İmleci metnin ekleneceği yere getir."],
  blank: [
    "Bağlam boş",
    "Belge boş. “Kendi yönergem” ile imleç konumunda yeni bir metin başlatabilirsin.",
  ],
  selection: [
    "Seçili bölüm",
    "Seçtiğin bölüm API’ye gönderilir. Yazımı düzelt kısmi kelime seçimini tam kelimeye genişletir ve yerinde düzeltir; diğer işlemler yanıtı imleç konumuna ekler. Gönderilecek metni aşağıdan kontrol edebilirsin.",
  ],
  context: [
    "İmleç çevresi",
    "Destekle, imlecin öncesindeki ve sonrasındaki cümleleri bağlam olarak kullanır.",
  ],
  chosen: [
    "Belgenin tamamı",
    "Tercihine göre bu belgenin tamamı bağlam olarak kullanılacak. Başlık ve diğer belgeler gönderilmez.",
  ],
  document: [
    "Belgenin tamamı",
    "Seçili bölüm olmadığı için bu belgenin tamamı bağlam olarak kullanılacak. Daha kısa bir bölüm için editörde metni seç. Başlık ve diğer belgeler gönderilmez.",
  ],
} as const);

/** The catalogue status line. */
export function catalogStatus(loading: boolean, catalog: ModelCatalog | null): string {
  if (loading) return CATALOG_LOADING;
  if (catalog === null) return CATALOG_NOT_LOADED;
  // A plain number: the count is read out, not formatted.
  let available = 0;
  for (const model of catalog.models) if (model.available) available++;
  return `Katalogda ${available} uygun model`;
}

/** The note of a local runtime, for the chosen model. */
export function localRuntimeNote(runtime: LocalRuntime, modelId: string): string {
  const minutes = Math.round(runtime.generationTimeoutMs / 60000);
  const loaded = runtime.loadedModels.find((entry) => entry.id === modelId);
  return (
    `Ollama ${runtime.version} · bu bilgisayarda çalışır. Editör işlemlerinde destekleyen ` +
    `modellerin düşünmesi kapatılır; üretim için en fazla ${minutes} dakika beklenir.` +
    (loaded === undefined
      ? " İlk model yüklemesi zaman alabilir; uzun belgede kısa bir bölüm seç."
      : ` Seçili model şu anda ${turkishCount(loaded.contextLength)} token bağlamla yüklü. ` +
        "Token ve karakter farklı ölçülerdir; uzun belgede kısa bir bölüm seç.")
  );
}

/** "Provider / Mode." with the chosen model, for the feedback of a request. */
export function contextLine(
  providerId: string | undefined,
  mode: string,
  modelId: string | undefined,
  catalog: ModelCatalog | null,
): string {
  const providerName = provider(providerId)?.name ?? "Seçili API";
  const modeName =
    catalog?.modes.find((entry) => entry.id === mode)?.name ??
    MODE_NAMES[mode as StoredMode] ??
    mode;
  let line = `${providerName} / ${modeName}.`;
  if (modelId !== undefined) {
    const name = catalog?.models.find((model) => model.id === modelId)?.name;
    const shown = name !== undefined && name !== modelId ? `${name} (${modelId})` : modelId;
    line += ` Seçilen model: ${shown}.`;
  }
  return line;
}

/** What the panel says while it waits for an answer. */
export function waitingText(providerId: string | undefined, mode: string, local: boolean): string {
  if (local) {
    return "Ollama bu bilgisayarda yanıt hazırlıyor. İlk model yüklemesi zaman alabilir; istersen iptal edebilirsin.";
  }
  if (providerId === "gateway") {
    const routed = mode === "router" ? "Router" : "Connector";
    return `Gateway ${routed} yanıtı bekleniyor… İstersen iptal edebilirsin.`;
  }
  return "Seçtiğin API’den yanıt bekleniyor…";
}

/** The sentence about the charge that ends a success message; empty without billing. */
export function billingNote(billing?: BillingReceipt): string {
  if (billing === undefined) return "";
  const output =
    billing.outputTokenLimit === undefined
      ? ""
      : ` Yanıt üst sınırı: ${billing.outputTokenLimit} token.`;
  if (billing.status === "settled") return ` Ücret: ${billing.chargedAttach} Kredo.${output}`;
  if (billing.status === "released" || billing.status === "insufficient") {
    return ` Bu işlem için ücret alınmadığı doğrulandı.${output}`;
  }
  const reserved =
    billing.reservedAttach !== undefined && billing.reservedAttach > 0
      ? "rezervasyon tahsilat değildir."
      : "Gateway kesin ücret makbuzu bildirmedi.";
  return (
    ` Ücret durumu henüz kesinleşmedi; ${reserved} Aynı işi yeniden üretmeden önce ` +
    `hesabından kontrol et. İşlem: ${billing.operationId}.${output}`
  );
}
