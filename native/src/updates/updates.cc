/*
 * Runs self-update as a small state machine kept in one locked record. A check goes from
 * `run_update_check` through `check_and_download`, which fetches the manifest and then the
 * installer, and `keep_verified` stores what passed. A close then arms that update with its epoch,
 * takes it for installing, or disarms it after a failure. Functions change the record inside a
 * lock scope and emit after leaving it, because emitting locks the record again for a fresh
 * snapshot. The check permit keeps runs from overlapping, while the close signal cuts their
 * transfers short.
 */
#include "updates/updates.h"

#include <utility>

#include "updates/manifest_json.h"
#include "updates/minisign.h"
#include "updates/release_version.h"
#include "updates/update_channel.h"
#include "updates/update_endpoint.h"
#include "updates/update_preference.h"

// GCC 12 at -O2 takes the coroutine frames' own sized delete of asio's awaitables for a
// mismatch with their own new (a known false positive of its coroutine lowering).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace tellora {
namespace {

constexpr std::string_view kUnconfiguredMessage =
    "Bu paket için imzalı güncelleme kanalı yapılandırılmadı.";
constexpr std::string_view kReadyMessage = "Güncellemeleri denetleyebilirsin.";
constexpr std::string_view kPreferenceUnreadableMessage =
    "Güncelleme tercihi okunamadı. Otomatik denetim kapalı.";
constexpr std::string_view kCheckingMessage = "Güncelleme denetleniyor…";
constexpr std::string_view kDownloadingMessage = "İmzalı güncelleme indiriliyor…";
constexpr std::string_view kNoNewerMessage = "Yeni sürüm bulunamadı.";
constexpr std::string_view kInstallingMessage =
    "Belgeler kaydediliyor ve güncelleme kuruluma hazırlanıyor.";
constexpr std::string_view kInstallFailedMessage = "Güncelleme kurulamadı. Belgen açık kaldı.";
// A close ended the transfer: nothing was checked, and the next check starts afresh.
constexpr std::string_view kCheckStoppedMessage =
    "Denetim pencere kapanırken durdu. Güncellemeleri yeniden denetleyebilirsin.";
constexpr std::string_view kDownloadStoppedMessage =
    "İndirme pencere kapanırken durdu. Güncellemeleri yeniden denetleyebilirsin.";

// While one of these statuses stands, the snapshot turns off both `can_check` and `can_install`;
// "idle", "downloaded" and "error" count as at rest.
bool is_busy(const std::string& status) {
  return status == "checking" || status == "downloading" || status == "installing";
}

// The missing channel is tested first, so an unconfigured build does not report an unreadable
// preference file. Both refusals start with `automatic` off, whereas a missing file reads as true
// and starts "idle" with it on.
UpdateBackend::Record starting_record(bool configured, const Result<bool>& preference) {
  if (!configured) return {"unconfigured", std::string(kUnconfiguredMessage), false, {}, {}};
  if (!preference) return {"error", std::string(kPreferenceUnreadableMessage), false, {}, {}};
  return {"idle", std::string(kReadyMessage), preference.value(), {}, {}};
}

// A missing block, a missing key and a key that is not a string all give empty text. The key is
// not decoded here; one that does not decode ends a check as failed.
std::string updater_key(const nlohmann::ordered_json& plugin_settings) {
  const auto block = plugin_settings.find("updater");
  if (block == plugin_settings.end() || !block->is_object()) return {};
  const auto key = block->find("pubkey");
  return key != block->end() && key->is_string() ? key->get<std::string>() : std::string();
}

// What steps after the manifest lead to, before the state is told.
enum class Outcome { Failed, CheckStopped, DownloadStopped, NoNewer, Verified };

// `update` is filled for `Verified` alone; the default value is a plain failure.
struct CheckResult {
  Outcome outcome = Outcome::Failed;
  std::optional<VerifiedUpdate> update;
};

CheckResult failed() { return {}; }

// A transfer that failed once the close fired was ended by it, not refused by the channel.
CheckResult failed_or(Outcome stopped, const platform::CancelSource& closing) {
  // The signal alone decides, so a network error that happens to arrive after the close fired is
  // also told as stopped.
  return closing.cancelled() ? CheckResult{stopped, std::nullopt} : failed();
}

// Fetches, evaluates, downloads and verifies; touches the state only for "downloading".
platform::Task<CheckResult> check_and_download(UpdateBackend& updates, const UpdateEmitter& emit,
                                               platform::Url endpoint) {
  const UpdateCheckLimits& limits = updates.options().limits;
  platform::HttpClientOptions client_options{
      .connect_timeout = limits.connect_timeout,
      .total_timeout = limits.total_timeout,
      .threads = 1,
      .routing = updates.options().routing,
  };
  const auto& factory = updates.options().client_factory;
  auto client = factory ? factory(client_options) : platform::make_curl_http_client(client_options);
  if (!client) co_return failed();
  // Taken once, so both transfers and `failed_or` look at the signal this run began with, even if
  // an aborted close renews the backend's own meanwhile.
  const platform::CancelSource closing = updates.close_signal();

  auto fetch_manifest =
      fetch_update_resource(*client, endpoint, "application/json", limits.manifest_bytes, closing);
  auto manifest_bytes = co_await std::move(fetch_manifest);
  if (!manifest_bytes) co_return failed_or(Outcome::CheckStopped, closing);
  auto manifest = parse_manifest_json(manifest_bytes.value());
  if (!manifest) co_return failed();

  // The key is decoded before the installer is requested, so a bad key or an unreadable running
  // version costs no large download.
  const auto key = decode_minisign_public_key(updates.public_key());
  const auto running = parse_release_version(updates.version());
  if (!key || !running) co_return failed();
  auto evaluated = evaluate_manifest(*manifest, *running);
  if (!evaluated) co_return failed();
  if (!evaluated.value()) co_return CheckResult{Outcome::NoNewer, std::nullopt};
  UpdateDescription description = std::move(*std::move(evaluated).value());

  // No request ever goes to another origin than the endpoint's.
  if (!check_https_endpoint(description.url) || !same_origin(description.url, endpoint)) {
    co_return failed();
  }
  // This also announces the change. A poisoned lock ends the run here, before the second request.
  if (!set_update_status(updates, emit, "downloading", kDownloadingMessage)) co_return failed();

  auto fetch_installer = fetch_update_resource(*client, description.url, "application/octet-stream",
                                               limits.installer_bytes, closing);
  auto installer = co_await std::move(fetch_installer);
  if (!installer) co_return failed_or(Outcome::DownloadStopped, closing);
  // The whole body is in memory at this point, and bytes that fail the check are dropped with this
  // coroutine without reaching the shared record.
  if (!verify_installer(*key, description, installer.value())) co_return failed();
  co_return CheckResult{Outcome::Verified,
                        VerifiedUpdate{std::move(description), std::make_shared<const std::string>(
                                                                   std::move(installer).value())}};
}

// Stores the verified update and announces it; the answer's failure is the run's answer.
Result<> keep_verified(UpdateBackend& updates, const UpdateEmitter& emit, VerifiedUpdate update) {
  // Built first, because `update` is moved into the record below.
  std::string message = "Tellora " + update.description.version.text() +
                        " indirildi. Kaydet ve yeniden başlat ile "
                        "kurabilirsin.";
  {
    // This hold ends before `set_update_status`, which locks again. In between, the record has the
    // update but still says "downloading", so `mark_update_installing` refuses and `can_install`
    // stays false until the status follows.
    auto state = updates.state().lock();
    if (!state) return fail(kUpdateFailedMessage);
    (*state)->verified = std::move(update);
  }
  return set_update_status(updates, emit, "downloaded", message);
}

}  // namespace

nlohmann::ordered_json UpdateState::to_json() const {
  // An ordered object keeps insertion order, so the assignments below fix the order of the keys.
  nlohmann::ordered_json record;
  record["version"] = version;
  record["status"] = status;
  record["automatic"] = automatic;
  record["message"] = message;
  record["canCheck"] = can_check;
  record["canInstall"] = can_install;
  return record;
}

// Members are initialized in the order the class declares them, not the order written here.
// `public_key_` needs `endpoint_`, and `state_` needs both `endpoint_` and `preference_path_`, so
// moving those declarations would read members not yet built.
UpdateBackend::UpdateBackend(const nlohmann::ordered_json& plugin_settings, std::string version,
                             const std::filesystem::path& data_folder, UpdateBackendOptions options)
    : endpoint_(accept_update_endpoint(plugin_settings)),
      public_key_(endpoint_ ? updater_key(plugin_settings) : std::string()),
      preference_path_(data_folder / kUpdatePreferenceFileName),
      version_(std::move(version)),
      options_(std::move(options)),
      // The preference is read whether or not the channel was accepted.
      state_(starting_record(endpoint_.has_value(), read_update_preference(preference_path_))) {}

std::optional<UpdateCheckPermit> UpdateBackend::try_check_permit() {
  bool expected = false;
  // The exchange turns false into true for one caller; another caller finds true and leaves at
  // once. The permit points at this member and stores false when destroyed, so the backend must
  // outlive it.
  if (!check_running_.compare_exchange_strong(expected, true)) return std::nullopt;
  return UpdateCheckPermit(&check_running_);
}

std::shared_ptr<UpdateBackend> init_update_controller(const config::AppConfiguration& config,
                                                      const std::filesystem::path& data_folder,
                                                      UpdateBackendOptions options) {
  // Reads `options` before it is moved into the constructor below.
  auto settings = updater_settings(config.plugin_settings, options.test_updater, options.routing);
  return std::shared_ptr<UpdateBackend>(
      new UpdateBackend(settings, config.version, data_folder, std::move(options)));
}

Result<UpdateState> update_state_snapshot(UpdateBackend& updates) {
  auto state = updates.state().lock();
  if (!state) return fail(kUpdateFailedMessage);
  const UpdateBackend::Record& record = **state;
  // The two flags are derived for each snapshot, not stored. With a held update, "downloaded"
  // gives `can_install` true and "installing" gives false; after a failed install the status is
  // "error" with the update still held, so it is true again.
  const bool idle = !is_busy(record.status);
  return UpdateState{
      .version = updates.version(),
      .status = record.status,
      .automatic = record.automatic,
      .message = record.message,
      .can_check = updates.endpoint().has_value() && idle,
      .can_install = record.verified.has_value() && idle,
  };
}

void emit_update_state(UpdateBackend& updates, const UpdateEmitter& emit) {
  // Locks afresh, so a change made by another thread since the caller's own may already be
  // included. An empty emitter is allowed and sends nothing.
  auto snapshot = update_state_snapshot(updates);
  if (snapshot && emit) emit(snapshot.value().to_json());
}

Result<> set_update_status(UpdateBackend& updates, const UpdateEmitter& emit,
                           std::string_view status, std::string_view message) {
  {
    // The inner scope releases the lock before `emit_update_state` takes it again.
    auto state = updates.state().lock();
    if (!state) return fail(kUpdateFailedMessage);
    (*state)->status = status;
    (*state)->message = message;
  }
  emit_update_state(updates, emit);
  return {};
}

Result<> mark_update_installing(UpdateBackend& updates, std::uint64_t epoch,
                                const UpdateEmitter& emit) {
  {
    auto state = updates.state().lock();
    if (!state) return fail(kUpdateFailedMessage);
    UpdateBackend::Record& record = **state;
    // Tested and armed under one hold, so two closes cannot both arm the update. A held update
    // passes with status "downloaded", or with "error" after `mark_update_failed` disarmed an
    // earlier attempt, which makes a retry under a new epoch possible.
    if (!record.verified || record.armed_install || record.status == "checking" ||
        record.status == "downloading") {
      return fail(kNoUpdateReadyMessage);
    }
    record.armed_install = epoch;
    record.status = "installing";
    record.message = kInstallingMessage;
  }
  emit_update_state(updates, emit);
  return {};
}

void mark_update_failed(UpdateBackend& updates, std::uint64_t epoch, const UpdateEmitter& emit) {
  {
    auto state = updates.state().lock();
    // An empty `armed_install` differs from every epoch, so this also covers an install that was
    // not armed. Armed for 7 and called with 6, it returns without an event. On a match the held
    // update stays in the record.
    if (!state || (*state)->armed_install != epoch) return;
    (*state)->armed_install.reset();
    (*state)->status = "error";
    (*state)->message = kInstallFailedMessage;
  }
  emit_update_state(updates, emit);
}

std::optional<VerifiedUpdate> take_pending_update(UpdateBackend& updates, std::uint64_t epoch) {
  auto state = updates.state().lock();
  // Taking does not disarm: a second call with the same epoch gives the update again, and
  // `mark_update_failed` can still match it if the install goes wrong.
  if (!state || (*state)->armed_install != epoch || !(*state)->verified) return std::nullopt;
  return (*state)->verified;
}

// Firing the signal leaves the record alone; the running check notices through its failed transfer
// and sets "idle" itself.
void mark_updates_closing(const UpdateBackend& updates) { updates.mark_closing(); }

void resume_updates_after_close_abort(const UpdateBackend& updates) {
  updates.resume_after_close_abort();
}

// `client` and `url` are references used by a coroutine, so the caller must keep both alive until
// the task has finished, as `check_and_download` does by awaiting it in place.
platform::Task<Result<std::string>> fetch_update_resource(
    platform::HttpClient& client, const platform::Url& url, std::string_view media_type,
    std::size_t limit, std::optional<platform::CancelSource> cancel) {
  platform::HttpRequest request;
  request.method = "GET";
  request.url = url.href();
  // "identity" asks for the body without a content coding, since the signature is checked over
  // exactly the bytes received.
  request.headers = {{"accept", std::string(media_type)}, {"accept-encoding", "identity"}};
  request.body_limit = limit;
  // Nothing of a non-2xx answer is read.
  request.read_body = [](long status) { return status >= 200 && status <= 299; };
  auto send = client.send(std::move(request), std::move(cancel));
  auto outcome = co_await std::move(send);
  // `read_body` just decides whether a body is read. Without this second test an answered 404
  // would come back as a success; 204 passes, 304 fails.
  if (outcome.kind != platform::HttpOutcomeKind::Answered || outcome.response.status < 200 ||
      outcome.response.status > 299) {
    co_return fail(kUpdateFailedMessage);
  }
  co_return std::move(outcome.response.body);
}

platform::Task<Result<UpdateState>> run_update_check(UpdateBackend& updates, UpdateEmitter emit) {
  if (!updates.endpoint()) co_return update_state_snapshot(updates);
  platform::Url endpoint = *updates.endpoint();
  // The permit lives in the coroutine frame and so spans each suspension up to the final snapshot.
  // A caller that finds it taken gets the current state, such as "checking", as an ordinary answer
  // and not as a failure.
  auto permit = updates.try_check_permit();
  if (!permit) co_return update_state_snapshot(updates);

  {
    auto state = updates.state().lock();
    if (!state) co_return fail(kUpdateFailedMessage);
    UpdateBackend::Record& record = **state;
    // Tested and set in one hold: no run starts between arming an install and its close.
    if (record.armed_install || record.verified) {
      // Released by hand because the snapshot locks the state again while this scope is still
      // open.
      state.reset();
      co_return update_state_snapshot(updates);
    }
    record.status = "checking";
    record.message = kCheckingMessage;
  }
  emit_update_state(updates, emit);

  auto work = check_and_download(updates, emit, std::move(endpoint));
  CheckResult result = co_await std::move(work);
  // Each outcome leaves "checking" or "downloading" for a resting status, without which the page
  // would stay busy. A failed check is recorded as "error", yet the run still answers with that
  // state as a success.
  Result<> told = [&]() -> Result<> {
    switch (result.outcome) {
      case Outcome::Failed:
        return set_update_status(updates, emit, "error", kUpdateFailedMessage);
      case Outcome::CheckStopped:
        return set_update_status(updates, emit, "idle", kCheckStoppedMessage);
      case Outcome::DownloadStopped:
        return set_update_status(updates, emit, "idle", kDownloadStoppedMessage);
      case Outcome::NoNewer:
        return set_update_status(updates, emit, "idle", kNoNewerMessage);
      case Outcome::Verified:
        break;
    }
    // `Verified` alone reaches this line, and it comes with `update` set, so the dereference
    // holds.
    return keep_verified(updates, emit, std::move(*result.update));
  }();
  // `told` fails when the state lock is poisoned, not when the check itself failed.
  if (!told) co_return told.failure();
  // Taken while the permit is held: the answer is this run's own last state.
  co_return update_state_snapshot(updates);
}

platform::Task<Result<UpdateState>> check_for_updates(UpdateBackend& updates, UpdateEmitter emit) {
  auto run = run_update_check(updates, std::move(emit));
  co_return co_await std::move(run);
}

namespace {

class SystemUpdateTaskClock final : public UpdateTaskClock {
 public:
  platform::Task<bool> pause(std::chrono::seconds duration) override {
    co_await platform::sleep_for(duration);
    co_return true;
  }
};

}  // namespace

std::shared_ptr<UpdateTaskClock> system_update_task_clock() {
  return std::make_shared<SystemUpdateTaskClock>();
}

platform::Task<void> run_update_task(UpdateBackend& updates, UpdateEmitter emit,
                                     std::shared_ptr<UpdateTaskClock> clock) {
  if (!updates.endpoint()) co_return;
  // A false answer from the clock ends the task, here before any check and below between two.
  if (!co_await clock->pause(kFirstUpdateCheckDelay)) co_return;
  while (true) {
    // The flag is read at each wake-up: switching it on counts from the next one.
    if (auto state = update_state_snapshot(updates); state && state.value().automatic) {
      // `emit` is copied because later rounds need it too. The answer can be dropped, as the run
      // has already sent its states through the emitter.
      auto run = run_update_check(updates, emit);
      (void)co_await std::move(run);
    }
    // Counted from the end of the work, so a check of 40 s puts the next wake-up 14,440 s after
    // the last one. Once an update is held, later rounds return without a request.
    if (!co_await clock->pause(kUpdateCheckPause)) co_return;
  }
}

Result<UpdateState> write_update_preference(UpdateBackend& updates, const UpdateEmitter& emit,
                                            bool automatic, platform::FileSystem& files) {
  if (!updates.endpoint()) return update_state_snapshot(updates);
  {
    // Held across the read and the replacement: no install is armed and no status changes
    // meanwhile.
    auto state = updates.state().lock();
    // An armed install refuses the change before the file is touched.
    if (!state || (*state)->armed_install) return fail(kUpdatePreferenceMessage);
    // A file that does not read is never replaced through this command.
    if (!read_update_preference(updates.preference_path(), files))
      return fail(kUpdatePreferenceMessage);
    // The file goes first and the flag follows, so a failed write leaves the flag in memory as it
    // was. A missing file passed the read above as true, which lets the first write create it.
    if (!write_update_preference_file(updates.preference_path(), automatic, files)) {
      return fail(kUpdatePreferenceMessage);
    }
    (*state)->automatic = automatic;
  }
  // Outside the scope above, since both calls lock the state again.
  emit_update_state(updates, emit);
  return update_state_snapshot(updates);
}

}  // namespace tellora
