/*
 * Writes a JSON backup of the library before an update and then trims the backups folder.
 * pre_update_backup gets the engine's backup source, encodes it and writes it atomically to a name
 * built from both versions and the time. It then hands the folder to prune, which uses
 * match_pre_update_backup to find the earlier backups and removes the oldest beyond
 * kPreUpdateBackupsKept. sanitize_file_name_part keeps version text from putting separators or
 * other odd characters into that name.
 */
#include "updater/pre_update_backup.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

#include "backup/backup_document.hpp"
#include "store/atomic_file.hpp"
#include "updater/updater_messages.hpp"
#include "util/message_template.hpp"
#include "util/utf8.hpp"

namespace zx {

namespace {

namespace msg = updater_msg;
namespace fs = std::filesystem;

constexpr std::string_view kBackupPrefix = "pre-update-";
constexpr std::string_view kBackupSuffix = ".json";

// The kept set has no "/" and no byte above 0x7F, so a sanitized part cannot split the name into
// directories.
bool is_kept_ascii(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

// A found backup with its modification time, which is left empty when the time cannot be read.
struct Dated {
  PreUpdateBackupEntry entry;
  std::optional<fs::file_time_type> modified;
};

// Oldest first; an entry without a time before every entry with one; ties by the name's bytes.
bool older(const Dated& a, const Dated& b) {
  // Example: if a has no time and b has one, a sorts first and is removed first.
  if (a.modified.has_value() != b.modified.has_value()) return !a.modified.has_value();
  if (a.modified && *a.modified != *b.modified) return *a.modified < *b.modified;
  return a.entry.name < b.entry.name;
}

// Keeps the newest backups; the one just written is never removed, whatever the file times say.
void prune(const fs::path& dir, const fs::path& written) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  std::vector<Dated> found;
  // Iteration stops at the first error, so entries after it are not counted in this round.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    auto entry = match_pre_update_backup(*it);
    if (!entry) continue;
    std::error_code time_ec;
    const auto modified = fs::last_write_time(entry->path, time_ec);
    found.push_back({std::move(*entry), time_ec ? std::nullopt : std::optional(modified)});
  }
  // Example: 12 backups with 10 kept gives an excess of 2, so the two oldest files other than the
  // new one are removed.
  if (found.size() <= kPreUpdateBackupsKept) return;
  std::size_t excess = found.size() - kPreUpdateBackupsKept;
  std::sort(found.begin(), found.end(), older);
  for (const auto& dated : found) {
    if (excess == 0) break;
    // Skipping the new file does not use up excess, so the next oldest file is taken instead. A
    // failed removal still counts against excess.
    if (dated.entry.path == written) continue;
    std::error_code remove_ec;
    fs::remove(dated.entry.path, remove_ec);
    --excess;
  }
}

}  // namespace

std::string sanitize_file_name_part(std::string_view text) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (is_kept_ascii(c)) {
      out.push_back(static_cast<char>(c));
      ++at;
      continue;
    }
    out.push_back('_');
    // A zero length is treated as one byte, so the loop always advances. Example: "2.0 beta+1"
    // becomes "2.0_beta_1".
    const std::size_t length = utf8_sequence_length(text, at);
    at += length == 0 ? 1 : length;
  }
  return out;
}

std::optional<PreUpdateBackupEntry> match_pre_update_backup(const fs::directory_entry& entry) {
  const std::string raw = entry.path().filename().string();
  // The match is made on the raw bytes before the lossy decode, so a name with ill-formed UTF-8
  // still matches and can be pruned.
  if (!raw.starts_with(kBackupPrefix) || !raw.ends_with(kBackupSuffix)) return std::nullopt;
  return PreUpdateBackupEntry{decode_utf8_lossy(raw), entry.path()};
}

std::expected<std::string, std::string> pre_update_backup(EngineSettingsAccess& engine,
                                                          std::string_view platform,
                                                          std::string_view current_version,
                                                          std::string_view new_version,
                                                          std::uint64_t now_secs) {
  const BackupExportSource source = engine.backup_source(platform);
  // If the library or chat focus fails to load, the backup stops with an error instead of writing
  // a partial copy.
  if (source.library_load_error)
    return std::unexpected(fill_message(msg::kBackupLibraryCorrupt, *source.library_load_error));
  if (source.chat_focus_load_error)
    return std::unexpected(fill_message(msg::kBackupChatFocusCorrupt, *source.chat_focus_load_error));

  std::optional<nlohmann::json> chat_focus;
  // chat_focus stays empty when the conversion gives no value.
  if (auto value = chat_focus_to_value(source.chat_focus)) chat_focus = std::move(*value);
  LibraryBackup backup =
      build_library_backup(source.library, std::move(chat_focus), current_version, now_secs);
  embed_default_remote_photo(backup.remotes);
  auto text = encode_backup_json(backup, platform);
  if (!text) return std::unexpected(fill_message(msg::kBackupEncodeFailed, text.error().display()));

  const fs::path dir = engine.config_dir() / "backups";
  // Example: current "1.2.0", new "1.3.0" and now_secs 1700000000 give
  // "pre-update-v1.2.0-to-v1.3.0-1700000000.json".
  const std::string name = std::string(kBackupPrefix) + "v" + sanitize_file_name_part(current_version) +
                           "-to-v" + sanitize_file_name_part(new_version) + "-" + std::to_string(now_secs) +
                           std::string(kBackupSuffix);
  const fs::path path = dir / name;
  // A copy of the library is no more readable than the library: owner-only when "remotes.json" is. It is
  // the program's own new file, so a link found at its name is replaced, never written through.
  AtomicWriteOptions options;
  options.links = LinkHandling::Replace;
  options.private_file = is_owner_only_file(engine.config_dir() / kRemotesFile);
  if (auto written = write_file_atomic(path, *text, options); !written)
    return std::unexpected(fill_message(msg::kBackupWriteFailed, written.error().display()));
  // Pruning runs only after a successful write. Its failures are silent, so the written path is
  // returned either way.
  prune(dir, path);
  return path.string();
}

}  // namespace zx
