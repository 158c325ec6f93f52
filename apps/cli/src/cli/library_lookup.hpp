#pragma once

// Finding what a command names: the active remote and profile, and an element matched by a word
// (exact bytes, id first then name, element by element in stored order; the first match wins).

#include <string_view>
#include <vector>

#include "cli/cli_error.hpp"
#include "model/library.hpp"

namespace zx {

// The remote whose id equals the library's active id, or none. No fallback to the first remote.
const Remote* find_active_remote(const RemoteLibrary& library);
Remote* find_active_remote(RemoteLibrary& library);

// The profile named by the remote's active profile id, else its first profile, else none.
const Profile* find_active_profile(const Remote& remote);
Profile* find_active_profile(Remote& remote);

template <typename T>
T* match_by_id_or_name(std::vector<T>& items, std::string_view word) {
  for (T& item : items) {
    if (item.id == word || item.name == word) return &item;
  }
  return nullptr;
}

// `find_key_button`: a button of the profile by id or name.
Button* find_key_button(Profile& profile, std::string_view key);

// The active remote and its active profile, or the two code-3 failures ("还没有添加遥控器。",
// "没有可用配置方案。").
struct ActiveProfile {
  Remote* remote = nullptr;
  Profile* profile = nullptr;
};
std::expected<ActiveProfile, CliError> require_active_profile(RemoteLibrary& library);
std::expected<Remote*, CliError> require_active_remote(RemoteLibrary& library);

}  // namespace zx
