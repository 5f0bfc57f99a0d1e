// Every message text the Blogger subsystem answers with, exactly as the page shows it, in
// one place so that the page's text filter can be checked against all of them. Messages of
// other subsystems that the Blogger commands pass on keep their own constants.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace tellora {

inline constexpr std::string_view kBloggerFailedMessage = "Blogger işlemi tamamlanamadı.";
inline constexpr std::string_view kBloggerBusyMessage = "Blogger’da başka bir işlem sürüyor.";
inline constexpr std::string_view kGoogleReconnectMessage =
    "Google hesabının bağlantısını kesip yeniden bağla.";
inline constexpr std::string_view kBloggerNotConfiguredMessage =
    "Blogger bağlantısı bu pakette yapılandırılmadı.";
inline constexpr std::string_view kGoogleConnectFirstMessage = "Önce Google hesabını bağla.";
inline constexpr std::string_view kGoogleConnectCancelledMessage =
    "Google bağlantısı iptal edildi veya süresi doldu.";

inline constexpr std::string_view kBloggerForbiddenMessage =
    "Bu Google hesabının seçilen blog için gerekli Blogger izni yok.";
inline constexpr std::string_view kBloggerNotFoundMessage =
    "Blogger’da seçili blog veya önceki taslak bulunamadı.";
inline constexpr std::string_view kBloggerRateLimitMessage =
    "Blogger istek sınırına ulaşıldı. Biraz bekleyip yeniden dene.";

inline constexpr std::string_view kInvalidPostMessage =
    "Blogger yazısı geçersiz veya uygulamanın boyut sınırını aşıyor.";
inline constexpr std::string_view kTransferRecordsMessage =
    "Blogger gönderim kaydı güvenli biçimde açılamadı.";

inline constexpr std::string_view kBlogNotListedMessage =
    "Seçili blog bu Google hesabının listesinde yok.";
inline constexpr std::string_view kDraftUncertainMessage =
    "Blogger taslağının durumunu doğrulayamadım. Yinelenen bir yazı oluşmaması için "
    "Blogger’daki taslaklarını kontrol et.";
inline constexpr std::string_view kAlreadyPublishedMessage =
    "Bu belge daha önce yayımlandı. Sonraki değişiklikleri Blogger’daki yazı üzerinde "
    "yapabilirsin.";
inline constexpr std::string_view kDraftChangedMessage =
    "Taslak Blogger’da değişmiş. Değişiklikleri korumak için taslağı Blogger’dan aç.";
inline constexpr std::string_view kDraftRefusedMessage =
    "Blogger taslağı kabul etmedi. Hesap erişimini ve yazıyı kontrol et.";
inline constexpr std::string_view kHtmlChangedMessage =
    "Taslak Blogger’a kaydedildi. Blogger yazının HTML’ini değiştirdiği için önce taslağın "
    "görünümünü kontrol et.";

// The fixed texts above, for the checks that must see every one of them.
inline constexpr std::array kBloggerMessages = {
    kBloggerFailedMessage,        kBloggerBusyMessage,        kGoogleReconnectMessage,
    kBloggerNotConfiguredMessage, kGoogleConnectFirstMessage, kGoogleConnectCancelledMessage,
    kBloggerForbiddenMessage,     kBloggerNotFoundMessage,    kBloggerRateLimitMessage,
    kInvalidPostMessage,          kTransferRecordsMessage,    kBlogNotListedMessage,
    kDraftUncertainMessage,       kAlreadyPublishedMessage,   kDraftChangedMessage,
    kDraftRefusedMessage,         kHtmlChangedMessage,
};

// What a publish request left behind when the post is not live afterwards.
enum class PublishOutcome { StillDraft, Unverified };

// The message of a publish that did not go live. Blogger's status of the publish request is
// named unless it is 0 (no answer) or a success.
inline std::string publish_outcome_message(PublishOutcome outcome, long status) {
  bool draft = outcome == PublishOutcome::StillDraft;
  std::string text =
      draft ? "Blogger yazıyı taslakta bıraktı." : "Blogger yayın durumunu doğrulayamadı.";
  if (status != 0 && (status < 200 || status > 299)) {
    text += " Blogger yanıtı HTTP " + std::to_string(status) + ".";
  }
  text += draft ? " Yeniden yayınladığında Tellora aynı taslağı kullanacak."
                : " Yeniden denendiğinde önce aynı yazının durumu kontrol edilecek.";
  return text;
}

}  // namespace tellora
