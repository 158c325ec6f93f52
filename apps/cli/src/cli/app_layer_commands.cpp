/*
 * Implements the `layers` commands on the active profile's application layers. list_layers reads
 * the library without a write sequence. The set and clear commands change the library inside
 * run_write_sequence's callback and pass dry_run on to it and to the answer. Set matches a layer
 * by case-insensitive app id and creates one with the next free id when none matches. Clear also
 * accepts a layer's own id, and drops a button's override entry once its last gesture is gone.
 */
#include "cli/app_layer_commands.hpp"

#include <algorithm>

#include "cli/action_argument.hpp"
#include "cli/cli_messages.hpp"
#include "cli/config_access.hpp"
#include "cli/key_commands.hpp"
#include "cli/library_lookup.hpp"
#include "util/message_template.hpp"
#include "util/utf8.hpp"

namespace zx {
namespace {

// The application text as layers compare it: trimmed, and an "exe:" program name (any letter case of
// the prefix) lower-cased. No check.
std::string canonical_app_id(std::string_view text) {
  const std::string_view trimmed = trim_white_space(text);
  // Example: "  EXE:Notepad.EXE " trims to "EXE:Notepad.EXE", the prefix matches in any case, and
  // the result is "exe:notepad.exe". Text without the prefix is only trimmed.
  if (trimmed.size() >= 4 && ascii_iequals(trimmed.substr(0, 4), "exe:")) {
    return "exe:" + ascii_lower(trim_white_space(trimmed.substr(4)));
  }
  return std::string(trimmed);
}

}  // namespace

CliError invalid_app_id(std::string_view typed, std::string_view reason) {
  return make_cli_error(CliExit::kRefused, fill_message(cli_text::kAppIdInvalid, {typed, reason}),
                        cli_text::kAppIdHint);
}

std::string next_layer_id(const std::vector<AppLayer>& layers) {
  // Counting the layers would repeat an existing id once any layer was deleted.
  for (std::size_t number = 1;; ++number) {
    std::string id = "layer-" + std::to_string(number);
    const bool taken =
        std::any_of(layers.begin(), layers.end(), [&](const AppLayer& layer) { return layer.id == id; });
    if (!taken) return id;
  }
}

nlohmann::json build_layer_entries(const std::vector<AppLayer>& layers) {
  nlohmann::json entries = nlohmann::json::array();
  for (const AppLayer& layer : layers) {
    // "overrides" counts the buttons with overrides, the outer map's size, not the gestures
    // overridden.
    entries.push_back({{"id", layer.id},
                       {"app", layer.app_id},
                       {"name", layer.name},
                       {"enabled", layer.enabled},
                       {"overrides", layer.overrides.size()}});
  }
  return entries;
}

CliResult list_layers(const std::filesystem::path& config_dir) {
  auto loaded = load_library_readonly(config_dir);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  auto active = require_active_profile(loaded->library);
  if (!active) return std::unexpected(std::move(active.error()));
  nlohmann::json answer = offline_answer();
  answer["profile"] = {{"id", active->profile->id}, {"name", active->profile->name}};
  answer["layers"] = build_layer_entries(active->profile->app_layers);
  return answer;
}

CliResult set_layer_override(const std::filesystem::path& config_dir, bool dry_run, const Action& action,
                             std::string_view key, const std::string& app_id, std::string_view name,
                             Gesture gesture) {
  return run_write_sequence(config_dir, dry_run, [&](RemoteLibrary& library) -> CliResult {
    auto active = require_active_profile(library);
    if (!active) return std::unexpected(std::move(active.error()));
    Profile& profile = *active->profile;
    // The key must resolve to a button before any layer is created, so an unknown key leaves the
    // layer list unchanged.
    Button* button = find_key_button(profile, key);
    if (button == nullptr) return std::unexpected(key_not_found(key, false));
    // Only the first layer whose app id matches case-insensitively is used; the app id arrives
    // already normalized.
    auto layer = std::find_if(profile.app_layers.begin(), profile.app_layers.end(),
                              [&](const AppLayer& l) { return ascii_iequals(l.app_id, app_id); });
    if (layer == profile.app_layers.end()) {
      AppLayer created;
      created.id = next_layer_id(profile.app_layers);
      created.app_id = app_id;
      created.name = std::string(trim_white_space(name));
      // An empty or all-whitespace name falls back to the app id.
      if (created.name.empty()) created.name = app_id;
      created.enabled = true;
      profile.app_layers.push_back(std::move(created));
      // The iterator is taken again after push_back, since push_back may invalidate iterators into
      // the vector.
      layer = std::prev(profile.app_layers.end());
    }
    // operator[] creates the button's entry and the gesture slot as needed, and replaces an
    // existing override for the same gesture.
    layer->overrides[button->id][override_gesture(gesture)] = action;
    nlohmann::json answer = offline_change_answer(dry_run);
    answer["changed"] = true;
    answer["message"] = fill_message(cli_text::kLayerSet, {app_id});
    return answer;
  });
}

CliResult clear_layer_override(const std::filesystem::path& config_dir, bool dry_run, std::string_view app,
                               std::string_view key, Gesture gesture) {
  // Unlike set, clear receives the raw text, so it is canonicalized here for the app-id match. The
  // raw text is also compared exactly against layer ids.
  const std::string canonical = canonical_app_id(app);
  return run_write_sequence(config_dir, dry_run, [&](RemoteLibrary& library) -> CliResult {
    auto active = require_active_profile(library);
    if (!active) return std::unexpected(std::move(active.error()));
    Profile& profile = *active->profile;
    Button* button = find_key_button(profile, key);
    if (button == nullptr) return std::unexpected(key_not_found(key, false));
    auto layer = std::find_if(profile.app_layers.begin(), profile.app_layers.end(), [&](const AppLayer& l) {
      return ascii_iequals(l.app_id, canonical) || l.id == app;
    });
    if (layer == profile.app_layers.end()) {
      return std::unexpected(make_cli_error(CliExit::kNotFound, fill_message(cli_text::kLayerNotFound, {app}),
                                            cli_text::kLayerNotFoundHint));
    }
    // Clearing an override that does not exist is not an error; the answer still reports changed.
    if (auto entry = layer->overrides.find(button->id); entry != layer->overrides.end()) {
      entry->second.erase(override_gesture(gesture));
      // An emptied button entry is removed so it no longer counts in the list's "overrides".
      if (entry->second.empty()) layer->overrides.erase(entry);
    }
    nlohmann::json answer = offline_change_answer(dry_run);
    answer["changed"] = true;
    answer["message"] = fill_message(cli_text::kLayerCleared, {canonical});
    return answer;
  });
}

}  // namespace zx
