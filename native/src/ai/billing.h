// What providers and the maker's metered gateway answer, turned into what the user reads
// and what the page records about money: the texts of failed replies, the gateway's billing
// record of one operation (`BillingReceipt`), and the sentence that tells the user what
// became of the money when a gateway generation ended without a usable answer.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "ai/api_types.h"
#include "base/result.h"

namespace tellora {

inline constexpr std::string_view kOperationMismatchMessage =
    "Gateway işlem kimliği bu istekle eşleşmedi. Yeni üretim başlatmadan önce işlem durumunu "
    "kontrol edin.";

// The text for an HTTP error status of a provider.
std::string http_status_message(long status, std::string_view provider);

// The program's text for one of the gateway's known error replies, or nothing.
std::optional<std::string> gateway_error_message(long status, const nlohmann::json& body);

// A whole number from `least` to 2^31 - 1: a finite integral JSON number, or a string of 1 to
// 10 ASCII digits. Anything else gives nothing.
std::optional<std::int64_t> parse_billing_amount(const nlohmann::json& value, std::int64_t least);

// The `BillingReceipt` of the gateway's headers and, when given, the reply object's
// "billing" and "corvellan_billing" members; refused when a reported operation id is not
// `idempotency_key`.
Result<nlohmann::json> extract_billing(const HeaderList& headers, const nlohmann::json* body,
                                       std::string_view idempotency_key);

// The outcome sentence of a receipt, ending " İşlem: {operationId}.".
std::string billing_outcome_message(const nlohmann::json& receipt);

}  // namespace tellora
