/*
 * Runs file dialogs that take their answers from a text file, one line per dialog, and write what
 * was asked to a log. The test drives one request through a path, a cancel, an exhausted file and
 * a late answer.
 */
#include "platform/scripted_file_dialogs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

namespace tellora::platform {
namespace {

TEST(ScriptedFileDialogs, AnswersInOrderAndLogsEachDialog) {
  auto folder = std::filesystem::temp_directory_path() / "tellora-dialog-test";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "answers") << "/tmp/a b.tlra\ncancel\n";
  ScriptedFileDialogs dialogs(folder / "answers", folder / "log");

  DialogRequest save{
      DialogKind::Save, "Belgeyi kaydet", {"Tellora belgesi (.tlra)", {"tlra"}}, "Ad.tlra"};
  // Answers are plain paths in the file but come back as file URIs, so the space in "a b" turns
  // into %20.
  EXPECT_EQ(dialogs.ask(save), std::optional<std::string>("file:///tmp/a%20b.tlra"));
  EXPECT_EQ(dialogs.ask(save), std::nullopt);
  EXPECT_EQ(dialogs.ask(save), std::nullopt);  // no answers left: cancelled
  // Appending after the answers ran out shows that the file is read again on a later ask,
  // continuing behind the lines already used.
  std::ofstream(folder / "answers", std::ios::app) << "/tmp/c.txt\n";
  EXPECT_EQ(dialogs.ask(save), std::optional<std::string>("file:///tmp/c.txt"));

  std::ifstream log(folder / "log");
  std::string line;
  ASSERT_TRUE(std::getline(log, line));
  EXPECT_EQ(nlohmann::json::parse(line), (nlohmann::json{{"kind", "save"},
                                                         {"title", "Belgeyi kaydet"},
                                                         {"filter", "Tellora belgesi (.tlra)"},
                                                         {"suggestedName", "Ad.tlra"}}));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tellora::platform
