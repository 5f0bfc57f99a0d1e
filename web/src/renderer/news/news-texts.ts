// The fixed texts of the news section.

export const TITLE = "Gazetto";
export const SETTINGS = "Profil ve ayarlar";
export const TARIFF_NOTE =
  "Her 100 yeni haber özeti 1 Kredo. Daha önce sayılan özetler yeniden sayılmaz.";
export const SETUP_HEADING = "Hangi konuları takip edelim?";
export const TOPIC_SEARCH_LABEL = "Konularda ara";
export const TOPIC_SEARCH_PLACEHOLDER = "Konularda ara…";
export const SAVE_TOPICS = "Konuları kaydet ve akışı aç";
export const SEARCH_FORM_LABEL = "Haber ara";
export const QUERY_LABEL = "Haber başlığında ara";
export const QUERY_PLACEHOLDER = "Haber başlığında ara…";
export const SEARCH = "Ara";
export const CATEGORY_LABEL = "Konu";
export const CONFIGURE = "Konularımı düzenle";
export const REFRESH = "Yenile";
export const FOLLOWED_LABEL = "Takip ettiğin konular";
export const LIST_LABEL = "Haber sonuçları";
export const MORE = "Daha fazla haber";
export const ALL_TOPICS = "Tüm konular";
export const FOLLOWED_OPTION = "Takip ettiklerim";
export const OPEN_SOURCE = "Kaynağı aç ↗";
export const INSERT = "Tellora’ya ekle";
export const ADAPT = "Metne AI ile uyarla";

export const NO_CONTEXT_TERMS = "Bağlamdan anahtar sözcük çıkmadı. Aramak istediğin konuyu yaz.";
export const SIGNED_OUT =
  "Haber akışını açmak için Profil ve ayarlar’dan CorVellan hesabını bağla.";
export const LOADING_TOPICS = "Haber konuları yükleniyor…";
export const NO_TOPICS = "Şu anda seçilebilecek haber konusu yok.";
export const TARIFF_DISABLED = "Bu sürümün Gazetto tarifesi sunucuda henüz etkin değil.";
export const LOADING_ARTICLES = "Haberler yükleniyor…";
export const LOAD_STOPPED =
  "Yükleme pencere kapanırken durdu. Yeniden yüklemek için Yenile’ye bas.";
export const NOTHING_FOUND = "Özetli haber bulunamadı.";
export const NOTHING_ON_PAGE = "Bu sayfada eşleşen özetli haber yok.";
export const STORAGE_REFUSED = "Konu tercihi bu cihazda kaydedilemedi.";
export const NO_DESTINATION = "Tellora’da düzenlenebilir bir belge aç.";
export const TOO_MANY_TOPICS = "Bu kadar konu tek aramaya sığmıyor; birkaç konuyu kaldır.";
