#pragma once

// The backup of the whole configuration written before every installer download, named after the
// running and the new version, with only the ten newest of them kept.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "updater/updater_host.hpp"

namespace zx {

inline constexpr std::size_t kPreUpdateBackupsKept = 10;

// Each character that is not an ASCII letter or digit, "-", "." or "_" becomes one "_" (one per
// character, not per byte).
std::string sanitize_file_name_part(std::string_view text);

struct PreUpdateBackupEntry {
  std::string name;  // ill-formed UTF-8 replaced
  std::filesystem::path path;
};

// The entry when its name starts with "pre-update-" and ends with ".json" (byte-exact).
std::optional<PreUpdateBackupEntry> match_pre_update_backup(const std::filesystem::directory_entry& entry);

// Writes the backup into "<config dir>/backups" and prunes; gives the written file's path as display
// text or the error text. The caller holds the engine lock; `now_secs` is unix_time_secs().
std::expected<std::string, std::string> pre_update_backup(EngineSettingsAccess& engine,
                                                          std::string_view platform,
                                                          std::string_view current_version,
                                                          std::string_view new_version,
                                                          std::uint64_t now_secs);

}  // namespace zx
