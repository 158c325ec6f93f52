#pragma once

// The numbered states that the crash test's child saves and the test recognises after each kill.

#include "library_fixtures.hpp"
#include "store/config_store.hpp"

#include <expected>
#include <filesystem>
#include <string>

namespace zx::test {

// State n: a library of a few remotes naming n, with a photo large enough that a write takes a moment;
// state 0 is the empty directory.
inline RemoteLibrary crash_library(long n) {
  RemoteLibrary library = make_library(static_cast<int>(1 + n % 3));
  library.remotes[0].name = "状态 " + std::to_string(n);
  library.remotes[0].profiles[0].image = std::string(static_cast<size_t>(48 * 1024 + (n % 7) * 1024), 'A');
  library.settings = {{"state", n}};
  return library;
}
inline std::string crash_chat(long n) {
  return "{\"state\":" + std::to_string(n) + "}";
}

inline std::string crash_library_revision(long n) {
  return n == 0 ? std::string(kMissingRevision)
                : sha256_hex(serialize_library(crash_library(n), "darwin").value());
}

// Saves state n over state n-1, with the revisions of state n-1 as the expected ones.
inline std::expected<void, std::string> save_crash_state(const std::filesystem::path& dir, long n) {
  const std::string expected_chat = n == 1 ? std::string(kMissingRevision) : sha256_hex(crash_chat(n - 1));
  const std::string chat = crash_chat(n);
  auto saved = save_library_and_chat_focus_checked(dir, crash_library(n), "darwin", std::string_view(chat),
                                                   crash_library_revision(n - 1), expected_chat);
  if (!saved) return std::unexpected(saved.error().display());
  return {};
}

// Which state the directory holds as the loader sees it; an error when the two files do not belong to
// one state (a mix) or hold anything else.
inline std::expected<long, std::string> loaded_crash_state(const std::filesystem::path& dir) {
  const LoadedConfig loaded = load_config_state(dir);
  if (!loaded.library) return std::unexpected("library: " + loaded.library.error().display());
  if (!loaded.chat_focus_text)
    return std::unexpected("chat focus: " + loaded.chat_focus_text.error().display());
  const std::optional<std::string>& chat = *loaded.chat_focus_text;
  if (loaded.library->remotes.empty() && !chat) return 0;
  if (loaded.library->remotes.empty() || !chat)
    return std::unexpected(std::string("only one of the two files exists"));
  const auto* state =
      loaded.library->settings.contains("state") ? &loaded.library->settings["state"] : nullptr;
  if (state == nullptr || !state->is_number_integer()) return std::unexpected(std::string("no state number"));
  const long n = state->get<long>();
  if (*loaded.library != crash_library(n))
    return std::unexpected("library is not saved state " + std::to_string(n));
  if (*chat != crash_chat(n))
    return std::unexpected("mixed pair: library " + std::to_string(n) + " with chat " + *chat);
  if (loaded.library_revision != crash_library_revision(n) || loaded.chat_revision != sha256_hex(*chat)) {
    return std::unexpected(std::string("revisions do not match the files"));
  }
  return n;
}

}  // namespace zx::test
