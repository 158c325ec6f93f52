#pragma once

// Revisions: what identifies the content of a configuration file for optimistic saving.

#include "store/config_store_error.hpp"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace zx {

// The revision of a file that does not exist.
inline constexpr std::string_view kMissingRevision = "missing";

// SHA-256 of `bytes` as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// The revision of any file: "missing" when it does not exist, else sha256_hex of its bytes.
std::expected<std::string, ConfigStoreError> file_revision(const std::filesystem::path& path);

// Revisions of "remotes.json" and "chat-focus.json" in a configuration directory. No lock is taken.
std::expected<std::string, ConfigStoreError> remotes_revision(const std::filesystem::path& config_dir);
std::expected<std::string, ConfigStoreError> chat_focus_revision(const std::filesystem::path& config_dir);

}  // namespace zx
