#pragma once

// The numbered states that the crash test's child saves and the test recognises after each kill.

#include "store/atomic_file.hpp"
#include "store/checked_save.hpp"
#include "store/config_files.hpp"
#include "store/config_lock.hpp"
#include "store/revision.hpp"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace zx::test {

// State 0 is the empty directory. Library texts are large enough that a write takes a little while.
inline std::string crash_library_bytes(long n) {
  std::string text = "library " + std::to_string(n) + "\n";
  text.append(static_cast<size_t>(48 * 1024 + (n % 7) * 1024), static_cast<char>('a' + n % 26));
  return text;
}
inline std::string crash_chat_bytes(long n) { return "{\"state\":" + std::to_string(n) + "}"; }

// Saves state n over state n-1, checking that the files still hold state n-1.
inline std::expected<void, std::string> save_crash_state(const std::filesystem::path& dir, long n) {
  const std::string expected_library =
      n == 1 ? std::string(kMissingRevision) : sha256_hex(crash_library_bytes(n - 1));
  const std::string expected_chat = n == 1 ? std::string(kMissingRevision) : sha256_hex(crash_chat_bytes(n - 1));
  const std::string library = crash_library_bytes(n);
  const std::string chat = crash_chat_bytes(n);
  auto saved = save_library_bytes_and_chat_focus_checked(dir, library, std::string_view(chat), expected_library,
                                                         expected_chat);
  if (!saved) return std::unexpected(saved.error().display());
  return {};
}

// Which state the directory holds as a reader sees it; nullopt when the two files do not belong to one
// state (a mix) or hold something else.
inline std::expected<long, std::string> loaded_crash_state(const std::filesystem::path& dir) {
  auto lock = acquire_read_lock(dir);
  if (!lock) return std::unexpected(lock.error().display());
  auto library = read_file_if_exists(dir / kRemotesFile);
  auto chat = read_file_if_exists(dir / kChatFocusFile);
  if (!library || !chat) return std::unexpected(std::string("read failed"));
  if (!*library && !*chat) return 0;
  if (!*library || !*chat) return std::unexpected(std::string("only one of the two files exists"));
  const long n = std::strtol((*library)->c_str() + 8, nullptr, 10);
  if (**library != crash_library_bytes(n)) return std::unexpected(std::string("library is no saved state"));
  if (**chat != crash_chat_bytes(n)) {
    return std::unexpected("mixed pair: library " + std::to_string(n) + " with chat " + **chat);
  }
  return n;
}

}  // namespace zx::test
