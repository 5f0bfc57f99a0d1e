/*
 * Tests both directions of the text channel between page and program. A call is parsed into either
 * a ChannelCall or a ChannelFault, and answers are written back as JSON text. Bytes and lone
 * surrogates get most of the attention, as the JSON library's defaults do not treat them the way
 * the channel needs.
 */
#include "platform/command_channel.h"

#include <gtest/gtest.h>

#include "app/router.h"

namespace tellora::platform {
namespace {

TEST(CommandChannel, ReadsWellFormedCalls) {
  auto parsed = parse_channel_call(R"({"id":7,"cmd":"save_document","args":{"saveAs":true}})");
  // This pointer leads into parsed and must not be used after parsed is assigned again below.
  auto* call = std::get_if<ChannelCall>(&parsed);
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->id, 7);
  EXPECT_EQ(call->command, "save_document");
  EXPECT_EQ(call->args["saveAs"], true);

  parsed = parse_channel_call(R"({"id":1,"cmd":"load_workspace"})");
  ASSERT_TRUE(std::holds_alternative<ChannelCall>(parsed));
  // Missing arguments become an object, so a command can look up keys without a special case;
  // arguments of another type are refused.
  EXPECT_TRUE(std::get<ChannelCall>(parsed).args.is_object());
}

TEST(CommandChannel, KeepsLoneSurrogatesWithTheProgramsReader) {
  const std::string text = R"({"id":2,"cmd":"save_document","args":{"suggestedName":"a\ud800b"}})";
  EXPECT_TRUE(std::holds_alternative<ChannelFault>(parse_channel_call(text)));
  // With this reader the lone surrogate survives as the three bytes ED A0 80, where the default
  // reader refuses the whole call.
  auto parsed = parse_channel_call(text, tellora::read_command_json);
  ASSERT_TRUE(std::holds_alternative<ChannelCall>(parsed));
  // The literal is split because "b" is a hexadecimal digit and would be read as part of the
  // escape before it.
  EXPECT_EQ(std::get<ChannelCall>(parsed).args["suggestedName"],
            "a\xED\xA0\x80"
            "b");
}

TEST(CommandChannel, RefusesMalformedCalls) {
  for (auto text : {"", "[]", "{", R"({"cmd":"x"})", R"({"id":"1","cmd":"x"})", R"({"id":1})",
                    R"({"id":1.5,"cmd":"x"})", R"({"id":1,"cmd":"x","args":[]})"}) {
    EXPECT_TRUE(std::holds_alternative<ChannelFault>(parse_channel_call(text))) << text;
  }
}

TEST(CommandChannel, WritesAnswerValuesAsTheJsonLibraryDoesAndBytesAsNumbers) {
  using nlohmann::ordered_json;
  for (const auto& value :
       {ordered_json(nullptr), ordered_json(-1.5), ordered_json("\"é\"\n"), ordered_json::array(),
        ordered_json::object(), ordered_json::parse(R"({"b":[1,{"a":null}],"a":true,"ç":"x"})")}) {
    EXPECT_EQ(answer_json_text(value), value.dump()) << value.dump();
  }
  // The library's own dump would write binary values as objects. The bytes chosen lie on both
  // sides of a change from one to two and from two to three digits.
  ordered_json answer = {{"name", "a.pdf"},
                         {"bytes", ordered_json::binary({0, 9, 10, 99, 100, 127, 255})},
                         {"more", {ordered_json::binary({})}}};
  EXPECT_EQ(answer_json_text(answer),
            R"({"name":"a.pdf","bytes":[0,9,10,99,100,127,255],"more":[[]]})");
  // A lone surrogate kept from the page is replaced, in a key as in a value.
  nlohmann::json odd = {{"\xed\xa0\x80", "\xed\xa0\x80"}};
  // Each of the three bytes is replaced on its own, so one surrogate becomes three replacement
  // characters.
  EXPECT_EQ(answer_json_text(odd),
            "{\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\":"
            "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\"}");
}

TEST(CommandChannel, WritesAnswers) {
  // The value is JSON text already and goes in as it is, while an error is plain text whose quotes
  // must be escaped.
  EXPECT_EQ(channel_value(3, "null"), R"({"id":3,"ok":true,"value":null})");
  EXPECT_EQ(nlohmann::json::parse(channel_error(4, "Dosya işlemi \"x\"")),
            (nlohmann::json{{"id", 4}, {"ok", false}, {"error", "Dosya işlemi \"x\""}}));
}

}  // namespace
}  // namespace tellora::platform
