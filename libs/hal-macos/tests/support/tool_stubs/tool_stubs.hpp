#pragma once

// A temporary tool root for tests: small shell scripts at the tools' full paths that record every call
// (arguments, environment, standard input) and answer scripted output and exit status.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zx::testing {

struct StubAnswer {
  std::string stdout_text;
  std::string stderr_text;
  int status = 0;
  bool read_stdin = true;  // false: the stand-in never reads its input (it closes it at once)
  bool hold = false;       // true: the stand-in waits (at most 10 s) until the test releases it

  StubAnswer& with_stdout(std::string text) { return stdout_text = std::move(text), *this; }
  StubAnswer& with_stderr(std::string text) { return stderr_text = std::move(text), *this; }
  StubAnswer& with_status(int code) { return status = code, *this; }
  StubAnswer& never_reading() { return read_stdin = false, *this; }
  StubAnswer& holding() { return hold = true, *this; }
};

struct StubCall {
  std::vector<std::string> argv;  // without argv[0]
  std::map<std::string, std::string> env;
  std::string stdin_bytes;
};

class ToolStubs {
 public:
  ToolStubs() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zx-tools-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    root_ = pattern;
  }
  ~ToolStubs() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  ToolStubs(const ToolStubs&) = delete;
  ToolStubs& operator=(const ToolStubs&) = delete;

  const std::filesystem::path& root() const { return root_; }

  // Puts a recording stand-in at `tool` (an absolute path such as "/usr/bin/open") under the root.
  void install(std::string_view tool, const StubAnswer& answer = {}) {
    const std::filesystem::path script = root_ / std::filesystem::path(tool).relative_path();
    std::filesystem::create_directories(script.parent_path());
    const std::filesystem::path answers = root_ / ".answers" / key(tool);
    std::filesystem::create_directories(answers);
    write(answers / "out", answer.stdout_text);
    write(answers / "err", answer.stderr_text);
    std::filesystem::create_directories(root_ / ".calls");
    const std::string log = (root_ / ".calls" / key(tool)).string();
    std::ostringstream s;
    s << "#!/bin/sh\n"
      << "log='" << log
      << "'\n"
      // Never `mkdir -p`: a call that starts after the test removed the root must not make it again.
      << "mkdir \"$log\" 2>/dev/null || [ -d \"$log\" ] || exit 0\n"
      << "n=0\n"
      << "while ! mkdir \"$log/$n\" 2>/dev/null; do [ -d \"$log\" ] || exit 0; n=$((n+1)); done\n"
      << "d=\"$log/$n\"\n"
      << "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$d/argv\"\n"
      << "/usr/bin/env -0 > \"$d/env\"\n"
      << (answer.read_stdin ? "cat > \"$d/stdin\"\n" : "exec 0<&-\n: > \"$d/stdin\"\n")
      // A holding stand-in waits for the test's release (or for the test's end, when the folder goes).
      << (answer.hold
              ? "i=0; while [ -d '" + answers.string() + "' ] && [ ! -e '" + (answers / "released").string() +
                    "' ] && [ $i -lt 1000 ]; do sleep 0.01; i=$((i+1)); done\n"
              : std::string())
      << "cat '" << (answers / "out").string() << "'\n"
      << "cat '" << (answers / "err").string() << "' >&2\n"
      << ": > \"$d/done\"\n"
      << "exit " << answer.status << "\n";
    write(script, s.str());
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  }

  // Lets a holding stand-in finish.
  void release(std::string_view tool) const { write(root_ / ".answers" / key(tool) / "released", ""); }

  // The started calls of a tool (finished or not).
  std::size_t started(std::string_view tool) const {
    std::size_t n = 0;
    while (std::filesystem::exists(root_ / ".calls" / key(tool) / std::to_string(n) / "argv")) ++n;
    return n;
  }

  // The finished calls of a tool in call order.
  std::vector<StubCall> calls(std::string_view tool) const {
    std::vector<StubCall> out;
    const std::filesystem::path log = root_ / ".calls" / key(tool);
    for (int n = 0;; ++n) {
      const std::filesystem::path d = log / std::to_string(n);
      if (!std::filesystem::exists(d / "done")) break;
      StubCall call;
      const std::string argv = read(d / "argv");
      for (std::size_t start = 0; start < argv.size();) {
        const std::size_t end = argv.find('\0', start);
        call.argv.push_back(argv.substr(start, end - start));
        start = end + 1;
      }
      const std::string env = read(d / "env");
      for (std::size_t start = 0; start < env.size();) {
        const std::size_t end = env.find('\0', start);
        const std::string entry = env.substr(start, end - start);
        const std::size_t eq = entry.find('=');
        call.env[entry.substr(0, eq)] = eq == std::string::npos ? "" : entry.substr(eq + 1);
        start = end + 1;
      }
      call.stdin_bytes = read(d / "stdin");
      out.push_back(std::move(call));
    }
    return out;
  }

  // For tools started without waiting: the calls once `count` have finished (at most 10 s).
  std::vector<StubCall> wait_for_calls(std::string_view tool, std::size_t count) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto found = calls(tool);
    while (found.size() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      found = calls(tool);
    }
    return found;
  }

 private:
  static std::string key(std::string_view tool) {
    std::string k(tool);
    for (char& c : k) {
      if (c == '/') c = '_';
    }
    return k;
  }
  static void write(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::filesystem::path root_;
};

}  // namespace zx::testing
