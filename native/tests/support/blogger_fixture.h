// A Blogger backend for command tests: an in-memory credential store, the fake services
// playing Google's token endpoint over https, a recording browser and a run time.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "blogger/blogger.h"
#include "blogger/refresh_token.h"
#include "config/app_configuration.h"
#include "platform/runtime.h"
#include "settings/credential_store.h"
#include "support/fake_services.h"
#include "support/fake_window.h"
#include "support/memory_secret_backend.h"
#include "support/recording_browser.h"
#include "support/run_task.h"
#include "support/temp_folder.h"
#include "support/test_vectors.h"

namespace tellora::test {

// The Google client the fake services accept (as the automation build carries it).
inline constexpr char kTestGoogleClientId[] = "tellora-e2e-client.apps.googleusercontent.com";
inline constexpr char kTestGoogleClientSecret[] = "tellora-e2e-secret";

class BloggerFixture : public ::testing::Test {
 protected:
  BloggerFixture() {
    store = CredentialStore::create(std::string(config::kIdentifier) + ".blogger", secrets).value();
  }

  std::shared_ptr<BloggerBackend> backend_with(GoogleClientBuild google) {
    return std::make_shared<BloggerBackend>(folder.path(), store,
                                            BloggerBuild{std::move(google), fake.routing()});
  }
  std::shared_ptr<BloggerBackend> configured_backend() {
    return backend_with({kTestGoogleClientId, kTestGoogleClientSecret});
  }
  std::optional<std::string> stored_token() const {
    return secrets->stored(store->service_name(), kRefreshTokenEntry);
  }
  void store_token(const std::string& token) { ASSERT_TRUE(store->set(kRefreshTokenEntry, token)); }

  TempFolder folder;
  std::shared_ptr<test_support::MemorySecretBackend> secrets =
      std::make_shared<test_support::MemorySecretBackend>();
  std::shared_ptr<CredentialStore> store;
  FakeServices fake{{"oauth2.googleapis.com", "accounts.google.com"}};
  test_support::RecordingBrowser browser;
  test_support::FakeWindow window{"main", "tellora://localhost/"};
  platform::Runtime runtime{2, 2};
};

}  // namespace tellora::test
