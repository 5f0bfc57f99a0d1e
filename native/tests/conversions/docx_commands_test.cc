/*
 * Runs save_docx from the JSON bytes of a request to the file on disk, with dialog answers queued
 * beforehand in dialogs_. A request passes its own checks first, then the dialog picks a path,
 * then the target is judged and written. The tests look at the answer, at what the dialog was
 * asked and at the files left behind. The last test also reaches into the workspace store, which
 * holds the file operation slot and the close epoch that a running save depends on.
 */
#include "conversions/docx_commands.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "conversions/docx_storage.h"
#include "documents/file_operation.h"
#include "support/commands_fixture.h"
#include "support/zip_builder.h"

// Cases name only the fields they change; the others keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tellora {
namespace {

// Gives the bytes in the form a request carries them, one number per byte. The loop variable is
// unsigned so that 0xFF becomes 255; a signed char would give -1, which save_docx refuses.
nlohmann::json as_numbers(const std::string& bytes) {
  nlohmann::json array = nlohmann::json::array();
  for (unsigned char byte : bytes) array.push_back(byte);
  return array;
}

// A file that cannot be opened reads as an empty string, so a comparison with expected bytes still
// fails when the file is missing.
std::string read(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

class SaveDocxTest : public test::CommandsTest {
 protected:
  // The defaults form a request that passes the checks, so a test names just the argument it is
  // about.
  CommandAnswer save_docx_call(nlohmann::json bytes, std::string name = "Rapor",
                               std::string id = "belge-1") {
    return test::run_task(runtime_, save_docx(backend_, runtime_, dialogs_, main_, std::move(bytes),
                                              std::move(name), std::move(id)));
  }
  const std::string package_ = test::build_zip(test::minimal_docx());
};

TEST_F(SaveDocxTest, RefusesABadRequestBeforeAnyDialog) {
  struct Case {
    nlohmann::json bytes;
    std::string name;
    std::string id;
    std::string_view message;
  };
  // Each of these characters takes 4 bytes in UTF-8 but 2 units in UTF-16. 101 of them are 202
  // units, over the limit of 200 that the name of 201 letters also crosses.
  std::string astral;
  for (int i = 0; i < 101; i++) astral += "\xF0\x9F\x98\x80";
  // Each row spoils one thing in a request that is otherwise accepted. The first four break the id
  // or the name. The others break the bytes: 256, -1 and 4.5 are no byte values, "PK" is a string
  // and not an array, and the last row has one byte after the end of the package.
  const Case cases[] = {
      {as_numbers(package_), "a", std::string(81, 'a'), kDocxRequestMessage},
      {as_numbers(package_), "a", "belge_1", kDocxRequestMessage},
      {as_numbers(package_), std::string(201, 'a'), "b", kDocxRequestMessage},
      {as_numbers(package_), astral, "b", kDocxRequestMessage},
      {nlohmann::json::array({80, 75, 3, 256}), "a", "b", kDocxArchiveMessage},
      {nlohmann::json::array({80, 75, 3, -1}), "a", "b", kDocxArchiveMessage},
      {nlohmann::json::array({80, 75, 3, 4.5}), "a", "b", kDocxArchiveMessage},
      {"PK", "a", "b", kDocxArchiveMessage},
      {as_numbers(package_ + "x"), "a", "b", kDocxArchiveMessage},
  };
  for (const auto& c : cases) {
    auto answer = save_docx_call(c.bytes, c.name, c.id);
    ASSERT_FALSE(answer) << c.name.size() << " " << c.id;
    EXPECT_EQ(answer.error(), c.message);
  }
  // No dialog was asked for in the whole loop, so the refusals came from the request alone.
  EXPECT_TRUE(dialogs_.asked().empty());
}

TEST_F(SaveDocxTest, PassesAHundredAstralCharacters) {
  std::string astral;
  // 100 characters are 200 UTF-16 units, exactly the limit, although they take 400 bytes. A limit
  // counted in bytes would refuse this name.
  for (int i = 0; i < 100; i++) astral += "\xF0\x9F\x98\x80";
  // Cancelling ends the call with a success answer, so the test sees that the name passed without
  // writing a file.
  dialogs_.cancel();
  auto answer = save_docx_call(as_numbers(package_), astral);
  ASSERT_TRUE(answer) << answer.error();
}

TEST_F(SaveDocxTest, CancellingWritesNothing) {
  dialogs_.cancel();
  auto answer = save_docx_call(as_numbers(package_), "Rapor: taslak");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer.value(), nlohmann::ordered_json({{"canceled", true}}));
  auto asked = dialogs_.asked();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].title, "Word belgesi olarak dışa aktar");
  EXPECT_EQ(asked[0].filter.name, "Word belgesi");
  EXPECT_EQ(asked[0].filter.extensions, std::vector<std::string>{"docx"});
  // The colon of "Rapor: taslak" becomes a hyphen before the extension is added.
  EXPECT_EQ(asked[0].suggested_name, "Rapor- taslak.docx");
  // The folder must be wholly empty, which also rules out a temporary file left by a cancelled
  // save.
  EXPECT_TRUE(std::filesystem::is_empty(files_.path()));
}

TEST_F(SaveDocxTest, WritesAndKeepsTheReplacedPackage) {
  auto target = files_.path() / "rapor.docx";
  dialogs_.choose(target);
  auto first = save_docx_call(as_numbers(package_));
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first.value()["path"], saved_path("rapor.docx").string());
  EXPECT_EQ(read(target), package_);
  // The document part differs from the one in package_, so the reads below can tell the new file
  // from its backup.
  auto second_package = test::build_zip({{.name = "[Content_Types].xml"},
                                         {.name = "_rels/.rels"},
                                         {.name = "word/document.xml", .data = "<y/>"}});
  dialogs_.choose(target);
  ASSERT_TRUE(save_docx_call(as_numbers(second_package)));
  EXPECT_EQ(read(target), second_package);
  // The backup holds the bytes that the second save replaced, under the full file name plus
  // ".previous".
  EXPECT_EQ(read(files_.path() / "rapor.docx.previous"), package_);
}

TEST_F(SaveDocxTest, AddsTheExtensionButNeverOverAnExistingFile) {
  dialogs_.choose(files_.path() / "x");
  ASSERT_TRUE(save_docx_call(as_numbers(package_)));
  EXPECT_EQ(read(files_.path() / "x.docx"), package_);
  // The same choice now leads to an existing x.docx. The dialog was answered with "x", so
  // replacing x.docx was not confirmed and the save is refused without making a backup.
  dialogs_.choose(files_.path() / "x");
  EXPECT_FALSE(save_docx_call(as_numbers(package_)));
  EXPECT_FALSE(std::filesystem::exists(files_.path() / "x.docx.previous"));
}

TEST_F(SaveDocxTest, RefusesAnotherExtensionAndAFileThatIsNoPackage) {
  dialogs_.choose(files_.path() / "eski.doc");
  auto wrong = save_docx_call(as_numbers(package_));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), kDocxExtensionMessage);
  {
    // The inner block closes the stream, which puts the text on disk before the save looks at the
    // file.
    std::ofstream other(files_.path() / "not.docx");
    other << "düz metin";
  }
  // The extension is right here, so the refusal comes from the content: an existing file is
  // replaced just when it is itself a valid package.
  dialogs_.choose(files_.path() / "not.docx");
  auto refused = save_docx_call(as_numbers(package_));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kDocxArchiveMessage);
  EXPECT_EQ(read(files_.path() / "not.docx"), "düz metin");
}

TEST_F(SaveDocxTest, RefusesWhileTheSlotIsTakenAndWhenACloseOvertookTheDialog) {
  // Takes the slot directly in the store, in the place of another file operation that is still
  // running.
  auto held = on_store([](WorkspaceStore& store) { return claim_file_operation(store); });
  ASSERT_TRUE(held);
  auto busy = save_docx_call(as_numbers(package_));
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error(), kFileOperationBusyMessage);
  // Without this release the next call would also be answered as busy and would not get as far as
  // its dialog.
  release_file_operation(backend_);
  // The callback moves the close epoch on while the save waits for its dialog, and then a valid
  // path is chosen. The save must notice the change after the dialog and give up before it writes.
  dialogs_.choose_after(
      [this] { (void)on_store([](WorkspaceStore& store) { return next_close_epoch(store); }); },
      files_.path() / "kapanis.docx");
  auto overtaken = save_docx_call(as_numbers(package_));
  ASSERT_FALSE(overtaken);
  EXPECT_EQ(overtaken.error(), kFileOperationCancelledMessage);
  EXPECT_FALSE(std::filesystem::exists(files_.path() / "kapanis.docx"));
}

}  // namespace
}  // namespace tellora
