/*
 * Backs `config export-backup` and `config import-backup`. Export loads the library and the
 * chat-focus text and builds either a whole-library backup with chat-focus settings or a
 * single-remote backup. It encodes the backup for this build's platform and writes the file
 * atomically unless dry_run is set. Import has two phases: read_import_document reads and checks
 * the file without touching the configuration directory. Then import_backup_file applies the
 * prepared document inside run_write_sequence_with_chat_focus and refuses to overwrite an
 * unreadable or corrupt existing chat-focus file. Failures use kEnvironment for I/O, kRefused for
 * content and kNotFound for an unknown remote.
 */
#include "cli/backup_commands.hpp"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "backend/platform_backend.hpp"
#include "backup/backup_document.hpp"
#include "base/errno_text.hpp"
#include "chat_focus/chat_focus_config.hpp"
#include "cli/cli_messages.hpp"
#include "cli/config_access.hpp"
#include "store/atomic_file.hpp"
#include "store/config_store.hpp"
#include "util/message_template.hpp"
#include "util/utf8.hpp"

namespace zx {
namespace {

// Evaluated once, during static initialization.
const std::string_view kPlatform = built_platform_name();

std::string with_prefix(std::string_view prefix, std::string_view text) {
  std::string out(prefix);
  out += text;
  return out;
}

// Lets each failure site return a wrapped CliError in one call.
std::unexpected<CliError> error(CliExit code, std::string message, std::string_view hint = {}) {
  return std::unexpected(make_cli_error(code, std::move(message), hint));
}

// A default-constructed ExportInput is what an absent or unreachable configuration directory
// exports: an empty library, no source, and no chat-focus file.
struct ExportInput {
  RemoteLibrary library;
  // The file the library was read from; absent for an empty library.
  std::optional<std::filesystem::path> source;
  // Absent file: nullopt; a read failure other than not-found: its text.
  std::expected<std::optional<std::string>, std::string> chat_focus_text = std::optional<std::string>{};
};

std::expected<ExportInput, CliError> load_for_export(const std::filesystem::path& config_dir) {
  std::error_code ec;
  (void)std::filesystem::status(config_dir, ec);
  // status and exists take an error_code, so failures do not throw. Any error, or a missing
  // directory, yields the default input instead of a failure.
  if (ec || !std::filesystem::exists(config_dir, ec)) return ExportInput{};  // nothing is created

  LoadedConfig loaded = load_config_state(config_dir);
  if (!loaded.library) {
    return error(CliExit::kEnvironment,
                 with_prefix(cli_text::kLockedLoadFailed, loaded.library.error().display()),
                 load_failure_hint(config_dir, cli_text::kLockedLoadHint));
  }
  // The chat-focus result is kept as text, not turned into a failure here. Only a whole-library
  // export reads it, so a single-remote export succeeds despite an unreadable chat-focus file.
  ExportInput input{std::move(*loaded.library), std::move(loaded.library_path), {}};
  if (loaded.chat_focus_text) {
    input.chat_focus_text = std::move(*loaded.chat_focus_text);
  } else {
    input.chat_focus_text = std::unexpected(loaded.chat_focus_text.error().display());
  }
  return input;
}

std::expected<nlohmann::json, CliError> chat_focus_value_for_export(const ExportInput& input) {
  // A read error is kEnvironment. No file gives the default ChatFocusConfig serialized. Existing
  // text is parsed and serialized again, so a corrupt file is refused rather than copied.
  if (!input.chat_focus_text) {
    return error(CliExit::kEnvironment,
                 with_prefix(cli_text::kChatFocusUnreadable, input.chat_focus_text.error()),
                 cli_text::kConfigFilePermissionHint);
  }
  if (!*input.chat_focus_text) {
    auto value = chat_focus_to_value(ChatFocusConfig{});
    if (!value)
      return error(CliExit::kRefused, with_prefix(cli_text::kDefaultChatFocusSerializeFailed, value.error()));
    return std::move(*value);
  }
  auto config = parse_chat_focus_json(**input.chat_focus_text);
  if (!config) {
    return error(CliExit::kRefused, with_prefix(cli_text::kChatFocusUnparsable, config.error()),
                 cli_text::kChatFocusUnparsableHint);
  }
  auto value = chat_focus_to_value(*config);
  if (!value)
    return error(CliExit::kRefused, with_prefix(cli_text::kChatFocusSerializeFailed, value.error()));
  return std::move(*value);
}

// The file's bytes, reading no further than one byte past the size limit.
std::expected<std::string, CliError> read_backup_file(const std::filesystem::path& file) {
  // unique_ptr with fclose as deleter closes the file on every return path.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> handle(std::fopen(file.c_str(), "rb"), &std::fclose);
  if (!handle) {
    return error(CliExit::kEnvironment, with_prefix(cli_text::kBackupFileUnreadable, errno_text(errno)),
                 cli_text::kBackupFileUnreadableHint);
  }
  std::string bytes;
  char buffer[1 << 16];
  // At most kMaxBackupBytes + 1 bytes are read. Example: with a limit L and a file of L + 5 bytes,
  // the loop stops at L + 1. The returned length then shows the limit was exceeded without reading
  // the rest.
  while (bytes.size() <= kMaxBackupBytes) {
    const std::size_t want = std::min(sizeof buffer, kMaxBackupBytes + 1 - bytes.size());
    const std::size_t got = std::fread(buffer, 1, want, handle.get());
    bytes.append(buffer, got);
    // A short read ends the loop, and ferror tells a read error apart from end of file.
    if (got < want) {
      if (std::ferror(handle.get())) {
        return error(CliExit::kEnvironment, with_prefix(cli_text::kBackupFileUnreadable, errno_text(errno)),
                     cli_text::kBackupFileUnreadableHint);
      }
      break;
    }
  }
  return bytes;
}

nlohmann::json summary_value(const ImportSummary& s) {
  return {{"imported_remotes", s.imported_remotes},
          {"imported_profiles", s.imported_profiles},
          {"imported_buttons", s.imported_buttons},
          {"raw_packets_present", s.raw_packets_present},
          {"photos_present", s.photos_present}};
}

std::string summary_message(const ImportSummary& s) {
  const std::string n[] = {std::to_string(s.imported_remotes), std::to_string(s.imported_profiles),
                           std::to_string(s.imported_buttons), std::to_string(s.raw_packets_present),
                           std::to_string(s.photos_present)};
  // The five counts fill kImported's placeholders in this order: remotes, profiles, buttons, raw
  // packets, photos.
  return fill_message(cli_text::kImported, {n[0], n[1], n[2], n[3], n[4]});
}

// The existing "chat-focus.json" is never overwritten unseen: unreadable or corrupt blocks the import.
std::expected<void, CliError> guard_existing_chat_focus(const LoadedConfig& loaded) {
  // A read failure is kEnvironment; a corrupt file is kRefused.
  if (!loaded.chat_focus_text) {
    return error(
        CliExit::kEnvironment,
        with_prefix(cli_text::kExistingChatFocusUnreadable, loaded.chat_focus_text.error().display()),
        cli_text::kExistingChatFocusUnreadableHint);
  }
  // An absent file has nothing to protect.
  if (!*loaded.chat_focus_text) return {};
  // Parsed only to check it; the parsed value is discarded.
  if (auto parsed = parse_chat_focus_json(**loaded.chat_focus_text); !parsed) {
    return error(CliExit::kRefused, with_prefix(cli_text::kExistingChatFocusCorrupt, parsed.error()),
                 cli_text::kExistingChatFocusCorruptHint);
  }
  return {};
}

}  // namespace

const Remote* find_remote_by_id_or_name(const std::vector<Remote>& remotes, std::string_view text) {
  for (const Remote& remote : remotes) {
    // id and name are tested together on each remote, so an earlier remote whose name equals a
    // later remote's id wins.
    if (remote.id == text || remote.name == text) return &remote;
  }
  return nullptr;
}

CliResult export_backup(const std::filesystem::path& config_dir, const std::filesystem::path& out,
                        const std::optional<std::string>& remote, bool dry_run) {
  auto input = load_for_export(config_dir);
  if (!input) return std::unexpected(std::move(input.error()));
  // One timestamp is taken and passed to whichever backup is built.
  const std::uint64_t exported_at = unix_time_secs();

  LibraryBackup backup;
  if (remote) {
    const Remote* chosen = find_remote_by_id_or_name(input->library.remotes, *remote);
    if (!chosen) {
      return error(CliExit::kNotFound,
                   std::string(cli_text::kRemoteByIdOrNameNotFoundOpen) + *remote +
                       std::string(cli_text::kRemoteByIdOrNameNotFoundClose),
                   cli_text::kRemoteByIdOrNameHint);
    }
    backup = build_remote_backup(*chosen, exported_at);
  } else {
    auto chat_focus = chat_focus_value_for_export(*input);
    if (!chat_focus) return std::unexpected(std::move(chat_focus.error()));
    backup =
        build_library_backup(input->library, std::move(*chat_focus), kBackupExportAppVersion, exported_at);
  }

  // Encoding can still refuse the built backup; that is kRefused, and it happens before anything
  // is written.
  auto text = encode_backup_json(backup, kPlatform);
  if (!text)
    return error(CliExit::kRefused, with_prefix(cli_text::kBackupCheckFailed, text.error().display()));
  // Only the write is skipped with dry_run. Loading, building and encoding still run, so a dry run
  // reports the same failures apart from write errors.
  if (!dry_run) {
    AtomicWriteOptions options;
    // A link at the output path may be another user's, planted in a shared folder such as /tmp: it is
    // replaced, never written through.
    options.links = LinkHandling::Replace;
    // A backup of a library only its owner may read is only its owner's too (otherwise the creation mask
    // decides, as for any new file).
    options.private_file = input->source && is_owner_only_file(*input->source);
    if (auto written = write_file_atomic(out, *text, options); !written) {
      return error(CliExit::kEnvironment,
                   with_prefix(cli_text::kBackupWriteFailed, written.error().display()),
                   cli_text::kOutputPermissionHint);
    }
  }

  // decode_utf8_lossy lets a path holding invalid UTF-8 bytes still go into the JSON answer.
  const std::string path = decode_utf8_lossy(out.native());
  nlohmann::json answer = offline_change_answer(dry_run);
  answer["remotes"] = backup.remotes.size();
  answer["has_chat_focus"] = backup.chat_focus.has_value();
  answer["path"] = path;
  answer["message"] = with_prefix(cli_text::kBackupExported, path);
  return answer;
}

std::expected<PreparedImport, CliError> read_import_document(const std::filesystem::path& file,
                                                             bool replace) {
  auto bytes = read_backup_file(file);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  // The import set is read for this build's platform.
  auto set = read_import_set(*bytes, kPlatform);
  if (!set) return error(CliExit::kRefused, with_prefix(cli_text::kBackupFileInvalid, set.error()));
  // What chat-focus settings are restored depends on replace.
  auto chat_focus = chat_focus_to_restore(*set, replace);
  if (!chat_focus)
    return error(CliExit::kRefused, with_prefix(cli_text::kBackupChatFocusInvalid, chat_focus.error()));

  PreparedImport prepared;
  prepared.replace = replace;
  // The summary is counted before the set is moved into prepared; reversing these two lines would
  // count a moved-from set.
  prepared.summary = count_import_summary(*set);
  prepared.chat_focus = std::move(*chat_focus);
  prepared.set = std::move(*set);
  return prepared;
}

CliResult import_backup_file(const std::filesystem::path& config_dir, bool dry_run,
                             const PreparedImport& document) {
  return run_write_sequence_with_chat_focus(
      config_dir, dry_run,
      [&](RemoteLibrary& library,
          const LoadedConfig& loaded) -> std::expected<ChangeWithChatFocus, CliError> {
        ChangeWithChatFocus change;
        // The guard on the existing chat-focus file runs only when the document restores chat
        // focus.
        if (document.chat_focus) {
          if (auto guarded = guard_existing_chat_focus(loaded); !guarded)
            return std::unexpected(guarded.error());
          // Serialization happens before apply_import_to_library, so a serialization failure
          // returns before the library is changed.
          auto text = write_chat_focus_config_json(*document.chat_focus);
          if (!text)
            return error(CliExit::kEnvironment,
                         with_prefix(cli_text::kChatFocusSerializeFailed, text.error()));
          change.chat_focus_text = std::move(*text);
        }
        // An import failure is kRefused.
        if (auto applied = apply_import_to_library(library, document); !applied) {
          return error(CliExit::kRefused, with_prefix(cli_text::kImportFailed, applied.error()));
        }
        change.answer = offline_change_answer(dry_run);
        change.answer["chat_focus_restored"] = document.chat_focus.has_value();
        change.answer["summary"] = summary_value(document.summary);
        change.answer["message"] = summary_message(document.summary);
        return change;
      });
}

}  // namespace zx
