// What the document command tests share: file dialogs answered by the test, a fixture
// with a fresh profile folder, a folder for the user's files, a real run time and a trusted
// window, and valid own document files.
#pragma once

#include <glib.h>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "documents/document_commands.h"
#include "platform/file_dialogs.h"
#include "platform/runtime.h"
#include "support/fake_window.h"
#include "support/run_task.h"
#include "support/temp_folder.h"

namespace tellora::test {

// Answers each dialog with the next queued answer; a dialog without one goes away without
// an answer (ask throws), as a dialog does whose window vanished.
class TestDialogs final : public platform::FileDialogs {
 public:
  using Answer = std::function<platform::DialogChoice()>;

  void push(Answer answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(answer));
  }
  void choose(const std::filesystem::path& path) {
    push([uri = file_uri(path)] { return uri; });
  }
  void choose_uri(std::string uri) {
    push([uri] { return uri; });
  }
  void cancel() {
    push([] { return platform::DialogChoice(); });
  }
  // Runs `during` while the dialog shows, then chooses `path`.
  void choose_after(std::function<void()> during, const std::filesystem::path& path) {
    push([during, uri = file_uri(path)] {
      during();
      return platform::DialogChoice(uri);
    });
  }

  std::vector<platform::DialogRequest> asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }

  platform::DialogChoice ask(const platform::DialogRequest& request) override {
    Answer next;
    {
      std::lock_guard lock(mutex_);
      asked_.push_back(request);
      if (answers_.empty()) throw std::runtime_error("the dialog gave no answer");
      next = std::move(answers_.front());
      answers_.pop_front();
    }
    return next();
  }

  static std::string file_uri(const std::filesystem::path& path) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (uri == nullptr) throw std::runtime_error("no URI for " + path.string());
    std::string text(uri);
    g_free(uri);
    return text;
  }

 private:
  mutable std::mutex mutex_;
  std::deque<Answer> answers_;                  // guarded by mutex_
  std::vector<platform::DialogRequest> asked_;  // guarded by mutex_
};

// A valid own document file of the document `id`.
inline std::string document_file(std::string_view id, std::string_view text = "Merhaba dünya") {
  return R"({"format":"tellora-document","version":1,"document":{"id":")" + std::string(id) +
         R"(","title":"Başlık","delta":{"ops":[{"insert":")" + std::string(text) +
         R"(\n"}]},"createdAt":"2026-01-05T09:30:00.125Z","updatedAt":"2026-01-05T09:30:00.125Z",)"
         R"("origin":"created","language":"tr","attribution":{"version":1,"contributions":[],)"
         R"("tokens":[],"presentation":"color","disclosure":true}}})";
}

class CommandsTest : public testing::Test {
 protected:
  CommandAnswer load() { return run_task(runtime_, load_workspace(backend_, runtime_, main_)); }
  CommandAnswer store(std::string text) {
    return run_task(runtime_, store_workspace(backend_, runtime_, main_, std::move(text)));
  }
  CommandAnswer block() { return run_task(runtime_, block_workspace(backend_, runtime_, main_)); }
  CommandAnswer open() {
    return run_task(runtime_, open_document(backend_, runtime_, dialogs_, main_));
  }
  CommandAnswer bind(std::string token, std::string id) {
    return run_task(runtime_,
                    bind_document(backend_, runtime_, main_, std::move(token), std::move(id)));
  }
  CommandAnswer save(std::string contents, std::string format, std::string id, bool save_as = false,
                     std::string name = "Mektup") {
    return run_task(runtime_,
                    save_document(backend_, runtime_, dialogs_, main_, std::move(contents),
                                  std::move(format), std::move(name), std::move(id), save_as));
  }

  // Runs `step` on the locked store from the test's thread.
  template <class F>
  auto on_store(F step) {
    return with_store(backend_, step);
  }

  // The path that a save reports for `name` in the files folder.
  std::filesystem::path saved_path(std::string_view name) const {
    return std::filesystem::canonical(files_.path()) / name;
  }

  TempFolder profile_;
  TempFolder files_;
  Backend backend_{open_workspace_store(profile_.path()).value()};
  test_support::FakeWindow main_{"main", "tellora://localhost/index.html"};
  TestDialogs dialogs_;
  platform::Runtime runtime_{2, 4};  // last: its threads stop before the rest goes away
};

}  // namespace tellora::test
