// `status`, run as a user would, with and without a desktop program answering on the control channel.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "channel/fake_control_server.hpp"
#include "cli_test_support.hpp"

namespace zx::testing {
namespace {

using Status = CliProgramTest;

// Without a control channel, status is built from remotes.json, and config_source names the file
// it came from.
TEST_F(Status, OfflineSummaryOfTheActiveRemoteAndProfile) {
  install("library.json", "remotes.json");
  const ProgramRun run = cli({"status"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, R"({
  "config_source": "remotes.json",
  "mode": "offline",
  "ok": true,
  "profile": {
    "id": "p-main",
    "keys": 7,
    "layers": 2,
    "name": "默认方案"
  },
  "remote": {
    "connections": [
      {
        "id": "0416:0602",
        "transport": "USB"
      }
    ],
    "id": "living-room",
    "name": "客厅遥控器",
    "voice_protocol": "usb-0416-0602"
  },
  "remotes": 2
}
)");
}

TEST_F(Status, BluetoothRemoteWithoutVoiceProtocol) {
  install("library.json", "remotes.json");
  // The choice is stored by a separate run, so the following status reads it back from the file.
  ASSERT_EQ(cli({"remotes", "use", "bt-remote"}).status, 0);
  const auto answer = nlohmann::json::parse(cli({"--json", "status"}).out);
  // The Bluetooth remote has no voice protocol, which shows as null, and its active profile has no
  // keys.
  EXPECT_EQ(answer["remote"]["voice_protocol"], nullptr);
  EXPECT_EQ(answer["remote"]["connections"][0], nlohmann::json({{"id", "001A:BEEF"}, {"transport", "蓝牙"}}));
  EXPECT_EQ(answer["profile"]["keys"], 0);
}

TEST_F(Status, SourcesOfOlderFiles) {
  install("profiles.json");
  // An older profiles.json is read and named as the source; with only learned-remotes.json,
  // config_source is null yet at least one remote is counted.
  auto answer = nlohmann::json::parse(cli({"status"}).out);
  EXPECT_EQ(answer["config_source"], "profiles.json");
  fs::remove(dir_ / "profiles.json");
  install("learned-remotes.json");
  answer = nlohmann::json::parse(cli({"status"}).out);
  EXPECT_EQ(answer["config_source"], nullptr);
  EXPECT_GE(answer["remotes"], 1);
}

// The damaged remotes.json would end an offline status with exit 5, so success here shows the file
// was not read; the server's payload is printed re-indented with sorted keys.
TEST_F(Status, TheRunningProgramsAnswerWinsAndNoFileIsRead) {
  write("remotes.json", "{ damaged");
  FakeControlServer server(
      dir_, FakeControlServer::Mode::Reply,
      R"({"ok":true,"payload":{"status":{"source_id":"usb:0416:0602","exclusive_keys":false},"remotes":3,"ok":true,"mode":"online"}})"
      "\n");
  const ProgramRun run = cli({"status"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, R"({
  "mode": "online",
  "ok": true,
  "remotes": 3,
  "status": {
    "exclusive_keys": false,
    "source_id": "usb:0416:0602"
  }
}
)");
  ASSERT_EQ(server.requests().size(), 1u);
  // Exactly one request, on one line, carrying the server's token, the status command and an empty
  // payload.
  EXPECT_EQ(server.requests()[0], R"({"token":")" + server.token() + R"(","command":"status","payload":{}})");
}

// The offline output is taken first; a refusing reply, a closed connection and each broken channel
// file must reproduce it with nothing on standard error.
TEST_F(Status, EveryChannelTroubleFallsBackOfflineSilently) {
  install("library.json", "remotes.json");
  const std::string offline = cli({"status"}).out;
  {
    FakeControlServer refusing(dir_, FakeControlServer::Mode::Reply,
                               R"({"ok":false,"payload":{"error":"unauthorized"}})");
    const ProgramRun run = cli({"status"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, offline);
    EXPECT_EQ(run.err, "");
  }
  {
    FakeControlServer closing(dir_, FakeControlServer::Mode::CloseSilently);
    const ProgramRun run = cli({"status"});
    EXPECT_EQ(run.out, offline);
    EXPECT_EQ(run.err, "");
  }
  // An empty file, text that is not JSON, JSON holding only a port, and bytes that are not UTF-8,
  // each overwriting the channel file in turn.
  for (const char* junk : {"", "junk", "{\"port\":1}", "\xff\xfe"}) {
    write(".cli-channel.json", junk);
    const ProgramRun run = cli({"status"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, offline) << junk;
    EXPECT_EQ(run.err, "");
  }
}

TEST_F(Status, AnUnreadableLibraryIsTheReadOnlyLoadsError) {
  write("remotes.json", "{ damaged");
  const ProgramRun run = cli({"status"});
  EXPECT_EQ(run.status, 5);
  EXPECT_EQ(run.out, "");
  // rfind with position 0 only checks that the text begins with the prefix.
  EXPECT_EQ(run.err.rfind("无法读取配置：", 0), 0u) << run.err;
  EXPECT_NE(run.err.find("\n提示：remotes.json 已损坏，无法读取。"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace zx::testing
