/*
 * Tests decode_bridge_message, which turns a JSON text into a call with a name and an args object,
 * or else an error that starts with "malformed invocation: ". A missing or null args becomes an
 * empty object. Input longer than kBridgeMessageMaxBytes is refused.
 */
#include "bridge/bridge_message.hpp"

#include <gtest/gtest.h>

namespace zx {
namespace {

TEST(BridgeMessage, DecodesACall) {
  const auto call = decode_bridge_message(R"({"name":"set_voice_hud_enabled","args":{"enabled":true}})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->name, "set_voice_hud_enabled");
  EXPECT_EQ(call->args, (nlohmann::json{{"enabled", true}}));
  // Without args, or with args set to null, the call still decodes, with an empty object.
  EXPECT_EQ(decode_bridge_message(R"({"name":"load_library"})")->args, nlohmann::json::object());
  EXPECT_EQ(decode_bridge_message(R"({"name":"load_library","args":null})")->args, nlohmann::json::object());
}

TEST(BridgeMessage, TakesAOneMinuteRecordingAsBase64) {
  // 25,165,824 bytes, the largest recording the voice page sends, as Base64 text: 33,554,432 characters.
  const std::size_t bytes = 25'165'824;
  std::string text = R"({"name":"start_wav_test","args":{"wav":")";
  // Base64 of n bytes takes n / 3 * 4 characters: 8,388,608 groups of four here. With the JSON
  // around it, the text passes 32 MiB, yet it must still fit within kBridgeMessageMaxBytes.
  text.append(bytes / 3 * 4, 'A');
  text += "\"}}";
  ASSERT_GT(text.size(), std::size_t{32} * 1024 * 1024);
  const auto call = decode_bridge_message(text);
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(call->name, "start_wav_test");
  EXPECT_EQ(call->args.at("wav").get_ref<const std::string&>().size(), bytes / 3 * 4);
  EXPECT_LE(text.size(), kBridgeMessageMaxBytes);
}

// name becomes the instance's test name suffix, and text is the input that must be refused.
struct Refusal {
  const char* name;
  std::string text;
};

class BridgeRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(BridgeRefusal, IsAClearText) {
  const auto call = decode_bridge_message(GetParam().text);
  ASSERT_FALSE(call);
  EXPECT_TRUE(call.error().starts_with("malformed invocation: ")) << call.error();
}

// The cases cover non-JSON text, an array, a missing, empty or non-text name, a name with script
// characters, args as an array or a string, extra data after the object, and one byte over the
// size limit.
INSTANTIATE_TEST_SUITE_P(Cases, BridgeRefusal,
                         ::testing::Values(Refusal{"NotJson", "load_library"}, Refusal{"Array", "[1]"},
                                           Refusal{"NoName", R"({"args":{}})"},
                                           Refusal{"EmptyName", R"({"name":""})"},
                                           Refusal{"NameWithScript", R"({"name":"a();b"})"},
                                           Refusal{"NameNotText", R"({"name":5})"},
                                           Refusal{"ArgsArray", R"({"name":"x","args":[]})"},
                                           Refusal{"ArgsText", R"({"name":"x","args":"{}"})"},
                                           Refusal{"TrailingGarbage", R"({"name":"x"} {})"},
                                           Refusal{"TooLong", std::string(kBridgeMessageMaxBytes + 1, ' ')}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zx
