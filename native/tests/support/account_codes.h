// The device code and the token the fake account service hands out in the account tests.
#pragma once

#include <string>

namespace tellora::test {

inline const std::string kDeviceCode(43, 'D');
inline const std::string kAccountToken = "tellora_" + std::string(43, 'T');

}  // namespace tellora::test
