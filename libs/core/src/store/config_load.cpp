#include "store/config_load.hpp"

#include "base/file_read.hpp"
#include "json/json_parse.hpp"
#include "store/atomic_file.hpp"
#include "store/config_files.hpp"
#include "store/config_lock.hpp"
#include "store/library_gate.hpp"
#include "store/library_migration.hpp"
#include "store/revision.hpp"
#include "store/store_messages.hpp"
#include "util/utf8.hpp"

#include <cerrno>
#include <set>

namespace zx {
namespace {

using nlohmann::json;

constexpr const char* kNotUtf8Text = "stream did not contain valid UTF-8";

// The checks of a configuration text read whole: at most 30,000,000 bytes when `size_limited`, UTF-8.
std::expected<void, ConfigStoreError> check_text(std::string_view text, bool size_limited) {
  if (size_limited && text.size() > kMaxConfigBytes) {
    return std::unexpected(ConfigStoreError::message(store_msg::kConfigFileTooLarge));
  }
  if (!is_valid_utf8(text)) return std::unexpected(ConfigStoreError::io(kNotUtf8Text));
  return {};
}

// Reads a whole configuration text of at most 30,000,000 bytes; never a device or FIFO.
std::expected<std::string, ConfigStoreError> read_text(const std::filesystem::path& path) {
  auto content = read_file_if_exists(path, kMaxConfigBytes);
  if (!content) return std::unexpected(content.error());
  if (!*content) return std::unexpected(ConfigStoreError::from_errno(ENOENT));
  if (auto checked = check_text(**content, false); !checked) return std::unexpected(checked.error());
  return std::move(**content);
}

// Names given by migration: trimmed, "遥控器" when empty, made unique with " 2", " 3", ...
void give_unique_names(std::vector<Remote>& remotes) {
  std::set<std::string> taken;
  for (Remote& remote : remotes) {
    std::string base(trim_white_space(remote.name));
    if (base.empty()) base = std::string(store_msg::kDefaultRemoteName);
    std::string name = base;
    for (unsigned k = 2; taken.contains(name); ++k) name = base + " " + std::to_string(k);
    taken.insert(name);
    remote.name = std::move(name);
  }
}

// No "remotes.json": convert "profiles.json" and "learned-remotes.json".
void load_older_files(const std::filesystem::path& dir, LoadedConfig& out) {
  const std::filesystem::path profiles_path = dir / kLegacyProfilesFile;
  const std::filesystem::path learned_path = dir / kLegacyLearnedRemotesFile;
  const bool has_profiles = path_exists(profiles_path);
  const bool has_learned = path_exists(learned_path);
  if (!has_profiles && !has_learned) {
    out.library = RemoteLibrary{};
    return;
  }

  RemoteLibrary library;
  if (has_profiles) {
    auto text = read_text(profiles_path);
    if (!text) {
      out.library = std::unexpected(text.error());
      return;
    }
    auto parsed = parse_library_json(*text);
    if (!parsed) {
      out.library = std::unexpected(parsed.error());
      return;
    }
    library.remotes = std::move(parsed->remotes);
    library.settings = std::move(parsed->settings);
  }
  if (has_learned) {
    auto text = read_text(learned_path);
    if (!text) {
      out.library = std::unexpected(text.error());
      return;
    }
    auto document = parse_json_marking_duplicates(*text);
    if (!document) {
      out.library = std::unexpected(ConfigStoreError::json(document.error()));
      return;
    }
    if (!document->is_object()) {
      out.library = std::unexpected(ConfigStoreError::message(store_msg::kLearnedFileCorrupt));
      return;
    }
    if (auto converted = convert_legacy_remotes(*document, library.remotes); !converted) {
      out.library = std::unexpected(converted.error());
      return;
    }
  }

  give_unique_names(library.remotes);
  library.active = library.remotes.empty() ? std::string() : library.remotes.front().id;
  library.version = kLibraryVersion;
  if (auto ok = check_library(library); !ok) {
    out.library = std::unexpected(ok.error());
    return;
  }
  out.library = std::move(library);
  out.library_path = has_profiles ? profiles_path : learned_path;
}

LoadedConfig missing_directory() {
  LoadedConfig out;
  out.library_revision = std::string(kMissingRevision);
  out.chat_revision = std::string(kMissingRevision);
  return out;
}

}  // namespace

std::expected<RemoteLibrary, ConfigStoreError> read_remotes_text(std::string_view text) {
  // The direct reader checks UTF-8 as it goes; the whole-text check only runs before the general one.
  if (text.size() > kMaxConfigBytes) {
    return std::unexpected(ConfigStoreError::message(store_msg::kConfigFileTooLarge));
  }
  if (auto direct = read_current_form_directly(text)) return std::move(*direct);
  if (auto checked = check_text(text, true); !checked) return std::unexpected(checked.error());
  return parse_library_json_general(text);
}

LoadedConfig load_config_state_unlocked(const std::filesystem::path& config_dir, Revisions revisions) {
  if (!path_exists(config_dir)) return missing_directory();
  LoadedConfig out;
  const bool with_revisions = revisions == Revisions::Compute;

  // "remotes.json" is read once: its bytes give both the revision and the library.
  const std::filesystem::path remotes_path = config_dir / kRemotesFile;
  auto content = read_file_if_exists(remotes_path, kMaxConfigBytes);
  if (!content) {
    // Not read (too large, not a regular file, ...): the revision is still streamed from the file.
    if (with_revisions) {
      if (auto revision = remotes_revision(config_dir)) out.library_revision = std::move(*revision);
    }
    out.library = std::unexpected(content.error());
  } else if (!*content) {
    if (with_revisions) out.library_revision = std::string(kMissingRevision);
    load_older_files(config_dir, out);
  } else {
    // The older files are not looked at, whatever "remotes.json" holds.
    const std::string& text = **content;
    if (with_revisions) out.library_revision = sha256_hex(text);
    out.library = read_remotes_text(text);
    if (out.library) out.library_path = remotes_path;
  }

  // Like "remotes.json", read once: the revision is that of the bytes read, never of a later version.
  const std::filesystem::path chat_path = config_dir / kChatFocusFile;
  if (path_exists(chat_path)) {
    auto text = read_text(chat_path);
    if (text) {
      if (with_revisions) out.chat_revision = sha256_hex(*text);
      out.chat_focus_text = std::optional<std::string>(std::move(*text));
    } else {
      if (with_revisions) {
        if (auto revision = chat_focus_revision(config_dir)) out.chat_revision = std::move(*revision);
      }
      out.chat_focus_text = std::unexpected(text.error());
    }
  } else if (with_revisions) {
    out.chat_revision = std::string(kMissingRevision);
  }
  return out;
}

LoadedConfig load_config_state(const std::filesystem::path& config_dir, Revisions revisions) {
  // A directory that does not exist loads as empty, and nothing is created for it.
  if (!path_exists(config_dir)) return missing_directory();
  auto lock = acquire_read_lock(config_dir);
  if (!lock) {
    LoadedConfig out;
    out.library = std::unexpected(lock.error());
    out.chat_focus_text = std::unexpected(lock.error());
    return out;
  }
  LoadedConfig out = load_config_state_unlocked(config_dir, revisions);
  lock->release();
  return out;
}

}  // namespace zx
