// The three news commands: `news_categories` and `news_articles` fetch from the maker's
// news service with the signed-in account's token, and `news_open_source` opens the source
// of an article this program delivered in the current account session. Each failure is one
// of the fixed texts below; nothing the service wrote reaches the user but checked records.
//
// The tasks run on the worker pool; the token read and the browser start on the blocking
// pool; the transfer on the news client's threads. No lock is held across a wait.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/result.h"
#include "news/news_backend.h"
#include "news/news_records.h"
#include "platform/invocation.h"
#include "platform/runtime.h"
#include "services/ai_backend.h"

namespace tellora {

inline constexpr std::string_view kNewsConnectAccountMessage =
    "Gazetto için Profil ve ayarlar’dan Corvellan hesabını bağla.";
inline constexpr std::string_view kNewsCreditNeededMessage =
    "Haber akışını sürdürmek için 1 Kredo gerekli. Profil ve ayarlar’dan bakiye "
    "yükleyebilirsin.";
inline constexpr std::string_view kNewsRateLimitMessage =
    "Haber istek sınırına ulaşıldı. Biraz sonra tekrar dene.";
inline constexpr std::string_view kNewsUnreachableMessage =
    "Gazetto’ya ulaşılamadı. Biraz sonra tekrar dene.";
inline constexpr std::string_view kNewsLinkGoneMessage =
    "Bu haber bağlantısı artık açık listede yok. Haberleri yeniden yükle.";
inline constexpr std::size_t kNewsReplyLimit = 256'000;

using NewsAnswer = Result<nlohmann::ordered_json>;

// The text of a status other than 200, or nothing for 200.
std::optional<std::string_view> news_status_message(long status);

platform::Task<NewsAnswer> news_categories(std::shared_ptr<NewsBackend> news, AiBackend ai,
                                           platform::Runtime& runtime,
                                           const platform::CallingWindow& window);
platform::Task<NewsAnswer> news_articles(std::shared_ptr<NewsBackend> news, AiBackend ai,
                                         platform::Runtime& runtime,
                                         const platform::CallingWindow& window, NewsQuery query);
platform::Task<NewsAnswer> news_open_source(std::shared_ptr<NewsBackend> news, AiBackend ai,
                                            platform::Runtime& runtime,
                                            const platform::CallingWindow& window, std::string id);

}  // namespace tellora
