// The close protocol: the window closes and the process exits only after the page has
// stored its work and confirmed the close epoch it was given. Any refusal, failure or 20
// seconds of silence aborts the close and gives the page its controls back. Once the page's
// process has ended there is no one left to confirm: a close then exits at once, since what
// the page had not stored ended with it.
//
// Everything here runs as tasks on the worker pool; store steps go to the blocking pool
// under the store's lock. The host carries what the protocol needs of the shell, so tests
// can run it without a window.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/application.h"

namespace tellora {

inline constexpr std::string_view kWindowClosingMessage = "Pencere kapanıyor.";
inline constexpr std::string_view kStaleCloseMessage = "Kapanış isteği artık geçerli değil.";
inline constexpr std::string_view kAiStillRunningMessage =
    "AI isteği veya ayar kaydı henüz bitmediği için pencere kapatılmadı.";
inline constexpr std::string_view kOldConfirmationMessage = "Eski veya geçersiz kapanış onayı.";
inline constexpr std::string_view kInstallFailedMessage = "Güncelleme kurulamadı.";

struct CloseTimings {
  std::chrono::milliseconds watchdog{20'000};
  std::chrono::milliseconds ai_wait{12'000};
  // How long after the request the account work the close waits for may still run: less
  // than `ai_wait`, which begins later, so that the wait finds that work ended.
  std::chrono::milliseconds ai_work{11'000};
  std::chrono::milliseconds ai_poll{25};
  // How long after the request a close that has to end lets a Blogger exchange run: short of
  // `ai_wait`, which begins later, so that the operation has ended when the wait looks.
  std::chrono::milliseconds service_work{10'000};
  // How long a close without the page waits for the workspace writes it sent.
  std::chrono::milliseconds writes_wait{12'000};
};

// What the protocol needs of the running program.
struct CloseHost {
  platform::Runtime& runtime;
  const platform::StateRegistry& states;
  // Sends an event to window "main" when it exists; failures are ignored.
  std::function<void(std::string_view event, const nlohmann::ordered_json& payload)> emit_to_main;
  // Ends the event loop with this exit code.
  std::function<void(int code)> exit;
  // Ends the event loop with exit code 0, then releases the instance lock descriptors
  // `locks` and runs the program file just installed in this process.
  std::function<void(std::vector<int> locks)> restart;
  // Whether the process of window "main"'s page has ended.
  std::function<bool()> page_gone;
  // Waits until the keys typed into window "main" so far have reached its page, or the page
  // is gone or hangs; blocks, so it runs on the blocking pool. Null: nothing to wait for.
  std::function<void()> wait_for_typed_keys;
  CloseTimings timings;
  // A signal or the session asked to end: what a service still holds at the close's
  // deadline is ended there, not waited for, and an open file dialog is ended at once. A
  // close asked for by the window is not.
  bool must_end = false;
  // The program's file dialogs, which such a close ends; null: none.
  platform::FileDialogs* dialogs = nullptr;
};

// The host of the running program.
CloseHost close_host(platform::Application& app);

// Starts a close: answers the new epoch, or "Pencere kapanıyor." when one is under way.
platform::Task<Result<std::uint64_t>> request_close(CloseHost host, bool install);

// Starts `request_close` as a task whose answer is dropped (close button, exit requests).
void spawn_close_request(CloseHost host);

// Told that the main window's page has ended: a close it was announced exits now.
void spawn_close_after_page_gone(CloseHost host);

// The page's answers to "tellora:before-close": JSON null, or a text.
platform::Task<Result<nlohmann::ordered_json>> close_ready(CloseHost host,
                                                           const platform::CallingWindow& window,
                                                           std::uint64_t epoch);
platform::Task<Result<nlohmann::ordered_json>> close_failed(CloseHost host,
                                                            const platform::CallingWindow& window,
                                                            std::uint64_t epoch);

// The page's install command: with a verified update held, starts a close with its
// installation armed and answers JSON null; else the refusal.
platform::Task<Result<nlohmann::ordered_json>> request_update_install(
    CloseHost host, const platform::CallingWindow& window);

// Gives the backends and the page their state back after a close of `epoch` ended.
void abort_close(const CloseHost& host, std::uint64_t epoch);

}  // namespace tellora
