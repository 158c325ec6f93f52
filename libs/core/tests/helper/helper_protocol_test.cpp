/*
 * Pins the line-oriented JSON protocol between the helper and its client. Writers must produce
 * exact text with "type" first, so whole strings are compared, and every written event line must
 * read back to an equal event. The readers reject rather than repair. Anything that is not exactly
 * one JSON object, with a known lowercase type and correctly typed fields, yields nullopt. Extra
 * keys and a different key order are still accepted on input.
 */
#include "helper/helper_protocol.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zx {
namespace {

using Req = HelperRequest;
using Ev = HelperEvent;

TEST(HelperProtocol, WritersPutTypeFirstInProtocolOrder) {
  struct Case {
    HelperEvent event;
    const char* line;
  };
  // Field order inside each line is the order the writer must emit; the same line is also the
  // reader's input.
  const Case cases[] = {
      {{Ev::Pong{1, true, false}}, R"j({"type":"pong","version":1,"keys_ready":true,"voice_ready":false})j"},
      {{Ev::Ready{4, true}}, R"j({"type":"ready","interfaces":4,"audio":true})j"},
      {{Ev::Descriptor{2, "0501"}}, R"j({"type":"descriptor","interface":2,"hex":"0501"})j"},
      {{Ev::Report{1, "0100"}}, R"j({"type":"report","interface":1,"hex":"0100"})j"},
      {{Ev::Audio{"0181"}}, R"j({"type":"audio","hex":"0181"})j"},
      {{Ev::Key{"hid:7:40", true}}, R"j({"type":"key","trigger":"hid:7:40","down":true})j"},
      {{Ev::VoiceStart{}}, R"j({"type":"voice_start"})j"},
      {{Ev::VoicePcm16k{{0, 255, 7}}}, R"j({"type":"voice_pcm16k","bytes":[0,255,7]})j"},
      {{Ev::VoiceEnd{}}, R"j({"type":"voice_end"})j"},
      {{Ev::Error{"verify", "采集组件校验失败，请重新安装 Zentravox 安装包"}},
       R"j({"type":"error","stage":"verify","detail":"采集组件校验失败，请重新安装 Zentravox 安装包"})j"},
  };
  // One table checks both directions, so a new field must be added to writer and reader together
  // or the round trip fails.
  for (const Case& c : cases) {
    EXPECT_EQ(write_helper_event(c.event), c.line);
    EXPECT_EQ(read_helper_event(c.line), c.event) << c.line;
  }
  EXPECT_EQ(write_helper_request({Req::Ping{}}), R"j({"type":"ping"})j");
  EXPECT_EQ(write_helper_request({Req::SetVoice{true}}), R"j({"type":"set_voice","active":true})j");
  EXPECT_EQ(write_helper_request({Req::Shutdown{}}), R"j({"type":"shutdown"})j");
}

TEST(HelperProtocol, DaemonAcceptsOnlyWellFormedRequests) {
  struct Case {
    const char* line;
    std::optional<HelperRequest> request;
  };
  // Accepted cases show that extra keys and key order do not matter. Rejected ones show that
  // active must be a JSON boolean, a duplicated key is refused rather than resolved, type matching
  // is case-sensitive, and trailing text, a second object, a comment, a non-object or an empty
  // line all fail.
  const Case cases[] = {
      {R"j({"type":"ping"})j", Req{Req::Ping{}}},
      {R"j({"type":"ping","extra":1})j", Req{Req::Ping{}}},
      {R"j({"active":false,"type":"set_voice"})j", Req{Req::SetVoice{false}}},
      {R"j({"type":"set_voice","active":true})j", Req{Req::SetVoice{true}}},
      {R"j({"type":"shutdown"})j", Req{Req::Shutdown{}}},
      {R"j({"type":"set_voice"})j", std::nullopt},
      {R"j({"type":"set_voice","active":1})j", std::nullopt},
      {R"j({"type":"set_voice","active":"true"})j", std::nullopt},
      {R"j({"type":"set_voice","active":true,"active":true})j", std::nullopt},
      {R"j({"type":"sleep"})j", std::nullopt},
      {R"j({"type":"PING"})j", std::nullopt},
      {R"j({"type":1})j", std::nullopt},
      {R"j({"kind":"ping"})j", std::nullopt},
      {R"j({"type":"ping"}{"type":"ping"})j", std::nullopt},
      {R"j({"type":"ping"} // hi)j", std::nullopt},
      {R"j(["ping"])j", std::nullopt},
      {"ping", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto read = read_helper_request(c.line);
    // A case with a request must read to exactly that value; a case with nullopt must fail to
    // read.
    if (c.request) {
      EXPECT_EQ(read, *c.request) << c.line;
    } else {
      EXPECT_FALSE(read.has_value()) << c.line;
    }
  }
}

TEST(HelperProtocol, ClientSkipsEventsWithMissingOrOutOfRangeFields) {
  // Interface numbers must be whole numbers from 0 to 255, the pong version must fit 32 bits, and
  // byte lists must be arrays of 0 to 255. Booleans must be real booleans, and the fields shown
  // must all be present. Unknown types and trailing text are skipped.
  const char* skipped[] = {
      R"j({"type":"report","interface":300,"hex":"00"})j",
      R"j({"type":"report","interface":-1,"hex":"00"})j",
      R"j({"type":"report","interface":1.0,"hex":"00"})j",
      R"j({"type":"report","interface":1})j",
      R"j({"type":"pong","version":1})j",
      R"j({"type":"pong","version":4294967296,"keys_ready":true,"voice_ready":true})j",
      R"j({"type":"ready","interfaces":"4","audio":true})j",
      R"j({"type":"voice_pcm16k","bytes":[1,256]})j",
      R"j({"type":"voice_pcm16k","bytes":[1,-1]})j",
      R"j({"type":"voice_pcm16k","bytes":"0102"})j",
      R"j({"type":"error","stage":"error"})j",
      R"j({"type":"key","trigger":"x","down":1})j",
      R"j({"type":"telemetry"})j",
      R"j({"type":"voice_start"} x)j",
  };
  for (const char* line : skipped) EXPECT_FALSE(read_helper_event(line).has_value()) << line;
  // Unknown keys and key order are ignored on read, and 255, the top of the interface range, is
  // accepted.
  EXPECT_EQ(read_helper_event(R"j({"hex":"00","interface":255,"type":"report","more":[1]})j").value(),
            (HelperEvent{Ev::Report{255, "00"}}));
}

}  // namespace
}  // namespace zx
