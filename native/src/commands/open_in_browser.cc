/*
 * Parses the address, launches it only as an https URL with a host and no credentials, and answers
 * one message for a refusal and a failed launch.
 */
#include "commands/open_in_browser.h"

#include <string>

#include "platform/url.h"

namespace tellora {

Result<> open_in_browser(platform::BrowserLauncher& launcher, std::string_view address) {
  auto url = platform::parse_url(address);
  bool acceptable = url && url->scheme == "https" && !url->host.empty() && url->username.empty() &&
                    url->password.empty() && url->href() == address;
  if (!acceptable || !launcher.open(std::string(address))) return fail(kBrowserFailedMessage);
  return {};
}

}  // namespace tellora
