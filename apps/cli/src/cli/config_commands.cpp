/*
 * Implements the two config commands. Validation loads read-only, applies the library rules under
 * the built platform's name, and answers with the remote count and the source file name. Migration
 * runs a change that edits nothing through the write sequence, so the library the load has already
 * converted is saved back, or only checked on a dry run.
 */
#include "cli/config_commands.hpp"

#include "backend/platform_backend.hpp"
#include "cli/cli_messages.hpp"
#include "cli/config_access.hpp"
#include "store/library_gate.hpp"
#include "util/utf8.hpp"

namespace zx {

CliResult validate_config(const std::filesystem::path& config_dir) {
  auto loaded = load_library_readonly(config_dir);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  // A rule failure becomes a kRefused error whose message is the validate-failed text followed by
  // the rule's display text, with no hint.
  if (auto checked = check_library(loaded->library, built_platform_name()); !checked) {
    return std::unexpected(make_cli_error(
        CliExit::kRefused, std::string(cli_text::kValidateFailed) + checked.error().display(), ""));
  }
  nlohmann::json answer = offline_answer();
  answer["valid"] = true;
  answer["remotes"] = loaded->library.remotes.size();
  // Only the file name is reported, decoded lossily so a name that is not valid UTF-8 still fits
  // in JSON; it is null when the load named no source file.
  answer["source"] = loaded->source ? nlohmann::json(decode_utf8_lossy(loaded->source->filename().native()))
                                    : nlohmann::json();
  return answer;
}

CliResult migrate_config(const std::filesystem::path& config_dir, bool dry_run) {
  // The load already turned older documents and files into the current library; saving writes it.
  return run_write_sequence(config_dir, dry_run, [&](RemoteLibrary& library) -> CliResult {
    nlohmann::json answer = offline_change_answer(dry_run);
    answer["remotes"] = library.remotes.size();
    answer["message"] = std::string(cli_text::kMigrated);
    return answer;
  });
}

}  // namespace zx
