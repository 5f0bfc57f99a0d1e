/*
 * Tests how an image for Instagram is checked, converted from JSON numbers, named and saved. The
 * plain functions are called directly on vectors and short literals. The fixture either runs the
 * whole command with a scripted dialog or calls only the write step under a claimed file
 * operation, so target rules can be tried without a dialog.
 */
#include "outputs/instagram_image.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "commands/file_access.h"
#include "documents/file_operation.h"
#include "support/commands_fixture.h"
#include "support/test_vectors.h"

namespace tellora {
namespace {

using test::from_hex;

nlohmann::json vectors() {
  std::ifstream in(std::string(TELLORA_VECTORS_DIR) + "/instagram-jpeg.json");
  return nlohmann::json::parse(in)["cases"];
}

// The first vector must stay an accepted image, because the size and save tests are built on it.
std::string valid_jpeg() { return from_hex(vectors()[0]["hex"].get<std::string>()); }

// The command takes its bytes as a JSON array. Reading them as unsigned char matters: where char
// is signed, 0xFF would become -1, which instagram_bytes refuses.
nlohmann::json as_numbers(std::string_view bytes) {
  auto array = nlohmann::json::array();
  for (unsigned char byte : bytes) array.push_back(byte);
  return array;
}

TEST(InstagramJpeg, JudgesTheSharedVectorsLikeThePage) {
  for (const auto& c : vectors()) {
    auto result = validate_instagram_jpeg(from_hex(c["hex"].get<std::string>()));
    EXPECT_EQ(result.ok(), c["valid"].get<bool>()) << c["about"].get<std::string>();
    if (!result) {
      EXPECT_EQ(result.error(), kInstagramJpegMessage);
    }
  }
}

TEST(InstagramJpeg, BoundsTheSize) {
  std::string big = valid_jpeg();
  // Zeros go in before the last two bytes, so the image's beginning and ending stay in place while
  // the length becomes exactly one over the limit. A 100-byte image gets the limit minus 99 zeros.
  big.insert(big.size() - 2, kMaxInstagramJpegBytes + 1 - big.size(), '\0');
  ASSERT_EQ(big.size(), kMaxInstagramJpegBytes + 1);
  EXPECT_FALSE(validate_instagram_jpeg(big).ok());
}

TEST(InstagramJpeg, ReadsOnlyWholeNumbersFromZeroTo255) {
  // The length 3 is needed because the text begins with a zero byte; without it the string would
  // be empty.
  EXPECT_EQ(instagram_bytes(nlohmann::json::parse("[0, 255, 7]")).value(),
            std::string("\0\xff\x07", 3));
  for (const char* refused : {"[256]", "[-1]", "[1.5]", "[\"1\"]", "[null]", "{}", "\"ff\""}) {
    auto bytes = instagram_bytes(nlohmann::json::parse(refused));
    ASSERT_FALSE(bytes) << refused;
    EXPECT_EQ(bytes.error(), kInstagramJpegMessage);
  }
}

TEST(InstagramJpeg, MakesTheDialogsName) {
  EXPECT_EQ(instagram_dialog_request("..Yaz: gün").suggested_name, "Yaz- gün - Instagram.jpg");
  EXPECT_EQ(instagram_dialog_request("  ").suggested_name, "İsimsiz belge - Instagram.jpg");
  // The input has 56 characters. The stem must come back as the 54 letters alone, without a
  // trailing space.
  EXPECT_EQ(instagram_name_stem(std::string(54, 'a') + " b"), std::string(54, 'a'));
  auto request = instagram_dialog_request("x");
  EXPECT_EQ(request.title, "Instagram görselini kaydet");
  EXPECT_EQ(request.filter.name, "JPEG görseli");
  EXPECT_EQ(request.filter.extensions, (std::vector<std::string>{"jpg", "jpeg"}));
}

class InstagramSave : public test::CommandsTest {
 protected:
  CommandAnswer save_image(std::string_view bytes, std::string name = "Gönderi") {
    return test::run_task(runtime_, save_instagram_image(backend_, runtime_, dialogs_, main_,
                                                         as_numbers(bytes), std::move(name)));
  }
  // Claims the file operation, writes with the number that claim returned, then releases. The
  // release comes before the result is looked at, so a refused write does not leave the slot taken
  // and the next call in the same test can claim it again.
  Result<std::filesystem::path> write_to(const std::filesystem::path& chosen) {
    auto generation = on_store([](WorkspaceStore& store) { return claim_file_operation(store); });
    auto written = on_store([&](WorkspaceStore& store) {
      return write_instagram_image(store, chosen, valid_jpeg(), generation.value());
    });
    release_file_operation(backend_);
    if (!written) return written.failure();
    return std::move(written).value();
  }
};

TEST_F(InstagramSave, ReplacesAnImageWithoutABackup) {
  // The old content is no JPEG, yet it may be replaced: only the new bytes have to be a valid
  // image.
  test::write_bytes(files_ / "kart.jpg", "eski");
  dialogs_.choose(files_ / "kart.jpg");
  auto answer = save_image(valid_jpeg());
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer.value()["path"], saved_path("kart.jpg").string());
  EXPECT_EQ(test::read_bytes(files_ / "kart.jpg"), valid_jpeg());
  EXPECT_FALSE(std::filesystem::exists(files_ / "kart.jpg.previous"));
  dialogs_.cancel();
  // Cancelling is a successful answer with its own value, not an error, and the image written
  // before is not part of it.
  EXPECT_EQ(save_image(valid_jpeg()).value().dump(), R"({"canceled":true})");
}

TEST_F(InstagramSave, ChoosesTheExtensionFromTheTarget) {
  EXPECT_EQ(write_to(files_ / "a.JPEG").value(), saved_path("a.JPEG"));
  EXPECT_EQ(write_to(files_ / "b").value(), saved_path("b.jpg"));
  EXPECT_EQ(write_to(files_ / "c.png").error(), kInstagramExtensionMessage);
  // "b" typed again over the existing "b.jpg": the dialog confirmed another name.
  EXPECT_EQ(write_to(files_ / "b").error(), kFileIoMessage);
  std::filesystem::create_directory(files_ / "klasor.jpg");
  // A matching extension is not enough; a folder of that name is refused too.
  EXPECT_EQ(write_to(files_ / "klasor.jpg").error(), kFileIoMessage);
  test::write_bytes(files_ / "gercek.jpg", "x");
  // The link leads to an ordinary file with an accepted extension. The write must be refused
  // rather than follow it, which the untouched "x" in the target confirms.
  ASSERT_EQ(symlink((files_ / "gercek.jpg").c_str(), (files_ / "bag.jpg").c_str()), 0);
  EXPECT_EQ(write_to(files_ / "bag.jpg").error(), kFileIoMessage);
  EXPECT_EQ(test::read_bytes(files_ / "gercek.jpg"), "x");
}

TEST_F(InstagramSave, RefusesBeforeTheDialog) {
  EXPECT_EQ(save_image("nope").error(), kInstagramJpegMessage);
  EXPECT_EQ(save_image(valid_jpeg(), std::string(201, 'a')).error(), kInstagramNameMessage);
  // Neither a bad image nor a 201-letter name may bring up the dialog.
  EXPECT_TRUE(dialogs_.asked().empty());
  // The claim is held during the save, which therefore finds the slot busy. After the release its
  // number is worthless: the write below has a good path and a good image and is still cancelled.
  auto stale = on_store([](WorkspaceStore& store) { return claim_file_operation(store); });
  EXPECT_EQ(save_image(valid_jpeg()).error(), kFileOperationBusyMessage);
  release_file_operation(backend_);
  auto written = on_store([&](WorkspaceStore& store) {
    return write_instagram_image(store, files_ / "x.jpg", valid_jpeg(), stale.value());
  });
  EXPECT_EQ(written.error(), kFileOperationCancelledMessage);
}

}  // namespace
}  // namespace tellora
