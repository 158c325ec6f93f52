#pragma once

// `config export-backup` and `config import-backup`: the backup document and the import rules of the
// core backup area, run through the client's read-only load and its write sequence.

#include <filesystem>
#include <optional>
#include <string>

#include "backup/backup_import.hpp"
#include "cli/cli_error.hpp"
#include "model/library.hpp"

namespace zx {

// The first remote in stored order whose id or name equals `text` byte for byte.
const Remote* find_remote_by_id_or_name(const std::vector<Remote>& remotes, std::string_view text);

// Writes a library backup (or, with `remote`, a single-remote backup) to `out`; nothing with --dry-run.
CliResult export_backup(const std::filesystem::path& config_dir, const std::filesystem::path& out,
                        const std::optional<std::string>& remote, bool dry_run);

// Reads and checks the file before anything in the configuration directory is touched: the import set
// and the chat-focus settings it restores.
std::expected<PreparedImport, CliError> read_import_document(const std::filesystem::path& file, bool replace);

// Applies a read document under the commit lock, restoring the chat-focus settings in the same commit.
CliResult import_backup_file(const std::filesystem::path& config_dir, bool dry_run,
                             const PreparedImport& document);

}  // namespace zx
