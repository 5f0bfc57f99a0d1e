/*
 * Drives the update backend from check to armed install against scripted HTTP replies, and judges
 * it by returned states, emitted events and the requests that arrived. A test first puts the
 * preference file and the replies in place, then creates a backend over the fixture's folder and
 * routing, then runs a check to its end. The backend moves from checking to downloading to a held
 * update, which an epoch number arms for installation. The recorder of events is locked because
 * some checks run on another thread while the test goes on. Two small clocks replace real waiting
 * for the periodic task.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "config/app_configuration.h"
#include "support/fake_services.h"
#include "support/faulty_file_system.h"
#include "support/run_task.h"
#include "support/temp_folder.h"
#include "support/test_vectors.h"
#include "support/update_fixture.h"
#include "updates/minisign.h"
#include "updates/release_version.h"
#include "updates/update_preference.h"
#include "updates/updates.h"

namespace tellora {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using test::FakeReply;

using test::decoded_base64;
using test::kInstallerUrl;
using test::updater_block;
// Scripts name this host explicitly because the fake services answer for two hosts.
constexpr auto& kHost = test::kUpdateHost;
// Holds the version number as text, so it fits only the default version of manifest().
constexpr char kDownloaded[] =
    "Tellora 0.7.0 indirildi. Kaydet ve yeniden başlat ile kurabilirsin.";

// Tests read two entries of this record: "payloadBase64", the bytes to serve, and "signature",
// which goes into the manifest.
const json& installer(const std::string& about = "") { return test::signed_installer(about); }
// The defaults describe a release newer than the backend's 0.6.9 with the signature of the default
// installer, so a test alters just the field it is about. A test that serves other bytes must pass
// their signature too, unless it wants a mismatch.
json manifest(const std::string& version = "0.7.0", const std::string& url = kInstallerUrl,
              const std::string& signature = installer()["signature"]) {
  return test::update_manifest(version, url, signature);
}

// What a backend sent to the page, in order.
class Events {
 public:
  // The callback keeps a pointer to this object, so Events must outlive each run that was given an
  // emitter.
  UpdateEmitter emitter() {
    return [this](const ordered_json& state) {
      std::lock_guard lock(mutex_);
      sent_.push_back(state);
    };
  }
  // Copies the words under the lock, so the caller compares a stable list. The states are const
  // here, so operator[] needs the "status" key to be present in each.
  std::vector<std::string> statuses() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> words;
    for (const auto& state : sent_) words.push_back(state["status"]);
    return words;
  }
  std::size_t count() {
    std::lock_guard lock(mutex_);
    return sent_.size();
  }

 private:
  // Guards sent_, which a run may extend while the test thread reads it.
  std::mutex mutex_;
  std::vector<ordered_json> sent_;
};

// The exception leaves the block while the guard is alive, so the guard is destroyed during
// unwinding instead of in a normal return. That marks the state as lost, and later locks fail. The
// catch swallows the exception, so the marked state is the only thing left behind.
void poison(UpdateBackend& updates) {
  try {
    auto state = updates.state().lock();
    throw std::runtime_error("failure while holding the state");
  } catch (const std::runtime_error&) {
  }
}

class UpdateCheck : public testing::Test {
 protected:
  // sodium_init gives 0 the first time, 1 when the library is already set up and -1 on failure, so
  // later tests in the same process pass as well.
  void SetUp() override { ASSERT_GE(sodium_init(), 0); }

  // Each call builds a new backend over the same folder, so a preference file left there affects
  // the next one. Passing an empty object as settings gives a build without an update channel.
  std::shared_ptr<UpdateBackend> backend(UpdateCheckLimits limits = {},
                                         ordered_json settings = updater_block()) {
    UpdateBackendOptions options;
    options.routing = fake_.routing();
    options.limits = limits;
    return init_update_controller(test::updater_configuration(std::move(settings)), folder_.path(),
                                  std::move(options));
  }

  // Blocks until the check has finished and returns its last state; the states in between go to
  // events_ alone. A test that needs a check in flight calls this through std::async.
  Result<UpdateState> check(UpdateBackend& updates) {
    return test::run_task(runtime_, run_update_check(updates, events_.emitter()));
  }

  // Wraps the task in one that yields a bool, so run_task has a value to return. The task goes in
  // as a parameter because parameters live in the coroutine's own frame, whereas a capture would
  // live in the lambda object.
  void run_to_end(platform::Task<void> task) {
    (void)test::run_task(runtime_, [](platform::Task<void> inner) -> platform::Task<bool> {
      co_await std::move(inner);
      co_return true;
    }(std::move(task)));
  }

  // Scripts a single reply. Tests whose later checks fetch the manifest again either call this
  // again or script a reply with .repeat set.
  void serve_manifest(FakeReply reply) { fake_.script("GET", "/manifest.json", {reply}, kHost); }
  void serve_manifest(const json& document) { serve_manifest(FakeReply{.body = document.dump()}); }
  // The installer's bytes from a file: they are not text.
  void serve_installer(const std::string& bytes, FakeReply reply = {}) {
    // The file lies in the same folder as the preference file and is overwritten by the next call.
    // A test that counts the folder's entries must therefore not serve an installer.
    const auto file = folder_ / "installer.bin";
    test::write_bytes(file, bytes);
    reply.body_file = file.string();
    fake_.script("GET", "/tellora-0.7.0", {reply}, kHost);
  }

  // Lists paths in order of arrival without the host, so a test that cares about the host has to
  // look at the headers.
  std::vector<std::string> request_paths() {
    std::vector<std::string> paths;
    for (const auto& request : fake_.requests()) paths.push_back(request["path"]);
    return paths;
  }

  // Backends are locals of the test bodies, so they are gone before these members are destroyed.
  test::TempFolder folder_;
  // The other host answers too, so that a request that should never be made is seen.
  test::FakeServices fake_{{kHost, "other.example"}};
  platform::Runtime runtime_{2, 1};
  Events events_;
};

// Without a channel the preference file has no influence: even a stored true gives automatic off.
// With a channel, a missing file means on, but a file that cannot be understood means off together
// with an error, while a check by hand stays possible.
TEST_F(UpdateCheck, StartingStateFollowsTheChannelAndThePreferenceFile) {
  const struct {
    const char* about;
    ordered_json settings;
    const char* file;  // null: no preference file
    const char* status;
    const char* message;
    bool automatic;
    bool can_check;
  } cases[] = {
      {"no channel", ordered_json::object(), nullptr, "unconfigured",
       "Bu paket için imzalı güncelleme kanalı yapılandırılmadı.", false, false},
      {"no channel, preference on", ordered_json::object(), R"({"automatic":true})", "unconfigured",
       "Bu paket için imzalı güncelleme kanalı yapılandırılmadı.", false, false},
      {"no preference file", updater_block(), nullptr, "idle", "Güncellemeleri denetleyebilirsin.",
       true, true},
      {"preference off", updater_block(), " {\"automatic\" : false}\n", "idle",
       "Güncellemeleri denetleyebilirsin.", false, true},
      {"an empty object", updater_block(), "{}", "error",
       "Güncelleme tercihi okunamadı. Otomatik denetim kapalı.", false, true},
      {"not JSON", updater_block(), "automatic", "error",
       "Güncelleme tercihi okunamadı. Otomatik denetim kapalı.", false, true},
  };
  for (const auto& row : cases) {
    const auto path = folder_ / std::string(kUpdatePreferenceFileName);
    // The rows share one path. Without the removal, "no preference file" would find the
    // {"automatic":true} written for the row before it.
    std::filesystem::remove(path);
    if (row.file) test::write_bytes(path, row.file);
    // Created after the file is in place, so the starting state can reflect it.
    auto updates = backend({}, row.settings);
    const auto state = update_state_snapshot(*updates);
    ASSERT_TRUE(state) << row.about;
    EXPECT_EQ(state.value().version, "0.6.9") << row.about;
    EXPECT_EQ(state.value().status, row.status) << row.about;
    EXPECT_EQ(state.value().message, row.message) << row.about;
    EXPECT_EQ(state.value().automatic, row.automatic) << row.about;
    EXPECT_EQ(state.value().can_check, row.can_check) << row.about;
    EXPECT_FALSE(state.value().can_install) << row.about;
  }
  // ordered_json keeps insertion order, so comparing one joined string pins both the set of keys
  // and their sequence. The unreadable file of the last row is still there, but only key names
  // count here.
  std::string keys;
  const ordered_json record = update_state_snapshot(*backend()).value().to_json();
  for (const auto& [key, value] : record.items()) {
    keys += key + " ";
  }
  EXPECT_EQ(keys, "version status automatic message canCheck canInstall ");
}

TEST_F(UpdateCheck, DownloadsAndHoldsASignedNewerRelease) {
  serve_manifest(manifest());
  const std::string bytes = decoded_base64(installer()["payloadBase64"]);
  serve_installer(bytes);
  auto updates = backend();

  const auto state = check(*updates);
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ(state.value().status, "downloaded");
  EXPECT_EQ(state.value().message, kDownloaded);
  EXPECT_TRUE(state.value().can_install);
  EXPECT_TRUE(state.value().can_check);
  EXPECT_EQ(events_.statuses(),
            (std::vector<std::string>{"checking", "downloading", "downloaded"}));

  // Exactly the two headers of the check besides the host.
  const auto requests = fake_.requests();
  // Asserted rather than expected, since the loop below indexes both entries.
  ASSERT_EQ(requests.size(), 2u);
  const char* media[] = {"application/json", "application/octet-stream"};
  for (std::size_t i = 0; i < 2; ++i) {
    // For i = 0 the expected list is Host updates.example, accept application/json,
    // accept-encoding identity. Comparing whole arrays also catches an extra header or a changed
    // order. "identity" asks for a body without content coding.
    EXPECT_EQ(requests[i]["headers"],
              json::parse(std::string(R"([["Host","updates.example"],)") + R"(["accept",")" +
                          media[i] + R"("],["accept-encoding","identity"]])"));
  }
  EXPECT_EQ(requests[1]["path"], "/tellora-0.7.0");

  // Held, never copied: every hand-out shares the one buffer.
  EXPECT_FALSE(take_pending_update(*updates, 1));
  // Arming ties the held update to epoch 1. Before this call even epoch 1 gets nothing; afterwards
  // epoch 2 can neither arm nor take it, while epoch 1 may take it repeatedly.
  ASSERT_TRUE(mark_update_installing(*updates, 1, events_.emitter()));
  EXPECT_EQ(mark_update_installing(*updates, 2, events_.emitter()).error(), kNoUpdateReadyMessage);
  EXPECT_FALSE(take_pending_update(*updates, 2));
  const auto first = take_pending_update(*updates, 1);
  const auto second = take_pending_update(*updates, 1);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first->bytes, bytes);
  // Compares addresses, not contents: equal bytes in two buffers would fail here.
  EXPECT_EQ(first->bytes.get(), second->bytes.get());
  EXPECT_EQ(first->description.version.text(), "0.7.0");
}

// Walks one backend through held, armed and failed. One manifest and one installer are scripted,
// and the request count must still be 2 near the end, so none of the later checks reached the
// network.
TEST_F(UpdateCheck, AHeldOrArmedUpdateStopsEveryLaterCheck) {
  serve_manifest(manifest());
  serve_installer(decoded_base64(installer()["payloadBase64"]));
  auto updates = backend();
  ASSERT_TRUE(check(*updates));
  ASSERT_EQ(fake_.requests().size(), 2u);

  // Held: nothing changes and nothing is fetched.
  auto held = check(*updates);
  EXPECT_EQ(held.value().status, "downloaded");
  EXPECT_TRUE(held.value().can_install);

  // Armed: the check answers "installing", both abilities off.
  ASSERT_TRUE(mark_update_installing(*updates, 4, events_.emitter()));
  auto armed = check(*updates);
  EXPECT_EQ(armed.value().status, "installing");
  EXPECT_FALSE(armed.value().can_check);
  EXPECT_FALSE(armed.value().can_install);

  // A foreign epoch disarms nothing and says nothing; the armed one leaves an installable error.
  const auto events = events_.count();
  mark_update_failed(*updates, 5, events_.emitter());
  EXPECT_EQ(events_.count(), events);
  mark_update_failed(*updates, 4, events_.emitter());
  EXPECT_EQ(events_.count(), events + 1);
  auto failed = check(*updates);
  EXPECT_EQ(failed.value().status, "error");
  EXPECT_EQ(failed.value().message, "Güncelleme kurulamadı. Belgen açık kaldı.");
  EXPECT_TRUE(failed.value().can_install);
  EXPECT_EQ(fake_.requests().size(), 2u);
  // A failed installation keeps the verified bytes, so a new epoch can arm them without another
  // download.
  EXPECT_TRUE(mark_update_installing(*updates, 6, events_.emitter()));
}

// The manifest offers 0.6.9, the very version the backend runs, so this is the boundary: equal
// does not count as newer.
TEST_F(UpdateCheck, AReleaseThatIsNotNewerFetchesNoInstaller) {
  serve_manifest(manifest("0.6.9"));
  auto updates = backend();
  const auto state = check(*updates);
  EXPECT_EQ(state.value().status, "idle");
  EXPECT_EQ(state.value().message, "Yeni sürüm bulunamadı.");
  EXPECT_EQ(request_paths(), std::vector<std::string>{"/manifest.json"});
}

// A refused release is a normal outcome of the check: the Result holds a state whose status is
// "error". Rows that end with one request must be refused on the manifest alone; the last three
// are refused after the installer was fetched.
TEST_F(UpdateCheck, AnythingHostileEndsInTheOneErrorWithNothingHeld) {
  const std::string signature = installer()["signature"];
  // 130 characters of well-formed JSON, so the nesting reaches the parser without any syntax
  // error.
  const std::string too_deep = std::string(65, '[') + std::string(65, ']');
  const struct {
    const char* about;
    FakeReply manifest;
    std::string installer_about;  // the installer served, when the manifest leads to one
    // Decides the expected request count, 2 or 1. A followed redirect or a fetch from the other
    // host would raise the count and fail the row.
    bool fetches_installer;
  } cases[] = {
      {"a redirect to a valid manifest",
       {.status = 302, .headers = {{"location", "https://updates.example/other.json"}}},
       "",
       false},
      {"a server error", {.status = 500, .body = manifest().dump()}, "", false},
      {"not JSON", {.body = "version: 0.7.0"}, "", false},
      {"an empty body", {.body = ""}, "", false},
      {"two values", {.body = manifest().dump() + "{}"}, "", false},
      {"65 brackets deep", {.body = too_deep}, "", false},
      {"a key twice", {.body = R"({"version":"0.6.9","version":"0.7.0"})"}, "", false},
      {"no entry for this platform", {.body = json{{"version", "0.7.0"}}.dump()}, "", false},
      {"plain http",
       {.body = manifest("0.7.0", "http://updates.example/tellora-0.7.0").dump()},
       "",
       false},
      {"another host",
       {.body = manifest("0.7.0", "https://other.example/tellora-0.7.0").dump()},
       "",
       false},
      {"another port",
       {.body = manifest("0.7.0", "https://updates.example:8443/tellora-0.7.0").dump()},
       "",
       false},
      {"a user name",
       {.body = manifest("0.7.0", "https://u@updates.example/tellora-0.7.0").dump()},
       "",
       false},
      {"a fragment",
       {.body = manifest("0.7.0", std::string(kInstallerUrl) + "#x").dump()},
       "",
       false},
      {"a program for another machine",
       {.body =
            manifest("0.7.0", kInstallerUrl, installer("an aarch64 program")["signature"]).dump()},
       "an aarch64 program",
       true},
      {"signed for another version",
       {.body =
            manifest("0.7.0", kInstallerUrl, installer("a program signed for 0.7.1")["signature"])
                .dump()},
       "a program signed for 0.7.1",
       true},
      {"bytes that are not the signed ones",
       {.body = manifest().dump()},
       "an aarch64 program",
       true},
  };
  for (const auto& row : cases) {
    // Drops the scripts and the recorded requests of the previous row, so each count starts from
    // zero.
    fake_.reset();
    serve_manifest(row.manifest);
    // In the row "a program for another machine" the bytes and the signature come from the same
    // record, so they belong together. In "bytes that are not the signed ones" the manifest keeps
    // the default signature while the aarch64 bytes are served.
    if (!row.installer_about.empty()) {
      serve_installer(decoded_base64(installer(row.installer_about)["payloadBase64"]));
    }
    auto updates = backend();
    const auto state = check(*updates);
    ASSERT_TRUE(state) << row.about;
    EXPECT_EQ(state.value().status, "error") << row.about;
    // Each row expects the same text, so the message does not tell which rule refused the release.
    EXPECT_EQ(state.value().message, kUpdateFailedMessage) << row.about;
    EXPECT_FALSE(state.value().can_install) << row.about;
    EXPECT_EQ(fake_.requests().size(), row.fetches_installer ? 2u : 1u) << row.about;
  }
}

// A chunked reply carries no declared length, so there the limit has to be applied to the bytes as
// they arrive. Both ways must agree on the same boundary.
TEST_F(UpdateCheck, TheManifestMayTakeExactlyItsLimitDeclaredOrChunked) {
  for (bool chunked : {false, true}) {
    for (std::size_t size : {kMaxManifestBytes, kMaxManifestBytes + 1}) {
      std::string body = manifest("0.6.9").dump();
      // Pads with blanks, which JSON allows after the value, so the document stays valid at either
      // size. Exactly the limit is read and gives "idle", since 0.6.9 is not newer; one byte more
      // gives "error".
      body.resize(size, ' ');
      fake_.reset();
      serve_manifest(FakeReply{.body = body, .chunked = chunked});
      auto updates = backend();
      const auto state = check(*updates);
      EXPECT_EQ(state.value().status, size == kMaxManifestBytes ? "idle" : "error")
          << size << (chunked ? " chunked" : " declared");
    }
  }
}

TEST_F(UpdateCheck, TheInstallerMayTakeExactlyItsLimit) {
  const std::string bytes = decoded_base64(installer()["payloadBase64"]);
  // Moves the limit instead of the payload, because changing the payload would break its
  // signature. A limit equal to the size passes, and one byte less refuses the same bytes.
  for (std::size_t limit : {bytes.size(), bytes.size() - 1}) {
    for (bool chunked : {false, true}) {
      fake_.reset();
      serve_manifest(manifest());
      serve_installer(bytes, {.chunked = chunked});
      auto updates = backend({.installer_bytes = limit});
      const auto state = check(*updates);
      EXPECT_EQ(state.value().status, limit == bytes.size() ? "downloaded" : "error")
          << limit << (chunked ? " chunked" : " declared");
    }
  }
}

// Calls the fetch function directly with its own client, so the answer is a Result error and not a
// state. A reader that waited for the declared length would hang, as just three bytes of body are
// sent.
TEST_F(UpdateCheck, ADeclaredLengthOverTheLimitIsRefusedBeforeTheBody) {
  // 2^28 + 1 declared: refused on the head, the few bytes sent never wait to complete.
  fake_.script(
      "GET", "/big",
      {{.headers = {{"content-length", std::to_string(kMaxInstallerBytes + 1)}}, .body = "ELF"}},
      kHost);
  // Uses the fixture's routing, without which the request would not reach the fake services.
  auto client = platform::make_curl_http_client({.routing = fake_.routing()});
  const auto url = platform::parse_url("https://updates.example/big").value();
  const auto fetched = test::run_task(
      runtime_,
      fetch_update_resource(*client, url, "application/octet-stream", kMaxInstallerBytes));
  EXPECT_EQ(fetched.error(), kUpdateFailedMessage);
}

// Four bytes every 500 ms are 8 bytes a second, so about 24 bytes can arrive within the 3 seconds.
// Data keeps coming all the while, so it is the total time that ends the download and not a silent
// connection. The payload must stay longer than that for the test to mean anything.
TEST_F(UpdateCheck, AnInstallerSlowerThanTheTotalLimitFails) {
  serve_manifest(manifest());
  serve_installer(decoded_base64(installer()["payloadBase64"]),
                  {.pace_bytes = 4, .pace_every_ms = 500});
  auto updates = backend({.total_timeout = std::chrono::seconds(3)});
  const auto state = check(*updates);
  EXPECT_EQ(state.value().status, "error");
  EXPECT_FALSE(state.value().can_install);
  EXPECT_EQ(fake_.requests().size(), 2u);
}

TEST_F(UpdateCheck, TwoRunsMakeOneRequest) {
  serve_manifest(FakeReply{.body = manifest("0.6.9").dump(), .hold = true});
  auto updates = backend();
  auto first = std::async(std::launch::async, [&] { return check(*updates); });
  // Waits until the first run sits on its held request. Without this the second run could start
  // first and block on the held reply itself.
  fake_.wait_held(1);
  // Returns while the first run is still held: the second run reports the running check instead of
  // queueing behind it.
  const auto second = check(*updates);
  EXPECT_EQ(second.value().status, "checking");
  EXPECT_FALSE(second.value().can_check);
  fake_.release();
  EXPECT_EQ(first.get().value().status, "idle");
  EXPECT_EQ(fake_.requests().size(), 1u);
  // The permit came back.
  serve_manifest(manifest("0.6.9"));
  EXPECT_EQ(check(*updates).value().message, "Yeni sürüm bulunamadı.");
  EXPECT_EQ(fake_.requests().size(), 2u);
}

TEST_F(UpdateCheck, ACloseEndsARunningDownloadAndItsAbortLetsTheNextCheckRun) {
  // The manifest is answered normally and only the installer is held, so the run stops in the
  // middle of the download.
  serve_manifest(manifest());
  serve_installer(decoded_base64(installer()["payloadBase64"]), {.hold = true});
  // Far past the wait below: only the close can end the download.
  auto updates = backend({.total_timeout = std::chrono::minutes(10)});
  auto running = std::async(std::launch::async, [&] { return check(*updates); });
  // Makes sure the installer request is under way, so the close meets a running download and not
  // the manifest fetch.
  fake_.wait_held(1);
  mark_updates_closing(*updates);
  // Only a hung run waits this long; the held reply is let go so that it can end.
  const bool ended = running.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  // Must come before the assertion: a failed ASSERT returns from the test, and the destructor of a
  // future from std::async waits for its thread, which would hang on a reply still held.
  fake_.release();
  ASSERT_TRUE(ended) << "the close left the download running";
  // Nothing was refused: the state says that the download stopped, and a check may run.
  const auto state = running.get();
  EXPECT_EQ(state.value().status, "idle");
  EXPECT_EQ(state.value().message,
            "İndirme pencere kapanırken durdu. Güncellemeleri yeniden denetleyebilirsin.");
  EXPECT_TRUE(state.value().can_check);
  EXPECT_FALSE(state.value().can_install);
  EXPECT_EQ(events_.statuses(), (std::vector<std::string>{"checking", "downloading", "idle"}));
  EXPECT_EQ(fake_.dropped(), 1u);

  // A run started while the close is pending ends at once; after its abort one runs again.
  serve_manifest(manifest("0.6.9"));
  EXPECT_EQ(check(*updates).value().message,
            "Denetim pencere kapanırken durdu. Güncellemeleri yeniden denetleyebilirsin.");
  // Still the two requests of the first run, so the check during the pending close did not touch
  // the network. The manifest scripted above stays unused until the resumed check takes it.
  EXPECT_EQ(request_paths().size(), 2u);
  resume_updates_after_close_abort(*updates);
  EXPECT_EQ(check(*updates).value().message, "Yeni sürüm bulunamadı.");
}

// The page is told nothing either: the answer comes back to the caller without an event.
TEST_F(UpdateCheck, NoChannelMeansNoRequest) {
  auto updates = backend({}, ordered_json::object());
  EXPECT_EQ(check(*updates).value().status, "unconfigured");
  EXPECT_EQ(fake_.requests().size(), 0u);
  EXPECT_EQ(events_.count(), 0u);
}

// A lost state shows up as a Result error, unlike a refused release, which gives a state with
// status "error". Functions without a result have to return quietly, so the zero event count at
// the end is what checks them.
TEST_F(UpdateCheck, APoisonedStateAnswersTheGenericFailureEverywhere) {
  auto updates = backend();
  poison(*updates);
  EXPECT_EQ(update_state_snapshot(*updates).error(), kUpdateFailedMessage);
  EXPECT_EQ(check(*updates).error(), kUpdateFailedMessage);
  EXPECT_EQ(set_update_status(*updates, events_.emitter(), "idle", "x").error(),
            kUpdateFailedMessage);
  EXPECT_EQ(mark_update_installing(*updates, 1, events_.emitter()).error(), kUpdateFailedMessage);
  EXPECT_FALSE(take_pending_update(*updates, 1));
  mark_update_failed(*updates, 1, events_.emitter());
  emit_update_state(*updates, events_.emitter());
  // The preference call reports its own message instead of the generic one, and must not leave a
  // file behind.
  EXPECT_EQ(write_update_preference(*updates, events_.emitter(), false).error(),
            kUpdatePreferenceMessage);
  EXPECT_EQ(events_.count(), 0u);
  EXPECT_EQ(fake_.requests().size(), 0u);
  EXPECT_FALSE(std::filesystem::exists(updates->preference_path()));
}

// Replaces the usual emitter by one that ruins the state on the first event. It locks the state
// itself, so it relies on the run emitting without holding that lock. The manifest request still
// goes out, but the run must notice the loss before it asks for the installer.
TEST_F(UpdateCheck, AStateLostDuringARunFetchesNoInstaller) {
  serve_manifest(manifest());
  auto updates = backend();
  // Poisoned right after the run announced "checking".
  const auto state = test::run_task(
      runtime_, run_update_check(*updates, [&updates](const ordered_json&) { poison(*updates); }));
  EXPECT_EQ(state.error(), kUpdateFailedMessage);
  EXPECT_EQ(request_paths(), std::vector<std::string>{"/manifest.json"});
}

// Pauses recorded with the requests made before each; ends the task after `pauses` of them.
class FakeTaskClock final : public UpdateTaskClock {
 public:
  // pauses must be at least 1: the counter is unsigned and is decremented before it is compared,
  // so 0 would wrap round and the task would go on.
  FakeTaskClock(test::FakeServices& fake, std::size_t pauses) : fake_(fake), left_(pauses) {}
  // Returns without waiting, so hours pass at once. The answer says whether the task goes on: with
  // 3 pauses it is true, true, false, and the third pause is logged although no check follows it.
  platform::Task<bool> pause(std::chrono::seconds duration) override {
    log.push_back(std::to_string(duration.count()) + "s after " +
                  std::to_string(fake_.requests().size()));
    co_return --left_ > 0;
  }
  std::vector<std::string> log;

 private:
  test::FakeServices& fake_;
  std::size_t left_;
};

TEST_F(UpdateCheck, TheTaskChecksTenSecondsAfterStartThenFourHoursAfterEachCheck) {
  // Repeated, because the task fetches the manifest more than once.
  fake_.script("GET", "/manifest.json", {{.body = manifest("0.6.9").dump(), .repeat = true}},
               kHost);
  auto updates = backend();
  auto clock = std::make_shared<FakeTaskClock>(fake_, 3);
  run_to_end(run_update_task(*updates, events_.emitter(), clock));
  // 14400 seconds are four hours. The counts 0, 1, 2 show one check between two pauses, and that
  // the long wait begins after the check has made its request.
  EXPECT_EQ(clock->log,
            (std::vector<std::string>{"10s after 0", "14400s after 1", "14400s after 2"}));
}

TEST_F(UpdateCheck, TheTaskReadsTheFlagAtEachWakeUp) {
  fake_.script("GET", "/manifest.json", {{.body = manifest("0.6.9").dump(), .repeat = true}},
               kHost);
  test::write_bytes(folder_ / std::string(kUpdatePreferenceFileName), R"({"automatic":false})");
  auto updates = backend();
  // Switched on during the first pause: counts from the wake-up after it.
  class SwitchingClock final : public UpdateTaskClock {
   public:
    SwitchingClock(UpdateBackend& updates, test::FakeServices& fake)
        : updates_(updates), fake_(fake) {}
    platform::Task<bool> pause(std::chrono::seconds) override {
      // Recorded before the flag is changed, so each entry tells how many checks the earlier
      // wake-ups made.
      requests.push_back(fake_.requests().size());
      // The size is 2 during the second pause, so the first wake-up still sees the flag off and
      // the second sees it on.
      if (requests.size() == 2) (void)write_update_preference(updates_, nullptr, true);
      co_return requests.size() < 3;
    }
    std::vector<std::size_t> requests;

   private:
    UpdateBackend& updates_;
    test::FakeServices& fake_;
  };
  auto clock = std::make_shared<SwitchingClock>(*updates, fake_);
  run_to_end(run_update_task(*updates, events_.emitter(), clock));
  // 0 at the start, 0 after a wake-up that found the flag off, 1 after the wake-up that found it
  // on. The skipped check did not end the task.
  EXPECT_EQ(clock->requests, (std::vector<std::size_t>{0, 0, 1}));
}

TEST_F(UpdateCheck, TheTaskEndsAtOnceWithoutAChannel) {
  auto updates = backend({}, ordered_json::object());
  // Allows 100 pauses, so an empty log means that the task ended by itself and was not stopped by
  // the clock.
  auto clock = std::make_shared<FakeTaskClock>(fake_, 100);
  run_to_end(run_update_task(*updates, events_.emitter(), clock));
  EXPECT_TRUE(clock->log.empty());
}

TEST_F(UpdateCheck, ThePreferenceChangesFileAndFlagTogether) {
  auto updates = backend();
  const auto path = updates->preference_path();
  auto off = write_update_preference(*updates, events_.emitter(), false);
  ASSERT_TRUE(off);
  EXPECT_FALSE(off.value().automatic);
  // Compares raw bytes, so the written form without blanks is fixed too.
  EXPECT_EQ(test::read_bytes(path), R"({"automatic":false})");
  EXPECT_EQ(events_.statuses(), std::vector<std::string>{"idle"});

  // A failed rename: the old bytes, the old flag, no temporary file, no event.
  test::FaultyFileSystem files;
  // Names the one file system call that fails; with the rename failing, the new content never
  // takes the place of the old file.
  files.failing_call = "rename";
  EXPECT_EQ(write_update_preference(*updates, events_.emitter(), true, files).error(),
            kUpdatePreferenceMessage);
  EXPECT_EQ(test::read_bytes(path), R"({"automatic":false})");
  EXPECT_FALSE(update_state_snapshot(*updates).value().automatic);
  // One entry, the preference file itself, is all the folder may hold. A leftover temporary file
  // would make it two.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()),
                          std::filesystem::directory_iterator()),
            1);
  EXPECT_EQ(events_.count(), 1u);

  // A file that does not read is never replaced.
  test::write_bytes(path, R"({"automatic":"false"})");
  // The value is the text "false" and not a boolean, so the file counts as unreadable. The write
  // has to look at the existing file before it replaces it.
  EXPECT_EQ(write_update_preference(*updates, events_.emitter(), true).error(),
            kUpdatePreferenceMessage);
  EXPECT_EQ(test::read_bytes(path), R"({"automatic":"false"})");

  // Nothing changes while an install is armed.
  test::write_bytes(path, R"({"automatic":false})");
  // Puts a verified update straight into the state, since arming needs one and this test downloads
  // nothing. The guard is a temporary that ends with the statement, so the lock is free again for
  // the call below.
  updates->state().lock().value()->verified = test::verified_update_of("", "ELF");
  ASSERT_TRUE(mark_update_installing(*updates, 1, events_.emitter()));
  EXPECT_EQ(write_update_preference(*updates, events_.emitter(), true).error(),
            kUpdatePreferenceMessage);
  EXPECT_EQ(test::read_bytes(path), R"({"automatic":false})");
}

// Not an error: the call succeeds and returns the unchanged state, with automatic still false
// although true was asked for.
TEST_F(UpdateCheck, AnUnconfiguredBuildWritesNoPreference) {
  auto updates = backend({}, ordered_json::object());
  const auto state = write_update_preference(*updates, events_.emitter(), true);
  ASSERT_TRUE(state);
  EXPECT_EQ(state.value().status, "unconfigured");
  EXPECT_FALSE(state.value().automatic);
  EXPECT_FALSE(std::filesystem::exists(updates->preference_path()));
}

}  // namespace
}  // namespace tellora
