// One help or reference request from building to its checked JSON reply: the request
// builders, the reader with its byte and media-type rules, and `run_help_request`, which
// runs the reader under the gate against the request's cancel handle and its deadline.
//
// The reader and the run are tasks on the worker pool; the transfer itself runs on the
// client's own threads. Nothing here holds the gate's lock across a wait.
#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "help/help_backend.h"
#include "help/reference_results.h"
#include "platform/http_client.h"

namespace tellora {

inline constexpr std::size_t kHelpReplyLimit = 65'536;
inline constexpr std::chrono::seconds kQuestionTimeLimit{90};
inline constexpr std::chrono::seconds kLookupTimeLimit{12};

// The help service's address: POST with the body {"question": Q}.
std::string help_service_address();

platform::HttpRequest build_help_request(const HelpBackend& help, std::string_view question);
Result<platform::HttpRequest> build_reference_search(const HelpBackend& help, LookupKind kind,
                                                     std::string_view query);

// Whether a reply's Content-Type is JSON: absent, "application/json", or "application/"
// SUBTYPE "+json" with a non-empty subtype of "a"-"z", "0"-"9", "+", "-", ".".
bool is_json_media_type(const platform::HttpResponse& reply);

// The reply of a finished transfer as one JSON value, or the kind's message.
Result<nlohmann::json> read_help_outcome(const platform::HttpOutcome& outcome, HelpKind kind);

// Sends `request` and reads its reply; `transfer` ends the transfer when fired.
platform::Task<Result<nlohmann::json>> read_help_response(
    std::shared_ptr<platform::HttpClient> client, platform::HttpRequest request, HelpKind kind,
    platform::CancelSource transfer);

// Registers the request, sends it and answers its reply, its cancel or its time-limit
// message: a cancel wins over the reply, the reply over the deadline.
platform::Task<Result<nlohmann::json>> run_help_request(const HelpBackend& help, HelpKind kind,
                                                        std::string id,
                                                        platform::HttpRequest request);

}  // namespace tellora
