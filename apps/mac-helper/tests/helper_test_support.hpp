/*
 * Test helpers for a per-test scratch folder and for reading from a descriptor within a time
 * limit. A ScratchDir is made under the system temp folder, named from the pid and a random
 * number, and it is removed along with its contents when it is destroyed. read_until_end polls and
 * reads until the peer closes, the deadline passes, or an optional stop text shows up.
 */
#pragma once

// A scratch folder per test, removed afterwards; reading what a peer sends within a time.

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace zx::testing {

class ScratchDir {
 public:
  // Mode 0755 lets processes running as other uids traverse the folder and reach files such as the
  // daemon's socket inside it.
  ScratchDir() {
    path_ = std::filesystem::temp_directory_path() /
            ("zx-helper-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(path_);
    std::filesystem::permissions(
        path_, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                   std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                   std::filesystem::perms::others_exec);
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Reads from `fd` until end of stream or `wait_ms`; `ended` tells which.
inline std::string read_until_end(int fd, int wait_ms, bool& ended, const std::string& stop_at = "") {
  std::string out;
  ended = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  // A read may return more than the stop text needs: if two lines arrive in one read with stop_at
  // "\n", both are returned. A read error sets ended just as end of stream does.
  while (stop_at.empty() || out.find(stop_at) == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) {
      ended = true;
      break;
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace zx::testing
