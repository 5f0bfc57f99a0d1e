// Fuzzes the help service's and the wikis' replies as the help commands read them, through a
// scripted client: the reply read within its bounds and media type, then taken as a help
// answer or as the search results of the dictionary or the encyclopedia (the choice byte
// picks one), and wrapped for the page. Besides crashes and undefined behaviour it checks that
// what the page receives serializes, that a help answer is trimmed and not blank, and that a
// refusal is one of the kind's fixed texts.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "commands/text_measures.h"
#include "help/help_answer.h"
#include "help/help_exchange.h"
#include "help/reference_results.h"
#include "reply_script.h"

namespace {

using tellora::HelpKind;
using tellora::fuzz::check;

constexpr std::string_view kQuery = "kelime";

bool is_fixed_text(const std::string& message, HelpKind kind) {
  const auto& texts = tellora::help_texts(kind);
  for (std::string_view text : {texts.connection, texts.rate_limited, texts.invalid_reply,
                                std::string_view(tellora::kHelpAnswerShapeMessage),
                                std::string_view(tellora::kReferenceSearchFailedMessage),
                                std::string_view(tellora::kReferenceShapeMessage)}) {
    if (message == text) return true;
  }
  return message.starts_with(texts.unavailable_prefix) &&
         message.ends_with(texts.unavailable_suffix);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto script = tellora::fuzz::read_reply_script(data, size);
  const unsigned choice = script.choices[0] % 3;
  const HelpKind kind = choice == 0 ? HelpKind::Question : HelpKind::Lookup;
  const auto lookup =
      choice == 1 ? tellora::LookupKind::Dictionary : tellora::LookupKind::Encyclopedia;
  tellora::platform::HttpRequest request;
  request.method = kind == HelpKind::Question ? "POST" : "GET";
  request.url = kind == HelpKind::Question ? tellora::help_service_address()
                                           : std::string(tellora::reference_site_origin(lookup));
  auto client = std::make_shared<tellora::fuzz::ScriptedHttpClient>(std::move(script.replies));
  const auto reply =
      tellora::fuzz::run_task(tellora::read_help_response(client, std::move(request), kind, {}));
  check(client->requests().size() == 1);

  tellora::HelpAnswer answer = tellora::fail("");
  if (!reply) {
    answer = reply.failure();
  } else if (kind == HelpKind::Question) {
    answer = tellora::parse_help_answer(reply.value());
  } else {
    answer = tellora::parse_reference_results(reply.value(), lookup, kQuery);
  }
  (void)tellora::wrap_help_result(answer).dump();
  if (!answer) {
    check(is_fixed_text(answer.error(), kind));
    return 0;
  }
  if (kind == HelpKind::Question) {
    const auto& text = answer.value()["answer"].get_ref<const std::string&>();
    check(!text.empty() && tellora::trim_unicode_whitespace(text) == text);
  }
  return 0;
}
