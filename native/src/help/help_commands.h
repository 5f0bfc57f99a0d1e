// The help and reference commands: a question to the help service (`ask_help`), a search
// on a wiki (`lookup_reference`), their cancels, and the opening of a result's article or
// of the wiki licence in the default browser. Questions and lookups answer the result
// envelope; only the trusted-window refusal rejects the call.
//
// The tasks run on the worker pool; the browser is started on the blocking pool; the
// cancels run on the UI thread and only fire handles.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/result.h"
#include "help/help_answer.h"
#include "help/help_backend.h"
#include "platform/invocation.h"
#include "platform/runtime.h"

namespace tellora {

inline constexpr std::string_view kBadHelpRequestMessage = "Geçersiz yardım isteği.";
inline constexpr std::string_view kBadLookupMessage = "Geçersiz kaynak araması.";
platform::Task<Result<nlohmann::ordered_json>> ask_help(std::shared_ptr<HelpBackend> help,
                                                        const platform::CallingWindow& window,
                                                        nlohmann::json request);
platform::Task<Result<nlohmann::ordered_json>> lookup_reference(
    std::shared_ptr<HelpBackend> help, const platform::CallingWindow& window,
    nlohmann::json request);

// `cancel_help` and `cancel_reference` after the guard: null whatever the id.
Result<nlohmann::ordered_json> cancel_help_command(HelpBackend& help, HelpKind kind,
                                                   std::string_view id);

// true when the browser was started with the article's (or the licence's) address.
platform::Task<Result<nlohmann::ordered_json>> open_reference(std::shared_ptr<HelpBackend> help,
                                                              platform::Runtime& runtime,
                                                              const platform::CallingWindow& window,
                                                              nlohmann::json request);
platform::Task<Result<nlohmann::ordered_json>> open_reference_license(
    std::shared_ptr<HelpBackend> help, platform::Runtime& runtime,
    const platform::CallingWindow& window);

}  // namespace tellora
