// What every changing command shares: dry runs, the reload notice after the commit lock is released,
// waiting for another process's commit lock, and files left unchanged on failure.
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "channel/fake_control_server.hpp"
#include "cli_test_support.hpp"

namespace zx::testing {
namespace {

using WriteSequence = CliProgramTest;

// One invocation of every changing command, each of which succeeds on the library fixture.
const std::vector<std::vector<std::string>>& changing_commands() {
  // Built once and returned by reference; tests copy an entry before adding options, so the list
  // itself never changes.
  static const std::vector<std::vector<std::string>> commands = {
      {"remotes", "use", "bt-remote"},
      {"profiles", "use", "p-game"},
      {"keys", "set", "A", "--action", R"({"kind":"shortcut","keys":["cmd","s"]})"},
      {"keys", "clear", "OK"},
      {"layers", "set", "com.new.App", "A", "--action", "\"cheat_sheet\""},
      {"layers", "clear", "layer-2", "A"},
      {"config", "migrate"},
  };
  return commands;
}

TEST_F(WriteSequence, DryRunWritesNothingAndSendsNoNotice) {
  install("library.json", "remotes.json");
  FakeControlServer server(dir_, FakeControlServer::Mode::CloseSilently);
  const auto before = snapshot();
  for (auto args : changing_commands()) {
    // With the two options in front, args[2] is the command word used to label failures.
    args.insert(args.begin(), {"--json", "--dry-run"});
    const ProgramRun run = cli(args);
    ASSERT_EQ(run.status, 0) << args[2] << ": " << run.out << run.err;
    EXPECT_EQ(nlohmann::json::parse(run.out)["dry_run"], true);
    // The snapshot taken before must match after every dry run.
    EXPECT_EQ(snapshot(), before) << args[2];
  }
  // The server closes connections silently, yet it records no request at all, so no reload notice
  // was attempted.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(WriteSequence, EveryChangeNotifiesTheRunningProgramAfterReleasingTheLock) {
  for (const auto& args : changing_commands()) {
    // Reinstalled before each command, so every command starts from the same files and earlier
    // commands cannot affect it.
    install("library.json", "remotes.json");
    bool lock_was_free = false;
    {
      // Given the request text, the callback tries a non-blocking exclusive flock on the commit
      // lock; success means the client released the lock before sending the reload notice.
      FakeControlServer server(dir_, FakeControlServer::Mode::Reply,
                               "{\"ok\":true,\"payload\":{\"reloaded\":true}}\n", "token",
                               [&](const std::string&) {
                                 const int fd = ::open((dir_ / ".zentravox-commit.lock").c_str(), O_RDWR);
                                 lock_was_free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
                                 if (fd >= 0) ::close(fd);
                               });
      const ProgramRun run = cli(args);
      ASSERT_EQ(run.status, 0) << args[0] << ": " << run.err;
      EXPECT_EQ(run.err, "");
      ASSERT_EQ(server.requests().size(), 1u) << args[0];
      // The notice uses the token given to the server and the reload command with an empty
      // payload.
      EXPECT_EQ(server.requests()[0], R"({"token":"token","command":"reload","payload":{}})");
    }
    // Checked once the server is gone, after the callback has run.
    EXPECT_TRUE(lock_was_free) << args[0];
  }
}

TEST_F(WriteSequence, ReloadNoticeFailuresComeAfterTheFilesAreWritten) {
  struct Case {
    FakeControlServer::Mode mode;
    std::string reply;
    std::string err;
  };
  const std::string notice_hint = "\n提示：请确认桌面端正常运行，或在桌面端手动刷新/重启以加载最新配置。\n";
  const std::string reload_hint =
      "\n提示：请检查 remotes.json 与 chat-focus.json 是否有效，或在桌面端重试加载。\n";
  // A closed connection fails the notice itself, while an ok:false reply is a failed reload; a
  // string error is shown verbatim, while a number or a null payload gets the generic text.
  const std::vector<Case> cases = {
      {FakeControlServer::Mode::CloseSilently, "",
       "配置已写入磁盘，但通知在线桌面端重载失败：在线桌面端已关闭连接，未返回重载确认" + notice_hint},
      {FakeControlServer::Mode::Reply, "{\"ok\":false,\"payload\":{\"error\":\"unauthorized\"}}\n",
       "配置已写入磁盘，但在线桌面端重载失败：unauthorized" + reload_hint},
      {FakeControlServer::Mode::Reply, "{\"ok\":false,\"payload\":{\"error\":5}}\n",
       "配置已写入磁盘，但在线桌面端重载失败：在线桌面端重载配置失败" + reload_hint},
      {FakeControlServer::Mode::Reply, "{\"ok\":false,\"payload\":null}\n",
       "配置已写入磁盘，但在线桌面端重载失败：在线桌面端重载配置失败" + reload_hint},
  };
  for (const Case& c : cases) {
    install("library.json", "remotes.json");
    FakeControlServer server(dir_, c.mode, c.reply);
    const ProgramRun run = cli({"remotes", "use", "bt-remote"});
    EXPECT_EQ(run.status, 5);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
    // Every case ends with exit 5 and an error, yet the file already holds the new choice.
    EXPECT_EQ(nlohmann::json::parse(read("remotes.json"))["active"], "bt-remote");
  }
  install("library.json", "remotes.json");
  // Unlike status, a change does not ignore a broken channel file: the notice fails with exit 5
  // after the write.
  write(".cli-channel.json", "{junk");
  const ProgramRun run = cli({"--json", "remotes", "use", "bt-remote"});
  EXPECT_EQ(run.status, 5);
  const auto answer = nlohmann::json::parse(run.out);
  EXPECT_EQ(answer["error"]["code"], 5);
  // Only the prefix is fixed, since the parser's own detail follows it.
  EXPECT_EQ(answer["error"]["message"].get<std::string>().rfind(
                "配置已写入磁盘，但通知在线桌面端重载失败：解析本地桌面端通信信息失败：", 0),
            0u);
  EXPECT_EQ(nlohmann::json::parse(read("remotes.json"))["active"], "bt-remote");
}

TEST_F(WriteSequence, AStaleChannelFileIsNoRunningProgram) {
  install("library.json", "remotes.json");
  { FakeControlServer gone(dir_, FakeControlServer::Mode::CloseSilently); }  // leaves its file behind
  ASSERT_TRUE(fs::exists(dir_ / ".cli-channel.json"));
  // The channel file still names an endpoint nobody answers on; the change succeeds as if no
  // program were running.
  const ProgramRun run = cli({"remotes", "use", "bt-remote"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "已切换到遥控器「蓝牙遥控器」。\n");
}

// util-linux flock holds the commit lock in another process until its standard input closes.
class FlockHolder {
 public:
  // to_child feeds the holder's standard input and from_child carries its one line back; the
  // constructor returns only after reading that line.
  explicit FlockHolder(const fs::path& lock_file) {
    int to_child[2], from_child[2];
    // Close-on-exec, so that no other child keeps the lock holder's input open.
    EXPECT_EQ(::pipe2(to_child, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(from_child, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    // The child closes the parent's ends, so only release_fd_ keeps the child's input open.
    posix_spawn_file_actions_addclose(&actions, to_child[1]);
    posix_spawn_file_actions_addclose(&actions, from_child[0]);
    std::vector<std::string> words = {"/usr/bin/flock", "-x", lock_file.string(),
                                      "/bin/sh",        "-c", "echo locked; exec cat"};
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_child[0]);
    ::close(from_child[1]);
    // The parent keeps only the write end of the input pipe; closing it lets cat see end of file,
    // flock exit and the lock go free.
    release_fd_ = to_child[1];
    char buffer[16] = {};
    EXPECT_GT(::read(from_child[0], buffer, sizeof buffer), 0);  // the lock is held once it speaks
    ::close(from_child[0]);
  }
  // A second call, such as the destructor's after an explicit release, finds the fd at -1 and the
  // pid at 0 and does nothing.
  void release() {
    if (release_fd_ >= 0) ::close(release_fd_);
    release_fd_ = -1;
    int status = 0;
    if (pid_ > 0) ::waitpid(pid_, &status, 0);
    pid_ = 0;
  }
  ~FlockHolder() { release(); }

 private:
  pid_t pid_ = 0;
  int release_fd_ = -1;
};

TEST_F(WriteSequence, AWriteWaitsForAnotherProcesssCommitLock) {
  install("library.json", "remotes.json");
  const auto before = snapshot();
  FlockHolder holder(dir_ / ".zentravox-commit.lock");

  // The client is started by hand instead of with run_program, which would block until it exits.
  const std::string out_path = (root_ / "async-out").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> words = {ZX_CLI_PROGRAM, "--config-dir", dir_.string(),
                                    "remotes",      "use",          "bt-remote"};
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);

  // While the other process holds the lock the client cannot have finished or written anything.
  int status = 0;
  // WNOHANG makes waitpid return 0 while the client is still running.
  EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0);
  EXPECT_EQ(snapshot(), before);

  // Freeing the lock lets the waiting client commit and exit.
  holder.release();
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_whole_file(out_path), "已切换到遥控器「蓝牙遥控器」。\n");
  EXPECT_EQ(nlohmann::json::parse(read("remotes.json"))["active"], "bt-remote");
}

// A pending copy that already selects bt-remote plus a journal stand for a crashed commit; the
// client completes it before loading, so it finds bt-remote active, reports changed false and
// removes the journal.
TEST_F(WriteSequence, AnInterruptedCommitIsFinishedBeforeTheLoad) {
  install("library.json", "remotes.json");
  // A commit that crashed after writing its pending copy and journal.
  std::string pending = read("remotes.json");
  auto library = nlohmann::json::parse(pending);
  library["active"] = "bt-remote";
  write(".remotes.json.pending", library.dump(2));
  write(".zentravox-commit.journal", "{\"v\":1}");
  const ProgramRun run = cli({"--json", "remotes", "use", "bt-remote"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(nlohmann::json::parse(run.out)["changed"], false);
  EXPECT_FALSE(fs::exists(dir_ / ".zentravox-commit.journal"));
}

TEST_F(WriteSequence, AnUnwritableDirectoryIsAnEnvironmentFailure) {
  // Root ignores directory permissions, so the denied write could not happen.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  install("library.json", "remotes.json");
  // Read and search permission only: files can be read, but none can be created in the directory.
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  const ProgramRun run = cli({"remotes", "use", "bt-remote"});
  EXPECT_EQ(run.status, 5);
  EXPECT_NE(run.err.find("提示：检查目录"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace zx::testing
