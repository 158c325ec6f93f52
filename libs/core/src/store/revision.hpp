#pragma once

// Revisions: what identifies the content of a configuration file for optimistic saving.

#include "base/sha256.hpp"  // revisions are sha256_hex of the bytes
#include "store/config_store_error.hpp"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace zx {

// The revision of a file that does not exist.
inline constexpr std::string_view kMissingRevision = "missing";

// The revision of any regular file: "missing" when it does not exist, else sha256_hex of its bytes.
std::expected<std::string, ConfigStoreError> file_revision(const std::filesystem::path& path);

// Revisions of "remotes.json" and "chat-focus.json" in a configuration directory. No lock is taken.
std::expected<std::string, ConfigStoreError> remotes_revision(const std::filesystem::path& config_dir);
std::expected<std::string, ConfigStoreError> chat_focus_revision(const std::filesystem::path& config_dir);

}  // namespace zx
