// Sessions on a fake clock: a socket pair stands for the client connection (the peer check is the
// server's and is bypassed here), small shell scripts stand for the collector.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <sstream>
#include <thread>

#include "helper_test_support.hpp"
#include "mac_helper/helper_server.hpp"
#include "support/fake_clock.hpp"

namespace zx {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using zx::testing::file_text;
using zx::testing::ScratchDir;
using zx::testing::write_file;

// Fake time, but a pause also lets real time pass briefly so that a real child can exit meanwhile.
class PacedFakeClock final : public Clock {
 public:
  std::uint64_t now_ms() const override { return fake_.now_ms(); }
  void sleep_ms(std::uint64_t ms) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<std::uint64_t>(ms, 20)));
    fake_.sleep_ms(ms);
  }
  void advance(std::uint64_t ms) { fake_.advance(ms); }
  void set(std::uint64_t ms) { fake_.set(ms); }
  std::vector<std::uint64_t> sleeps() const { return fake_.sleeps(); }

 private:
  zx::testing::FakeClock fake_{1'000'000};
};

struct SessionRig {
  ScratchDir scratch;
  HelperConfig config;
  PacedFakeClock clock;
  ConsoleUserTwin console;
  CaptureLog log{config};
  HelperServer server{config, console, log};

  explicit SessionRig(const std::string& collector_script) {
    config.install_dir = scratch / "install";
    config.log_dir = scratch / "logs";
    config.owner_uid = ::geteuid();
    config.clock = &clock;
    config.wall_ms = [] { return std::int64_t{0}; };
    std::filesystem::create_directory(config.install_dir);
    write_file(config.collector_path(), "#!/bin/sh\n" + collector_script + "\n");
    ::chmod(config.collector_path().c_str(), 0755);
    write_file(config.libusb_path(), "");
  }

  // Runs one session on a socket pair; returns the client's end.
  std::pair<UniqueFd, std::thread> start_session() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    UniqueFd server_end(fds[0]);
    std::thread session([this, fd = fds[0]] { server.run_session(UniqueFd(fd)); });
    server_end.release();
    return {UniqueFd(fds[1]), std::move(session)};
  }

  std::vector<std::string> log_messages() const {
    std::vector<std::string> out;
    std::istringstream in(file_text(config.log_path()));
    for (std::string line; std::getline(in, line);) out.push_back(line.substr(line.find(' ') + 1));
    return out;
  }
};

void send_line(const UniqueFd& fd, const std::string& line) {
  const std::string whole = line + "\n";
  ASSERT_EQ(::send(fd.get(), whole.data(), whole.size(), MSG_NOSIGNAL), static_cast<ssize_t>(whole.size()));
}

// Reads what arrives within `wait_ms` of real time; `ended` tells whether the stream ended.
std::string receive(const UniqueFd& fd, int wait_ms, bool* ended = nullptr) {
  bool at_end = false;
  std::string out = zx::testing::read_until_end(fd.get(), wait_ms, at_end);
  if (ended != nullptr && at_end) *ended = true;
  return out;
}

// Waits for a line containing `text`, up to `wait_ms`.
std::string receive_until(const UniqueFd& fd, const std::string& text, int wait_ms) {
  std::string out;
  for (int waited = 0; waited < wait_ms && out.find(text) == std::string::npos; waited += 50)
    out += receive(fd, 50);
  return out;
}

TEST(HelperSession, PongFollowsTheCollectorsReadyLine) {
  SessionRig rig(
      "head -c 1 >/dev/null\necho '{\"type\":\"ready\",\"interfaces\":4,\"audio\":true}'\ncat >/dev/null");
  auto [client, session] = rig.start_session();
  send_line(client, R"j({"type":"ping"})j");
  EXPECT_EQ(receive_until(client, "pong", 10'000),
            R"j({"type":"pong","version":1,"keys_ready":false,"voice_ready":false})j"
            "\n");
  send_line(client, R"j({"type":"set_voice","active":true})j");  // lets the collector print its ready line
  EXPECT_EQ(receive_until(client, "ready", 10'000), R"j({"type":"ready","interfaces":4,"audio":true})j"
                                                    "\n");
  send_line(client, R"j({"type":"ping","extra":1})j");
  EXPECT_EQ(receive_until(client, "pong", 10'000),
            R"j({"type":"pong","version":1,"keys_ready":true,"voice_ready":true})j"
            "\n");
  send_line(client, R"j({"type":"shutdown"})j");
  bool ended = false;
  receive(client, 5'000, &ended);
  EXPECT_TRUE(ended);
  session.join();
  EXPECT_THAT(rig.log_messages(), Contains("session end"));
}

TEST(HelperSession, VoiceRequestsReachTheCollectorAndXEndsIt) {
  SessionRig rig("cat > \"$(dirname \"$0\")/stdin.bytes\"");
  auto [client, session] = rig.start_session();
  send_line(client, R"j({"type":"set_voice","active":true})j");
  send_line(client, R"j({"type":"set_voice","active":true,"active":false})j");  // dropped
  send_line(client, R"j({"type":"set_voice","active":false})j");
  send_line(client, R"j({"type":"set_voice","active":false})j");
  send_line(client, R"j({"type":"shutdown"})j");
  bool ended = false;
  receive(client, 5'000, &ended);
  session.join();
  EXPECT_TRUE(ended);
  EXPECT_EQ(file_text(rig.config.install_dir + "/stdin.bytes"), "STTX");
  EXPECT_EQ(rig.log_messages(), (std::vector<std::string>{"session start", "session end"}));
}

TEST(HelperSession, CollectorIgnoringXIsKilledAfter8Seconds) {
  SessionRig rig("exec sleep 600");
  auto [client, session] = rig.start_session();
  send_line(client, R"j({"type":"shutdown"})j");
  session.join();
  const auto sleeps = rig.clock.sleeps();
  EXPECT_EQ(sleeps.size(), 160u);  // 50 ms checks for 8 s, then SIGKILL
  EXPECT_THAT(rig.log_messages(), Contains("session end"));
}

TEST(HelperSession, SecondSessionIsThrottledToFiveSecondsAfterTheFirst) {
  SessionRig rig("cat >/dev/null");
  {
    auto [client, session] = rig.start_session();
    send_line(client, R"j({"type":"shutdown"})j");
    session.join();
  }
  const auto first_sleeps = rig.clock.sleeps().size();
  // 1.25 s after the first start, whatever the first session's end took.
  rig.clock.set(1'000'000 + 1'250);
  {
    auto [client, session] = rig.start_session();
    send_line(client, R"j({"type":"shutdown"})j");
    session.join();
  }
  EXPECT_THAT(rig.log_messages(), Contains("session throttled: waiting 3750 ms before next capture"));
  EXPECT_EQ(rig.clock.sleeps().at(first_sleeps), 3'750u);
}

TEST(HelperSession, OnlyInvalidRequestsEndTheSessionAfter6Seconds) {
  SessionRig rig("cat >/dev/null");
  auto [client, session] = rig.start_session();
  const auto send_invalid = [&client] {
    for (const char* line : {R"j({"type":"sleep"})j", R"j({"type":"set_voice","active":1})j", "junk"}) {
      send_line(client, line);
    }
  };
  // A first ping shows the request loop running; its time is the last activity from here on.
  send_line(client, R"j({"type":"ping"})j");
  ASSERT_THAT(receive_until(client, "pong", 10'000), HasSubstr("pong"));
  bool ended = false;
  // Up to 6 s of fake time the session lives on, lines or not.
  for (int second = 1; second <= 6 && !ended; ++second) {
    send_invalid();
    rig.clock.advance(1'000);
    receive(client, 250, &ended);
    EXPECT_FALSE(ended) << "ended after " << second << " s";
  }
  send_invalid();
  rig.clock.advance(1);  // now more than 6 s since the ping
  receive(client, 10'000, &ended);
  EXPECT_TRUE(ended);
  client.reset();  // ends the session in any case before joining
  session.join();
}

TEST(HelperSession, TricklingClientIsCutAtTheIdleLimitAndTheNextClientIsServed) {
  SessionRig rig("cat >/dev/null");
  {
    auto [client, session] = rig.start_session();
    // One byte every 100 ms and never a line feed: no request ever completes, so none counts as activity.
    bool ended = false;
    int sent = 0;
    for (; sent < 200 && !ended; ++sent) {
      if (::send(client.get(), "x", 1, MSG_NOSIGNAL) != 1) break;
      rig.clock.advance(100);
      receive(client, 100, &ended);
    }
    EXPECT_TRUE(ended) << "still connected after " << sent << " bytes";
    EXPECT_LE(sent, 70);  // cut at the 6 s limit, give or take the reads in flight
    client.reset();
    session.join();
  }
  auto [client, session] = rig.start_session();
  send_line(client, R"j({"type":"ping"})j");
  EXPECT_THAT(receive_until(client, "pong", 10'000), HasSubstr("pong"));
  send_line(client, R"j({"type":"shutdown"})j");
  session.join();
  EXPECT_EQ(std::ranges::count(rig.log_messages(), std::string("session end")), 2);
}

TEST(HelperSession, CollectorThatReadsNothingIsStoppedThroughTheKillPath) {
  // The collector never reads its standard input: once the pipe is full, no write may hold the session.
  SessionRig rig("echo $$ > \"$(dirname \"$0\")/collector.pid\"\nexec sleep 600");
  auto [client, session] = rig.start_session();
  std::atomic<bool> done = false;
  std::thread sender([&client, &done] {
    const std::string line = R"j({"type":"set_voice","active":true})j"
                             "\n";
    std::string batch;
    for (int i = 0; i < 1'000; ++i) batch += line;
    for (int i = 0; i < 70 && !done; ++i) {
      if (::send(client.get(), batch.data(), batch.size(), MSG_NOSIGNAL) !=
          static_cast<ssize_t>(batch.size()))
        break;
    }
  });
  std::atomic<bool> session_ended = false;
  std::thread waiter([&session, &session_ended] {
    session.join();
    session_ended = true;
  });
  // Filling the pipe takes tens of thousands of requests: a generous window for a loaded machine.
  for (int i = 0; i < 2'400 && !session_ended; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const bool ended_in_time = session_ended.load();
  if (!ended_in_time) {
    // Free the stuck session so that the failure does not hang the run.
    const std::string pid = file_text(rig.config.install_dir + "/collector.pid");
    if (!pid.empty()) ::kill(static_cast<pid_t>(std::stol(pid)), SIGKILL);
  }
  done = true;
  client.reset();
  waiter.join();
  sender.join();
  EXPECT_TRUE(ended_in_time) << "the session was still writing to its collector after 120 s";
  EXPECT_EQ(rig.clock.sleeps().size(), 160u);  // 50 ms checks for 8 s, then SIGKILL
  EXPECT_THAT(rig.log_messages(), Contains("session end"));
}

// A collector that leaves a process behind holding its standard output: the session still ends, however
// the collector itself ends (on "X", or killed when it ignores "X").
TEST(HelperSession, AProcessTheCollectorLeftBehindDoesNotHoldTheSessionEnd) {
  constexpr int kStragglerLifeS = 120;
  constexpr auto kSessionEndWindow = std::chrono::seconds(60);  // the old wait lasted the straggler's life
  const std::string straggler =
      "sleep " + std::to_string(kStragglerLifeS) + " & echo $! > \"$(dirname \"$0\")/straggler.pid\"\n";
  struct Case {
    const char* name;
    std::string collector;
    bool killed;  // the session end goes through its 8 s kill path
  };
  const std::vector<Case> cases = {
      {"exits on X", straggler + "cat >/dev/null", false},
      {"ignores X", straggler + "exec sleep 600", true},
  };
  for (const Case& c : cases) {
    SessionRig rig(c.collector);
    auto [client, session] = rig.start_session();
    const std::string pid_file = rig.config.install_dir + "/straggler.pid";
    for (int i = 0; i < 600 && file_text(pid_file).empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string pid = file_text(pid_file);
    ASSERT_FALSE(pid.empty()) << c.name;
    send_line(client, R"j({"type":"shutdown"})j");
    auto ended = std::async(std::launch::async, [&session] { session.join(); });
    const bool in_time = ended.wait_for(kSessionEndWindow) == std::future_status::ready;
    ::kill(static_cast<pid_t>(std::stol(pid)), SIGKILL);  // lets a stuck session go, too
    ended.wait();
    EXPECT_TRUE(in_time) << c.name << ": the session end waited for the straggler";
    if (c.killed) {
      EXPECT_EQ(rig.clock.sleeps().size(), 160u) << c.name;  // 50 ms checks for 8 s, then SIGKILL
    } else {
      EXPECT_LT(rig.clock.sleeps().size(), 160u) << c.name;
    }
    EXPECT_THAT(rig.log_messages(), Contains("session end")) << c.name;
  }
}

}  // namespace
}  // namespace zx
