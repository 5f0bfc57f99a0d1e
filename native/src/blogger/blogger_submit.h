// Sending one post to a blog once the command holds its permit, the file-operation slot and
// an access token: the blog must be one of the account's, the pair's transfer record decides
// between creating a draft and continuing the post it already has, and a publish follows a
// confirmed write. No duplicate post (a pending record is saved, and its folder flushed,
// before a create leaves), no lost edits on Blogger (a draft changed there is never
// overwritten) and no change to a published post.
//
// Runs in the command's task; the records are loaded and saved on the blocking pool.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "blogger/blogger_api.h"
#include "blogger/blogger_post.h"
#include "platform/http_client.h"
#include "platform/runtime.h"

namespace tellora {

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

struct SubmitRun {
  platform::Runtime& runtime;
  platform::HttpClient& client;
  std::string access_token;
  std::filesystem::path records_path;
};

// From the blog list on: the written (or unchanged) post, or one message.
platform::Task<Result<RemotePost>> submit_post(SubmitRun run, Post post, bool publish);

}  // namespace tellora
