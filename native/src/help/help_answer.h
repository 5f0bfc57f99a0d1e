// The help service's answer as the page receives it: the checked texts of a reply, and the
// result envelope that every help and reference command answers.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string_view>

#include "base/result.h"

namespace tellora {

inline constexpr std::string_view kHelpAnswerShapeMessage =
    "Yardım yanıtının biçimi desteklenmiyor.";
inline constexpr std::size_t kMaxHelpAnswerUnits = 32'000;
inline constexpr std::size_t kMaxHelpModelUnits = 300;

using HelpAnswer = Result<nlohmann::ordered_json>;

// {answer, model, cached} of a help reply, trimmed, or kHelpAnswerShapeMessage.
HelpAnswer parse_help_answer(const nlohmann::json& value);

// {"ok": true, "value": V} or {"ok": false, "error": {"message": M}}; the message is one of
// the program's fixed texts and passes unchanged.
nlohmann::ordered_json wrap_help_result(const HelpAnswer& outcome);

}  // namespace tellora
