/*
 * Checks how transfers to Blogger are remembered: canonical JSON gives the keys and digests,
 * records map a key to a post id and two digests, and a file keeps the map between runs. Text is
 * read by a strict general reader and by a faster one that answers only for the form the writer
 * produces. Loading and saving add the file rules on top: size limit, regular files only, private
 * mode, and no change when a save is refused. The digests are fixed values, because a different
 * canonical text would no longer match records already on disk.
 */
#include "blogger/transfer_records.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "blogger/blogger_api.h"
#include "blogger/canonical_json.h"
#include "support/file_modes.h"
#include "support/temp_folder.h"

namespace tellora {
namespace {

using nlohmann::json;

TEST(CanonicalJsonTest, TransferKeyHashesTheThirteenBytesOfTheTwoIds) {
  std::string text;
  append_canonical_json(text, json::array({"123", "abc"}));
  EXPECT_EQ(text, R"(["123","abc"])");
  EXPECT_EQ(text.size(), 13u);
  EXPECT_EQ(transfer_key("123", "abc"),
            "0a9a808bf1353ae9a068a1e3b9b8ed13cedc1b7fc475e17f75f9608806731e2d");
}

TEST(CanonicalJsonTest, LocalDigestCoversTitleContentAndLabels) {
  EXPECT_EQ(local_digest("Başlık", "<p>a</p>", {"Tellora"}),
            "7c4f68cbf94bc9d84864aad72c3487503304c81b3cab80ad241efb00d80e183f");
  // No labels still gives a digest, and a different one, so removing the last label counts as a
  // change.
  EXPECT_EQ(local_digest("Başlık", "<p>a</p>", {}),
            "fa4e2f3784db4ce6eeb9dbd0d08d85315bb881ffa525f4cc3906578f168b98d0");
}

TEST(CanonicalJsonTest, RemoteDigestEscapesOnlyWhatJsonNeedsAndCountsAMissingTitleAsNull) {
  std::string content = "q\"\\ \n\t/ğ\x1f\x7f\b\f\r";
  std::string text;
  append_canonical_string(text, content);
  EXPECT_EQ(text, "\"q\\\"\\\\ \\n\\t/ğ\\u001f\x7f\\b\\f\\r\"");
  EXPECT_EQ(remote_digest(json{{"content", content}, {"labels", {"x"}}}),
            "49cade430f75d33855ba0ece7078b65fac5aec9ffa76ef3a10ee2bcda53a11aa");
  EXPECT_EQ(remote_digest(json{{"content", "<p>a</p>"}}),
            "030932e04d54c312f3b0ff60e6ee49fb225e0082409ce6e5379bc619e6ffe1c4");
}

TEST(CanonicalJsonTest, ObjectsAreWrittenInNameOrderWithoutSpaces) {
  std::string text;
  // The input has its names out of order at the top level; sorting makes equal objects give equal
  // text, and so equal digests.
  append_canonical_json(text, json::parse(R"({"b": [1, true, null], "a": {"d": 2, "c": "x"}})"));
  EXPECT_EQ(text, R"({"a":{"c":"x","d":2},"b":[1,true,null]})");
}

const std::string kA(64, 'a');
const std::string kB(64, 'b');

// The array form is positional: post id, local digest, remote digest. A null or absent id or
// remote digest becomes nullopt, unknown members are skipped, and writing turns both forms into
// objects with all three members.
TEST(TransferRecordsTest, ReadsRecordsAsObjectsOrArrays) {
  auto records = read_transfer_records(
      R"( {"k1": {"postId": "12", "localDigest": "L", "remoteDigest": "R", "extra": {"x": [1]}},)"
      R"( "k2": [null, "L2", null], "k3": {"localDigest": "L3"}} )"
      "\n\t\r");
  ASSERT_TRUE(records);
  EXPECT_EQ(records->at("k1"), (TransferRecord{"12", "L", "R"}));
  EXPECT_EQ(records->at("k2"), (TransferRecord{std::nullopt, "L2", std::nullopt}));
  EXPECT_EQ(records->at("k3"), (TransferRecord{std::nullopt, "L3", std::nullopt}));
  EXPECT_EQ(write_transfer_records(*records),
            R"({"k1":{"postId":"12","localDigest":"L","remoteDigest":"R"},)"
            R"("k2":{"postId":null,"localDigest":"L2","remoteDigest":null},)"
            R"("k3":{"postId":null,"localDigest":"L3","remoteDigest":null}})");
}

TEST(TransferRecordsTest, ARepeatedKeyOfTheFileKeepsTheLaterRecord) {
  auto records = read_transfer_records(
      R"({"k": {"localDigest": "first"}, "K": {"localDigest": "upper"}, "k": ["9", "second", null]})");
  ASSERT_TRUE(records);
  // Keys are compared by exact case, so "k" and "K" stay apart. The later "k" replaces the earlier
  // record whole, even though it is written in the other form.
  EXPECT_EQ(records->size(), 2u);
  EXPECT_EQ(records->at("k"), (TransferRecord{"9", "second", std::nullopt}));
  EXPECT_EQ(write_transfer_records({}), "{}");
}

std::string nested(std::size_t depth) {
  // A skipped member of a record holding arrays, for a total depth of `depth`.
  return R"({"k":{"localDigest":"L","x":)" + std::string(depth - 2, '[') +
         std::string(depth - 2, ']') + "}}";
}

TEST(TransferRecordsTest, RefusesEveryTextThatIsNotStrictRecords) {
  // Unlike a repeated key of the file, a repeated member inside a record is refused, even one that
  // is otherwise skipped. A local digest is required and must be a string, and an array needs
  // exactly three elements. The NUL case passes its length explicitly, since the literal would
  // otherwise end at the NUL.
  const std::string refused[] = {
      "",
      "\xEF\xBB\xBF{}",
      "{} x",
      R"({"k": {"localDigest": "L"},})",
      R"({"k": {"localDigest": "L"} /* note */})",
      R"({'k': {"localDigest": "L"}})",
      R"({"k": {"localDigest": "L", "postId": "1", "postId": "2"}})",
      R"({"k": {"localDigest": "L", "x": 1, "x": 2}})",
      R"({"k": {"postId": "1"}})",
      R"({"k": {"localDigest": null}})",
      R"({"k": {"localDigest": "L", "postId": 5}})",
      R"({"k": {"localDigest": "L", "remoteDigest": ["R"]}})",
      R"({"k": ["1", "L"]})",
      R"({"k": ["1", "L", null, null]})",
      R"({"k": [["1"], "L", null]})",
      R"({"k": "L"})",
      R"([])",
      R"("x")",
      "{\"k\": {\"localDigest\": \"\xC3\"}}",
      "{\"k\": {\"localDigest\": \"a\x01\"}}",
      std::string("{}\0{", 3),
      nested(128),
  };
  for (const auto& text : refused) {
    EXPECT_FALSE(read_transfer_records(text)) << text;
  }
  EXPECT_TRUE(read_transfer_records("{}"));
  EXPECT_TRUE(read_transfer_records(nested(127)));
}

// The one-pass reader of the written form against the general reader, which a trailing
// space hands the same text: where the first answers, both agree; elsewhere the general
// reader alone judges.
TEST(TransferRecordsTest, TheWrittenFormReadsAsTheGeneralReaderReadsIt) {
  // The end of a record including its closing brace, so a case adds one more "}" to close the
  // file.
  const std::string d = R"("localDigest":"L","remoteDigest":null})";
  // The flag says whether the one-pass reader answers, not whether the text is valid: the array
  // form is a good record but not the written form, so it gets false. Repeated and unsorted keys
  // are still answered, and must then give the same map as the general reader.
  const std::pair<std::string, bool> cases[] = {
      {"{}", true},
      {R"({"k1":{"postId":"12","localDigest":"L","remoteDigest":"R"},"k2":{"postId":null,)" + d +
           "}",
       true},
      {R"({"k":{"postId":"1",)" + d + R"(,"k":{"postId":"2",)" + d + "}", true},
      {R"({"b":{"postId":null,)" + d + R"(,"a":{"postId":null,)" + d + "}", true},
      {"{\"ğ/\x7f\":{\"postId\":\"1\",\"localDigest\":\"€\",\"remoteDigest\":\"𝒜\"}}", true},
      {R"({"k":{"postId":"a\"b",)" + d + "}", false},
      {"{\"k\":{\"postId\":\"\xC3\"," + d + "}", false},
      {"{\"k\":{\"postId\":\"\xED\xA0\x80\"," + d + "}", false},
      {"{\"k\":{\"postId\":\"a\x01\"," + d + "}", false},
      {R"({"k":{"postId":null,"localDigest":null,"remoteDigest":null}})", false},
      {R"({"k":{"localDigest":"L","postId":null,"remoteDigest":null}})", false},
      {R"({"k":{"postId":null,)" + d.substr(0, d.size() - 1) + R"(,"x":1}})", false},
      {R"({"k":{"postId":5,)" + d + "}", false},
      {R"({"k":[null,"L",null]})", false},
      {R"({"k":{"postId":null,)" + d + ",}", false},
      {R"({"k":{"postId":null,)" + d, false},
      {R"({"k":{"postId":null)", false},
      {R"({"k":{"postId":null,)" + d + "}}", false},
  };
  for (const auto& [text, written_form] : cases) {
    auto fast = read_written_transfer_records(text);
    EXPECT_EQ(fast.has_value(), written_form) << text;
    if (fast) {
      EXPECT_EQ(fast, read_transfer_records(text + " ")) << text;
    }
  }
  TransferRecords records{{kA, {"7", kA, kB}}, {kB, {std::nullopt, "ğ", std::nullopt}}};
  EXPECT_EQ(read_written_transfer_records(write_transfer_records(records)), records);
}

class TransferFileTest : public ::testing::Test {
 protected:
  test::TempFolder folder;
  // Initialized from `folder`, so it has to be declared after it. Nothing is created at this path
  // until a test does so.
  std::filesystem::path path = folder / "blogger-transfers.json";

  std::string bytes() {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

TEST_F(TransferFileTest, AnAbsentFileOrFolderLoadsEmpty) {
  EXPECT_TRUE(load_transfer_records(path).value().empty());
  EXPECT_TRUE(load_transfer_records(folder / "none" / "blogger-transfers.json").value().empty());
  // Loading must not create the file as a side effect.
  EXPECT_FALSE(std::filesystem::exists(path));
}

// A file of `size` bytes: one record whose digest fills it up.
std::string file_of(std::size_t size) {
  std::string head = R"({"k":{"localDigest":")";
  std::string tail = "\"}}";
  // Head and tail take 21 + 3 = 24 bytes, the smallest size that works; below it the unsigned
  // subtraction wraps. For 2,000,000 bytes the digest gets 1,999,976.
  return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

TEST_F(TransferFileTest, ReadsTwoMillionBytesAndRefusesOneMore) {
  test::write_bytes(path, file_of(kTransferRecordsLimit));
  EXPECT_TRUE(load_transfer_records(path));
  test::write_bytes(path, file_of(kTransferRecordsLimit + 1));
  auto loaded = load_transfer_records(path);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), kTransferRecordsMessage);
}

TEST_F(TransferFileTest, RefusesALinkAFolderAndAFifo) {
  // The target holds valid records, so it is the link that gets refused and not its content.
  test::write_bytes(folder / "real.json", "{}");
  std::filesystem::create_symlink(folder / "real.json", path);
  EXPECT_EQ(load_transfer_records(path).error(), kTransferRecordsMessage);
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);
  EXPECT_EQ(load_transfer_records(path).error(), kTransferRecordsMessage);
  std::filesystem::remove(path);
  // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a load
  // that simply opened the path would hang the test.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  EXPECT_EQ(load_transfer_records(path).error(), kTransferRecordsMessage);
}

TEST_F(TransferFileTest, SavesCanonicalTextForTheUserAlone) {
  // Given in the order kB, kA but expected on disk as kA, kB: the map's key order decides, not the
  // order of insertion.
  TransferRecords records{{kB, {"7", kA, kB}}, {kA, {std::nullopt, kB, std::nullopt}}};
  ASSERT_TRUE(save_transfer_records(path, records));
  EXPECT_EQ(bytes(), "{\"" + kA + "\":{\"postId\":null,\"localDigest\":\"" + kB +
                         "\",\"remoteDigest\":null},\"" + kB +
                         "\":{\"postId\":\"7\",\"localDigest\":\"" + kA + "\",\"remoteDigest\":\"" +
                         kB + "\"}}");
  EXPECT_EQ(test::mode_of(path), 0600u);
  EXPECT_EQ(load_transfer_records(path).value(), records);
  // Takes the path of the file, not of its folder.
  EXPECT_TRUE(flush_transfer_folder(path));
  // An empty map overwrites the old content with "{}" and does not remove the file.
  ASSERT_TRUE(save_transfer_records(path, {}));
  EXPECT_EQ(bytes(), "{}");
}

TEST_F(TransferFileTest, AMapTooLargeToWriteLeavesTheFileAsItWas) {
  test::write_bytes(path, "{}");
  // 2,000,001 bytes once written.
  std::string head = R"({"k":{"postId":null,"localDigest":")";
  std::string tail = R"(","remoteDigest":null}})";
  TransferRecords records{
      {"k",
       {std::nullopt, std::string(kTransferRecordsLimit + 1 - head.size() - tail.size(), 'x'),
        std::nullopt}}};
  // Confirms that the text is exactly one byte over the limit, so the refusal below tests the
  // boundary.
  EXPECT_EQ(write_transfer_records(records).size(), kTransferRecordsLimit + 1);
  EXPECT_EQ(save_transfer_records(path, records).error(), kTransferRecordsMessage);
  EXPECT_EQ(bytes(), "{}");
  // The one entry is the untouched file, so the refused save left no temporary file beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

TEST(TransferedPostTest, FindsAPostIdWhateverItsBlog) {
  // The keys play no part in the search; only the post ids inside the records count. A record
  // without an id matches nothing, and "4" does not match "42" because whole ids are compared.
  TransferRecords records{{"a", {std::nullopt, "L", std::nullopt}}, {"b", {"42", "L", "R"}}};
  EXPECT_TRUE(is_transferred_post(records, "42"));
  EXPECT_FALSE(is_transferred_post(records, "4"));
  EXPECT_FALSE(is_transferred_post({}, "42"));
}

}  // namespace
}  // namespace tellora
