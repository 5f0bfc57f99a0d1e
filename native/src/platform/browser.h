// Opening an address in the user's default browser. Blocking; called from the blocking pool.
#pragma once

#include <string>

namespace tellora::platform {

class BrowserLauncher {
 public:
  virtual ~BrowserLauncher() = default;
  // Hands `address` to the desktop's default handler as one argument, never through a
  // shell. Answers whether the launch was accepted.
  virtual bool open(const std::string& address) = 0;
};

// The desktop's launcher (GIO's default application for the URI's scheme).
class DesktopBrowserLauncher final : public BrowserLauncher {
 public:
  bool open(const std::string& address) override;
};

}  // namespace tellora::platform
