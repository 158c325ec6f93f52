// The test daemon as a process of its own, with clients of other users through setpriv and socat. Needs
// root (as CI runs): the daemon refuses root clients, so the clients run as uid 65534 (the console user
// named to the daemon) or 65533.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "helper_test_support.hpp"
#include "mac_helper/helper_server.hpp"
#include "process/spawn.hpp"

namespace zx {
namespace {

using ::testing::HasSubstr;
using zx::testing::file_text;
using zx::testing::read_until_end;
using zx::testing::ScratchDir;
using zx::testing::write_file;

// The uid passed to the daemon as --console-uid; only clients running as this uid get a session,
// while root and uid 65533 are refused in the first test.
constexpr unsigned kConsoleUid = 65534;
// The exact line, newline included, that a client gets when the daemon refuses the installed
// collector; the unsafe-collector test expects nothing else before the stream ends.
const std::string kVerifyLine =
    std::string(R"j({"type":"error","stage":"verify","detail":")j") + kVerifyFailedDetail + "\"}\n";

// Owns a scratch tree with an install folder, the daemon process and its log; the tests install a
// collector, call start(), then open clients, and the destructor stops the daemon.
class DaemonRig {
 public:
  // Modes are set explicitly rather than left to the umask, since the daemon checks the
  // collector's mode (a group-writable one is refused); the library file beside the collector is
  // created empty with mode 0644.
  DaemonRig() {
    install_ = scratch_ / "install";
    std::filesystem::create_directory(install_);
    ::chmod(install_.c_str(), 0755);
    write_file(install_ + "/libusb-1.0.dylib", "");
    ::chmod((install_ + "/libusb-1.0.dylib").c_str(), 0644);
  }
  // try_reap comes first so that a daemon which has already exited is reaped without a signal;
  // otherwise it is killed and reaped, so no daemon outlives the rig.
  ~DaemonRig() {
    if (daemon_ && !daemon_->try_reap()) daemon_->kill_and_reap();
  }

  // Copies a built program in as the collector, replacing any earlier one, and then sets mode 0755
  // explicitly.
  void install_collector_from(const std::string& program) {
    std::filesystem::copy_file(program, collector(), std::filesystem::copy_options::overwrite_existing);
    ::chmod(collector().c_str(), 0755);
  }
  // The body runs under /bin/sh; mode 0755 makes it executable and leaves it unwritable by group
  // and others, which the daemon requires.
  void install_collector_script(const std::string& body) {
    write_file(collector(), "#!/bin/sh\n" + body + "\n");
    ::chmod(collector().c_str(), 0755);
  }
  std::string collector() const { return install_ + "/ravelcap"; }
  std::string socket() const { return scratch_ / "helper.sock"; }
  // Empty until the daemon creates the log, because reading a missing file yields an empty string.
  std::string log() const { return file_text(scratch_ / "logs/capture.log"); }

  // The daemon gets a minimal PATH and the scratch paths; start returns once the log shows the
  // daemon is accepting connections, and fails the test after 60 s.
  void start() {
    auto child = ChildProcess::start(ZX_HELPER_TEST_DAEMON,
                                     {"--socket", socket(), "--install-dir", install_, "--log-dir",
                                      scratch_ / "logs", "--console-uid", std::to_string(kConsoleUid)},
                                     {"PATH=/usr/bin:/bin"});
    // On failure the message from ChildProcess::start is shown and the rest of start is skipped,
    // leaving daemon_ empty.
    ASSERT_TRUE(child.has_value()) << child.error();
    daemon_.emplace(std::move(*child));
    // The socket file appears at bind, before the daemon listens and opens the file to every user: a
    // client in between would be refused. "helper started" is logged after both.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Rereads the whole log every 10 ms; the leading space matches the text after each log line's
    // prefix.
    while (log().find(" helper started\n") == std::string::npos) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the daemon never said it listens";
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // socat connected to the daemon as `uid`; its standard input stays open until the client is dropped.
  ChildProcess client(unsigned uid) {
    // setpriv sets the real and effective uid and gid to `uid` and drops supplementary groups
    // before running socat, which copies its standard input to the socket and what the socket
    // sends to its output.
    auto child = ChildProcess::start("/usr/bin/setpriv",
                                     {"--reuid=" + std::to_string(uid), "--regid=" + std::to_string(uid),
                                      "--clear-groups", "/usr/bin/socat", "-", "UNIX-CONNECT:" + socket()},
                                     {"PATH=/usr/bin:/bin"});
    EXPECT_TRUE(child.has_value());
    return std::move(*child);
  }

 private:
  // Constructed before the other members and destroyed after them, so the destructor body stops
  // the daemon before the folder is removed.
  ScratchDir scratch_;
  std::string install_;
  // Stays empty until start succeeds; the destructor uses that to tell whether there is a daemon
  // to stop.
  std::optional<ChildProcess> daemon_;
};

class HelperDaemonEndToEnd : public ::testing::Test {
 protected:
  // The test is skipped rather than failed when it is not run as root or when socat is absent,
  // since clients go through setpriv and socat.
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "the daemon and setpriv need root";
    if (!std::filesystem::exists("/usr/bin/socat"))
      GTEST_SKIP() << "socat is missing (scripts/setup installs it)";
  }
};

// A single write call must carry the whole text; a short write fails the test.
void send_text(ChildProcess& client, const std::string& text) {
  ASSERT_EQ(::write(client.input().get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// Refused peers get a stream that ends with no bytes; the console user gets the real collector's
// error as one line, then end of stream, and the log records the collector's message and the
// session end.
TEST_F(HelperDaemonEndToEnd, RefusedPeersGetNothingAndTheRealCollectorsErrorEndsTheSession) {
  DaemonRig rig;
  rig.install_collector_from(ZX_RAVELCAP_PROGRAM);
  rig.start();

  // Root, straight from this process.
  {
    // Connects as root directly from this process; the daemon refuses root clients, so the read
    // sees end of stream with nothing sent.
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, rig.socket().c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    bool ended = false;
    EXPECT_EQ(read_until_end(fd.get(), 30'000, ended), "");
    EXPECT_TRUE(ended);
  }
  // Another user than the one at the console.
  {
    // 65533 is not the console uid, so this peer is refused as well.
    auto client = rig.client(65533);
    auto output = client.take_output();
    bool ended = false;
    EXPECT_EQ(read_until_end(output.get(), 30'000, ended), "");
    EXPECT_TRUE(ended);
    // Closes socat's input first; kill_and_reap then cleans up whatever is left.
    client.input().reset();
    client.kill_and_reap();
  }
  // The console user, with the real collector and no receiver on this machine.
  auto client = rig.client(kConsoleUid);
  auto output = client.take_output();
  bool ended = false;
  // With no receiver attached, the real collector fails to open one, and the daemon relays that to
  // the client as an error line with stage "error".
  EXPECT_EQ(
      read_until_end(output.get(), 30'000, ended),
      R"j({"type":"error","stage":"error","detail":"collector open receiver: LIBUSB_ERROR_NO_DEVICE (-4)"})j"
      "\n");
  EXPECT_TRUE(ended);
  client.input().reset();
  client.kill_and_reap();
  // The log keeps the collector's own line, which uses the key "message" where the client line
  // uses "detail".
  EXPECT_THAT(
      rig.log(),
      HasSubstr(R"j( {"type":"error","message":"collector open receiver: LIBUSB_ERROR_NO_DEVICE (-4)"})j"
                "\n"));
  EXPECT_THAT(rig.log(), HasSubstr(" session end\n"));
}

// The script collector reads one byte before printing its ready line, so readiness in a pong
// depends on a request having reached the collector first.
TEST_F(HelperDaemonEndToEnd, PongReportsReadinessOnceTheCollectorIsReady) {
  DaemonRig rig;
  rig.install_collector_script(
      "head -c 1 >/dev/null\necho '{\"type\":\"ready\",\"interfaces\":4,\"audio\":true}'\n"
      "cat >/dev/null");
  rig.start();
  auto client = rig.client(kConsoleUid);
  auto output = client.take_output();
  bool ended = false;
  send_text(client, "{\"type\":\"ping\"}\n");
  // Nothing has reached the collector yet, so both flags are false; stop_at "\n" returns as soon
  // as the first line is in.
  EXPECT_EQ(read_until_end(output.get(), 30'000, ended, "\n"),
            R"j({"type":"pong","version":1,"keys_ready":false,"voice_ready":false})j"
            "\n");
  // set_voice writes to the collector's input, which releases head -c 1; the daemon then forwards
  // the collector's ready line to the client verbatim.
  send_text(client, "{\"type\":\"set_voice\",\"active\":true}\n");
  EXPECT_EQ(read_until_end(output.get(), 30'000, ended, "\n"),
            R"j({"type":"ready","interfaces":4,"audio":true})j"
            "\n");
  send_text(client, "{\"type\":\"ping\"}\n");
  EXPECT_EQ(read_until_end(output.get(), 30'000, ended, "\n"),
            R"j({"type":"pong","version":1,"keys_ready":true,"voice_ready":true})j"
            "\n");
  send_text(client, "{\"type\":\"shutdown\"}\n");
  // The output is not checked, only that the daemon closes the stream after shutdown.
  read_until_end(output.get(), 30'000, ended);
  EXPECT_TRUE(ended);
  client.input().reset();
  client.kill_and_reap();
}

// A client that trickles one byte every 100 ms and never ends a line loses its session at the 6 s idle
// limit; the next client, waiting in the queue meanwhile, is served.
TEST_F(HelperDaemonEndToEnd, ATricklingClientIsCutAtTheIdleLimitAndTheNextOneIsServed) {
  ::signal(SIGPIPE, SIG_IGN);  // socat may be gone by the next byte: the write then only fails
  DaemonRig rig;
  rig.install_collector_script("cat >/dev/null");
  rig.start();
  auto trickler = rig.client(kConsoleUid);
  auto trickled = trickler.take_output();
  const auto started = std::chrono::steady_clock::now();
  bool ended = false;
  // Each pass writes one byte, never a line feed, then waits up to 100 ms for the daemon to close;
  // at the 6 s limit that is about 60 passes, and the 30 s bound keeps the loop finite.
  while (!ended && std::chrono::steady_clock::now() - started < std::chrono::seconds(30)) {
    // A failed write means socat has gone, which ends the session from this side as well.
    if (::write(trickler.input().get(), "x", 1) != 1) break;
    read_until_end(trickled.get(), 100, ended);
  }
  const auto lasted = std::chrono::steady_clock::now() - started;
  EXPECT_TRUE(ended) << "the trickling client kept its session for 30 s";
  // The bounds leave room around the 6 s limit for scheduling: at least 5 s, and well under the
  // loop's 30 s.
  EXPECT_GE(lasted, std::chrono::seconds(5));
  EXPECT_LT(lasted, std::chrono::seconds(20));
  trickler.input().reset();
  trickler.kill_and_reap();

  auto next = rig.client(kConsoleUid);
  auto output = next.take_output();
  send_text(next, "{\"type\":\"ping\"}\n");
  // read_until_end resets ended itself, so reusing it after the trickling loop does no harm; a
  // pong with both flags false shows a fresh session.
  EXPECT_EQ(read_until_end(output.get(), 30'000, ended, "\n"),
            R"j({"type":"pong","version":1,"keys_ready":false,"voice_ready":false})j"
            "\n");
  next.input().reset();
  next.kill_and_reap();
}

// The script would print a ready line if it ran, so getting only the verify error and no "session
// start" in the log shows it never ran.
TEST_F(HelperDaemonEndToEnd, UnsafeCollectorGetsOnlyTheVerifyError) {
  DaemonRig rig;
  rig.install_collector_script("echo '{\"type\":\"ready\"}'\ncat >/dev/null");
  rig.start();
  const auto only_verify = [&](const char* what) {
    SCOPED_TRACE(what);
    auto client = rig.client(kConsoleUid);
    auto output = client.take_output();
    bool ended = false;
    EXPECT_EQ(read_until_end(output.get(), 30'000, ended), kVerifyLine);
    EXPECT_TRUE(ended);
    client.input().reset();
    client.kill_and_reap();
  };
  ::chmod(rig.collector().c_str(), 0775);
  only_verify("group-writable collector");
  // The real file keeps the safe mode 0755, so only the link in its place causes the refusal.
  const std::string real = rig.collector() + ".real";
  std::filesystem::rename(rig.collector(), real);
  ::chmod(real.c_str(), 0755);
  std::filesystem::create_symlink(real, rig.collector());
  only_verify("collector replaced by a symbolic link");
  EXPECT_THAT(rig.log(), ::testing::Not(HasSubstr("session start")));
}

// --smoke prints one fixed JSON line whether it comes first or later among the arguments; a socket
// path in a missing folder makes the test daemon report the bind failure and exit with status 1.
TEST(HelperDaemonProgram, SmokeLineAndBindFailure) {
  const std::string smoke =
      R"j({"helper":"zentravox-mac-helper","install_dir":"/Library/PrivilegedHelperTools/Zentravox","ok":true,)j"
      R"j("protocol_version":1,"socket":"/var/run/org.zentravox.mac-helper.sock"})j"
      "\n";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--smoke"}, std::vector<std::string>{"x", "--smoke"}}) {
    auto child = ChildProcess::start(ZX_MAC_HELPER_PROGRAM, args, {});
    ASSERT_TRUE(child.has_value());
    // Closes the child's standard input at once, so the smoke output cannot depend on input.
    child->input().reset();
    auto output = child->take_output();
    bool ended = false;
    EXPECT_EQ(read_until_end(output.get(), 30'000, ended), smoke);
    while (!child->try_reap()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ScratchDir scratch;
  const std::string socket = scratch / "missing/helper.sock";
  // Runs the daemon with its third standard stream on a pipe; the lambda yields the exit status,
  // or -1 if the pipe or the spawn fails or the daemon did not exit normally.
  const int pipe_status = [&] {
    int err[2];
    if (::pipe2(err, O_CLOEXEC) != 0) return -1;
    UniqueFd read_end(err[0]);
    UniqueFd write_end(err[1]);
    auto pid = spawn_program(ZX_HELPER_TEST_DAEMON,
                             {"--socket", socket, "--install-dir", scratch / "i", "--log-dir", scratch / "l",
                              "--console-uid", "1"},
                             {-1, -1, write_end.get()}, std::vector<std::string>{});
    // Closing this process's copy of the write end lets the read below see end of stream once the
    // daemon exits.
    write_end.reset();
    if (!pid) return -1;
    bool ended = false;
    EXPECT_EQ(read_until_end(read_end.get(), 30'000, ended), "failed to bind " + socket + "\n");
    int status = 0;
    ::waitpid(*pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }();
  EXPECT_EQ(pipe_status, 1);
}

}  // namespace
}  // namespace zx
