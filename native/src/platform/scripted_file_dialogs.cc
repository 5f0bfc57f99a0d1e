/*
 * Answers dialogs from a script, one line per call, with a mutex keeping calls in turn. The
 * request is logged before its answer is looked up, so a dialog that finds no answer is still
 * recorded.
 */
#include "platform/scripted_file_dialogs.h"

#include <glib.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

namespace tellora::platform {
namespace {

std::string kind_name(DialogKind kind) { return kind == DialogKind::Save ? "save" : "open"; }

}  // namespace

ScriptedFileDialogs::ScriptedFileDialogs(std::filesystem::path answers, std::filesystem::path log)
    : answers_(std::move(answers)), log_(std::move(log)) {}

DialogChoice ScriptedFileDialogs::ask(const DialogRequest& request) {
  std::lock_guard lock(mutex_);
  if (!log_.empty()) {
    nlohmann::ordered_json entry = {{"kind", kind_name(request.kind)},
                                    {"title", request.title},
                                    {"filter", request.filter.name},
                                    {"suggestedName", request.suggested_name}};
    std::ofstream(log_, std::ios::app) << entry.dump() << '\n';
  }
  // The file is read anew for every dialog, so a test may append answers as it goes.
  std::ifstream answers(answers_);
  std::string line;
  // With next_answer_ at 2 this reads three lines and keeps the third. When the file is too short
  // the counter stays put, so the next dialog tries the same line again.
  for (std::size_t index = 0; index <= next_answer_; ++index) {
    if (!std::getline(answers, line)) return std::nullopt;
  }
  ++next_answer_;
  // The counter has already moved on, so a blank line uses up a turn just as "cancel" does.
  if (line == "cancel" || line.empty()) return std::nullopt;
  if (line.rfind("file:", 0) == 0 || line.find("://") != std::string::npos) return line;
  // GLib converts only absolute paths; a relative one gives null and counts as no choice.
  gchar* uri = g_filename_to_uri(line.c_str(), nullptr, nullptr);
  if (!uri) return std::nullopt;
  std::string choice(uri);
  g_free(uri);
  return choice;
}

}  // namespace tellora::platform
