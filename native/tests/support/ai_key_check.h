// Checks over the requests the fake services recorded (support/fake_services.h): where an
// API key may travel.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/ascii.h"

namespace tellora::test {

// The value of the recorded header `name` (any case; the last one), or "".
inline std::string header_of(const nlohmann::json& record, std::string_view name) {
  std::string value;
  for (const auto& pair : record["headers"]) {
    if (equals_ascii_ignoring_case(pair[0].get<std::string>(), name)) value = pair[1];
  }
  return value;
}

// The key is never in a path, query or body, nor in any header but the key header of a
// request to `host` ("authorization: Bearer KEY" or "x-api-key: KEY"); the local runtime's
// probes carry no key header at all.
inline void expect_key_only_in_key_header(const nlohmann::json& requests, const std::string& key,
                                          const std::string& host) {
  for (const auto& record : requests) {
    std::string path = record["path"];
    std::string where = record["method"].get<std::string>() + " " + path;
    EXPECT_EQ(path.find(key), std::string::npos) << where;
    EXPECT_EQ(record["query"].get<std::string>().find(key), std::string::npos) << where;
    EXPECT_EQ(record["body"].get<std::string>().find(key), std::string::npos) << where;
    bool probe = path == "/api/version" || path == "/api/ps" || path == "/api/show";
    for (const auto& pair : record["headers"]) {
      std::string name = ascii_lowercase(pair[0].get<std::string>());
      std::string value = pair[1];
      if (value.find(key) == std::string::npos) continue;
      bool key_header = (name == "authorization" && value == "Bearer " + key) ||
                        (name == "x-api-key" && value == key);
      EXPECT_TRUE(key_header) << where << " " << name;
      EXPECT_FALSE(probe) << where;
      EXPECT_EQ(header_of(record, "host"), host) << where;
    }
    if (probe) {
      EXPECT_EQ(header_of(record, "authorization"), "") << where;
      EXPECT_EQ(header_of(record, "x-api-key"), "") << where;
    }
  }
}

}  // namespace tellora::test
