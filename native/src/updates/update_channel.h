// Which updater block a process uses. The program users run takes the built-in block; the
// end-to-end build takes only a test block whose address the test routing sends to loopback,
// so that no test ever reaches a real update server. Pure functions; safe from any thread.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http_client.h"

namespace tellora {

// The plugin settings self-update reads: `built` when `test_block` is absent; otherwise
// {"updater": the test block} when its text is a JSON block whose accepted endpoint's host
// `routing` connects to loopback, and no updater block at all (unconfigured) in every other
// case, an empty or unreadable test block included.
nlohmann::ordered_json updater_settings(const nlohmann::ordered_json& built,
                                        const std::optional<std::string>& test_block,
                                        const platform::HttpTestRouting& routing);

}  // namespace tellora
