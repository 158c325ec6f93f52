#include "bridge/bridge_message.hpp"

#include <gtest/gtest.h>

namespace zx {
namespace {

TEST(BridgeMessage, DecodesACall) {
  const auto call = decode_bridge_message(R"({"name":"set_voice_hud_enabled","args":{"enabled":true}})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->name, "set_voice_hud_enabled");
  EXPECT_EQ(call->args, (nlohmann::json{{"enabled", true}}));
  EXPECT_EQ(decode_bridge_message(R"({"name":"load_library"})")->args, nlohmann::json::object());
  EXPECT_EQ(decode_bridge_message(R"({"name":"load_library","args":null})")->args, nlohmann::json::object());
}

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
