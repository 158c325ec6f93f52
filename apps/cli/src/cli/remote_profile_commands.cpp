/*
 * Lists and switches remotes and profiles. The list commands load read-only, describe each item
 * and mark which one is active. The use commands run inside the write sequence, find the item by
 * id or name in stored order, set the active id and report whether it actually changed. Profiles
 * are always taken from the active remote, so both profile commands fail with the no-remote error
 * when none is active.
 */
#include "cli/remote_profile_commands.hpp"

#include "cli/cli_messages.hpp"
#include "cli/config_access.hpp"
#include "cli/library_lookup.hpp"
#include "cli/status_command.hpp"
#include "util/message_template.hpp"

namespace zx {

CliResult list_remotes(const std::filesystem::path& config_dir) {
  auto loaded = load_library_readonly(config_dir);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  const RemoteLibrary& library = loaded->library;
  nlohmann::json items = nlohmann::json::array();
  for (const Remote& remote : library.remotes) {
    nlohmann::json connections = nlohmann::json::array();
    // Connections reuse the status command's object form, so each is listed as upper-case hex
    // vendor:product with its transport.
    for (const Connection& connection : remote.connections)
      connections.push_back(connection_object(connection));
    // "active" compares ids directly, so no remote is marked when the library's active id names
    // none of them.
    items.push_back({{"id", remote.id},
                     {"name", remote.name},
                     {"active", remote.id == library.active},
                     {"profiles", remote.profiles.size()},
                     {"connections", std::move(connections)}});
  }
  nlohmann::json answer = offline_answer();
  answer["remotes"] = std::move(items);
  return answer;
}

CliResult use_remote(const std::filesystem::path& config_dir, bool dry_run, std::string_view word) {
  return run_write_sequence(config_dir, dry_run, [&](RemoteLibrary& library) -> CliResult {
    // The remote is searched among all remotes, not only the active one, so any stored remote can
    // be chosen.
    Remote* chosen = match_by_id_or_name(library.remotes, word);
    if (chosen == nullptr) {
      return std::unexpected(make_cli_error(CliExit::kNotFound,
                                            fill_message(cli_text::kRemoteNotFound, {word}),
                                            cli_text::kRemoteNotFoundHint));
    }
    // Choosing the remote that is already active still succeeds, and the answer says changed is
    // false.
    const bool changed = library.active != chosen->id;
    library.active = chosen->id;
    nlohmann::json answer = offline_change_answer(dry_run);
    answer["changed"] = changed;
    answer["message"] = fill_message(cli_text::kSwitchedRemote, {chosen->name});
    return answer;
  });
}

CliResult list_profiles(const std::filesystem::path& config_dir) {
  auto loaded = load_library_readonly(config_dir);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  auto remote = require_active_remote(loaded->library);
  if (!remote) return std::unexpected(std::move(remote.error()));
  // find_active_profile falls back to the first profile, so with a stale active profile id the
  // first profile is marked active; active_id stays empty only for a remote without profiles.
  const Profile* active = find_active_profile(**remote);
  const std::string active_id = active != nullptr ? active->id : std::string();
  nlohmann::json items = nlohmann::json::array();
  for (const Profile& profile : (*remote)->profiles) {
    items.push_back({{"id", profile.id},
                     {"name", profile.name},
                     {"active", profile.id == active_id},
                     {"keys", profile.buttons.size()},
                     {"layers", profile.app_layers.size()}});
  }
  nlohmann::json answer = offline_answer();
  answer["remote"] = (*remote)->name;
  answer["profiles"] = std::move(items);
  return answer;
}

CliResult use_profile(const std::filesystem::path& config_dir, bool dry_run, std::string_view word) {
  return run_write_sequence(config_dir, dry_run, [&](RemoteLibrary& library) -> CliResult {
    auto remote = require_active_remote(library);
    if (!remote) return std::unexpected(std::move(remote.error()));
    Profile* chosen = match_by_id_or_name((*remote)->profiles, word);
    if (chosen == nullptr) {
      return std::unexpected(make_cli_error(CliExit::kNotFound,
                                            fill_message(cli_text::kProfileNotFound, {word}),
                                            cli_text::kProfileNotFoundHint));
    }
    // This compares the stored id, not the effective profile. So choosing the fallback first
    // profile while the stored id is stale answers changed true and stores that profile's id.
    const bool changed = (*remote)->active_profile_id != chosen->id;
    (*remote)->active_profile_id = chosen->id;
    nlohmann::json answer = offline_change_answer(dry_run);
    answer["changed"] = changed;
    answer["message"] = fill_message(cli_text::kSwitchedProfile, {chosen->name});
    return answer;
  });
}

}  // namespace zx
