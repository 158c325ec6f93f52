/*
 * Gives the commands their lookup names over the store's active_remote and active_profile. It adds
 * the require_ forms, which turn a missing remote or profile into a kNotFound error.
 */
#include "cli/library_lookup.hpp"

#include "cli/cli_messages.hpp"
#include "model/key_ids.hpp"
#include "store/library_gate.hpp"

namespace zx {

const Remote* find_active_remote(const RemoteLibrary& library) {
  return active_remote(library);
}

Remote* find_active_remote(RemoteLibrary& library) {
  return active_remote(library);
}

const Profile* find_active_profile(const Remote& remote) {
  return active_profile(remote);
}

Profile* find_active_profile(Remote& remote) {
  return active_profile(remote);
}

Button* find_key_button(Profile& profile, std::string_view key) {
  // Matching goes button by button, so an earlier button whose name equals the word wins over a
  // later button with that id.
  return match_by_id_or_name(profile.buttons, key);
}

std::expected<Remote*, CliError> require_active_remote(RemoteLibrary& library) {
  Remote* remote = find_active_remote(library);
  if (remote == nullptr) {
    return std::unexpected(
        make_cli_error_static(CliExit::kNotFound, cli_text::kNoRemote, cli_text::kNoRemoteHint));
  }
  return remote;
}

std::expected<ActiveProfile, CliError> require_active_profile(RemoteLibrary& library) {
  auto remote = require_active_remote(library);
  if (!remote) return std::unexpected(std::move(remote.error()));
  // Only the no-remote error carries a hint; a remote without any profile gives the no-profile
  // error with an empty hint.
  Profile* profile = find_active_profile(**remote);
  if (profile == nullptr)
    return std::unexpected(make_cli_error_static(CliExit::kNotFound, cli_text::kNoProfile, ""));
  return ActiveProfile{*remote, profile};
}

}  // namespace zx
