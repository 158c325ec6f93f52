#include "validation/legacy_voice_settings.hpp"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;

TEST(ReadLegacyVoiceSettings, ConvertsTheOlderKeys) {
  const json old = {
      {"voice_source", "trigger"}, {"voice_mode", "manual"}, {"voice_keys", " cmd + shift +  + d "}};
  const zx::VoiceConfig v = zx::read_legacy_voice_settings(old);
  zx::VoiceConfig expected = zx::default_voice_config();
  expected.mic_source = zx::MicSource::Computer;
  expected.trigger_keys = {"cmd", "shift", "d"};
  expected.trigger_mode = zx::TriggerMode::Manual;
  EXPECT_EQ(v, expected);
}

TEST(ReadLegacyVoiceSettings, Table) {
  struct Case {
    json input;
    std::function<void(zx::VoiceConfig&)> expect;
  };
  const std::vector<Case> cases = {
      {json::object(), [](zx::VoiceConfig&) {}},
      {json::array(), [](zx::VoiceConfig&) {}},
      {{{"voice_keys", " + "}}, [](zx::VoiceConfig&) {}},
      {{{"voice_source", "Remote"}}, [](zx::VoiceConfig&) {}},
      {{{"voice_source", "remote"}}, [](zx::VoiceConfig& v) { v.mic_source = zx::MicSource::Remote; }},
      {{{"voice_source", 1}}, [](zx::VoiceConfig&) {}},
      {{{"voice_mode", "toggle"}}, [](zx::VoiceConfig& v) { v.trigger_mode = zx::TriggerMode::Toggle; }},
      {{{"voice_mode", "hold"}}, [](zx::VoiceConfig&) {}},
      {{{"record_mode", "toggle"}}, [](zx::VoiceConfig& v) { v.record_mode = zx::RecordMode::Toggle; }},
      {{{"input_routing", "fixed"}}, [](zx::VoiceConfig& v) { v.input_routing = zx::InputRouting::Fixed; }},
      {{{"input_routing", "Fixed"}}, [](zx::VoiceConfig&) {}},
      {{{"gain", 30}}, [](zx::VoiceConfig& v) { v.gain_db = 30.0f; }},
      {{{"gain", 7.5}}, [](zx::VoiceConfig& v) { v.gain_db = 7.5f; }},
      {{{"gain", "12"}}, [](zx::VoiceConfig&) {}},
      {{{"voice_auto_focus", true}}, [](zx::VoiceConfig& v) { v.auto_focus = true; }},
      {{{"voice_auto_focus", "true"}}, [](zx::VoiceConfig&) {}},
      {{{"app_layers_enabled", false}}, [](zx::VoiceConfig& v) { v.app_layers_enabled = false; }},
      {{{"output", "  USB Audio Device "}}, [](zx::VoiceConfig& v) { v.output_device = "USB Audio Device"; }},
      {{{"output", nullptr}}, [](zx::VoiceConfig&) {}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    zx::VoiceConfig expected = zx::default_voice_config();
    cases[i].expect(expected);
    EXPECT_EQ(zx::read_legacy_voice_settings(cases[i].input), expected)
        << "case " << i << ": " << cases[i].input.dump();
  }
}

TEST(DecodeOutputDeviceSetting, Table) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"   ", ""},
      {"USB Audio Device", "USB Audio Device"},
      // Base64 of "{0.0.0.00000000}.{abc}".
      {"ezAuMC4wLjAwMDAwMDAwfS57YWJjfQ==", "{0.0.0.00000000}.{abc}"},
      {"  ezAuMC4wLjAwMDAwMDAwfS57YWJjfQ==  ", "{0.0.0.00000000}.{abc}"},
      // "Speakers": decoded because the stored value ends with "=".
      {"U3BlYWtlcnM=", "Speakers"},
      // "Speakers1": no marker, no "=" at the end.
      {"U3BlYWtlcnMx", "U3BlYWtlcnMx"},
      // "Built-in Output": decoded because of the "-" and the blank.
      {"QnVpbHQtaW4gT3V0cHV0", "Built-in Output"},
      // Trailing zero bytes are dropped: "a:b" + NUL NUL NUL.
      {"YTpiAAAA", "a:b"},
      // Not UTF-8 (0xFF 0xFE ...).
      {"//79/Pv6", "//79/Pv6"},
      // A control character ("a:\x01b").
      {"YToBYg==", "YToBYg=="},
      // Only white space once decoded.
      {"ICAgIA==", "ICAgIA=="},
      // Misplaced padding, a foreign character, a length that is no multiple of 4, too short.
      {"U3Bl=WtlcnM=", "U3Bl=WtlcnM="},
      {"U3BlYWtlcn*=", "U3BlYWtlcn*="},
      {"U3BlYWtlcnM", "U3BlYWtlcnM"},
      {"YTo=", "YTo="},
      {"U3BlYWtl===", "U3BlYWtl==="},
      // Texts with a blank, "{" or "(" are never decoded.
      {"{U3BlYWtlcnM=", "{U3BlYWtlcnM="},
      // A C1 control character inside ("a" U+0085 "b:"); at the edges it would be trimmed as white space.
      {"YcKFYjo=", "YcKFYjo="},
  };
  for (const Case& c : cases) EXPECT_EQ(zx::decode_output_device_setting(c.input), c.expected) << c.input;
}

TEST(FirstNonblankItem, WalksThePieces) {
  zx::NonblankItems items(" a + +b+  ", '+');
  EXPECT_EQ(zx::first_nonblank_item(items), "a");
  EXPECT_EQ(zx::first_nonblank_item(items), "b");
  EXPECT_EQ(zx::first_nonblank_item(items), std::nullopt);
  EXPECT_EQ(zx::first_nonblank_item(items), std::nullopt);
}

TEST(HasControlChars, Ranges) {
  EXPECT_FALSE(zx::has_control_chars("Speakers 扬声器"));
  EXPECT_TRUE(zx::has_control_chars("a\tb"));
  EXPECT_TRUE(zx::has_control_chars("a\x7f"));
  EXPECT_TRUE(zx::has_control_chars("a\xC2\x9F"));   // U+009F
  EXPECT_FALSE(zx::has_control_chars("a\xC2\xA0"));  // U+00A0
}

}  // namespace
