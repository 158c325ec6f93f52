/*
 * Implements the key commands on the active profile of the active remote. Listing loads read-only
 * and turns each button into an entry with its trigger codes, its role, whether it can be rebound
 * and its three gesture actions. Set and clear run as changes inside the write sequence, so the
 * lookup and the edit are repeated on each fresh load. Both resolve the active profile, then the
 * button by id or name. They build their message from a template filled with the button name and
 * the gesture name.
 */
#include "cli/key_commands.hpp"

#include "cli/action_argument.hpp"
#include "cli/cli_messages.hpp"
#include "cli/config_access.hpp"
#include "cli/library_lookup.hpp"
#include "model/key_ids.hpp"
#include "util/message_template.hpp"

namespace zx {
namespace {

// A None action is shown as JSON null instead of its written value, so an empty gesture reads as
// null in the tap, double and hold members.
nlohmann::json action_or_null(const Action& action) {
  return action.kind == ActionKind::None ? nlohmann::json() : write_action_value(action);
}

std::string gesture_message(const Button& button, Gesture gesture, std::string_view message_template) {
  return fill_message(message_template, {button.name, gesture_name(gesture)});
}

}  // namespace

// The error's exit code is kNotFound; the hint text is attached only when with_hint is set,
// otherwise the hint is empty.
CliError key_not_found(std::string_view key, bool with_hint) {
  return make_cli_error(CliExit::kNotFound, fill_message(cli_text::kKeyNotFound, {key}),
                        with_hint ? cli_text::kKeyNotFoundHint : "");
}

nlohmann::json build_key_entries(const std::vector<Button>& buttons) {
  nlohmann::json entries = nlohmann::json::array();
  for (const Button& button : buttons) {
    nlohmann::json codes = nlohmann::json::array();
    // "codes" lists every trigger id of the button, while "code" keeps the single stored trigger.
    for (const std::string& code : button_trigger_ids(button)) codes.push_back(code);
    entries.push_back({{"id", button.id},
                       {"name", button.name},
                       {"code", button.trigger},
                       {"codes", std::move(codes)},
                       {"role", button.role},
                       {"configurable", is_rebindable_role(button.id)},
                       {"tap", action_or_null(button.action)},
                       {"double", action_or_null(button.double_action)},
                       {"hold", action_or_null(button.long_action)}});
  }
  return entries;
}

CliResult list_keys(const std::filesystem::path& config_dir) {
  auto loaded = load_library_readonly(config_dir);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  // Fails with the no-remote or no-profile not-found error when either is missing.
  auto active = require_active_profile(loaded->library);
  if (!active) return std::unexpected(std::move(active.error()));
  nlohmann::json answer = offline_answer();
  answer["remote"] = active->remote->name;
  answer["profile"] = {{"id", active->profile->id}, {"name", active->profile->name}};
  answer["keys"] = build_key_entries(active->profile->buttons);
  return answer;
}

CliResult set_key_action(const std::filesystem::path& config_dir, bool dry_run, const Action& action,
                         std::string_view key, Gesture gesture) {
  return run_write_sequence(config_dir, dry_run, [&](RemoteLibrary& library) -> CliResult {
    auto active = require_active_profile(library);
    if (!active) return std::unexpected(std::move(active.error()));
    Button* button = find_key_button(*active->profile, key);
    if (button == nullptr) return std::unexpected(key_not_found(key, true));
    // The rebindable check comes after the lookup, so a key word that matches nothing is reported
    // as not found before any refusal.
    if (!is_rebindable_role(button->id)) {
      return std::unexpected(
          make_cli_error(CliExit::kRefused, fill_message(cli_text::kFixedKey, {button->name}), ""));
    }
    // button_action yields the tap, double or hold slot itself, so this assignment replaces that
    // gesture in place.
    button_action(*button, gesture) = action;
    // A mouse button on the single press excludes the other two gestures.
    if (gesture == Gesture::kTap && action.kind == ActionKind::Mouse) {
      button->double_action = Action::none();
      button->long_action = Action::none();
    }
    // The warning is computed after the mouse clearing, so it sees the button as it will be saved.
    // It is appended to the message and also stored in the answer's warning member.
    const std::optional<std::string> warning = gesture_warning(*button, gesture);
    std::string message = gesture_message(*button, gesture, cli_text::kKeyUpdated);
    nlohmann::json answer = offline_change_answer(dry_run);
    answer["changed"] = true;
    if (warning) {
      message += *warning;
      add_warning(answer, *warning);
    }
    answer["message"] = std::move(message);
    return answer;
  });
}

CliResult clear_key_action(const std::filesystem::path& config_dir, bool dry_run, std::string_view key,
                           Gesture gesture) {
  return run_write_sequence(config_dir, dry_run, [&](RemoteLibrary& library) -> CliResult {
    auto active = require_active_profile(library);
    if (!active) return std::unexpected(std::move(active.error()));
    Button* button = find_key_button(*active->profile, key);
    if (button == nullptr) return std::unexpected(key_not_found(key, true));
    // Unlike setting, clearing has no rebindable check; the answer says changed is true whether or
    // not the slot held an action.
    button_action(*button, gesture) = Action::none();
    nlohmann::json answer = offline_change_answer(dry_run);
    answer["changed"] = true;
    answer["message"] = gesture_message(*button, gesture, cli_text::kKeyCleared);
    return answer;
  });
}

}  // namespace zx
