/*
 * Runs the commands that read and change the user's update settings. Typed optional arguments are
 * read from the command JSON. The settings, stored inside the engine's library settings, are
 * changed and saved under the engine lock, and the previous settings are put back if saving fails.
 * Both commands answer the same settings view as JSON, and a successful change is published after
 * the lock is released.
 */
#include "updater/update_settings_commands.hpp"

#include "json/json_fields.hpp"
#include "update/update_messages.hpp"
#include "update/update_value_rules.hpp"
#include "updater/updater_messages.hpp"
#include "util/utf8.hpp"

namespace zx {

namespace {

std::string bad_argument(std::string_view name, const std::string& reader_text) {
  return bad_command_argument(name, reader_text);
}

// An optional argument: absent or null gives nothing; another type than asked is an error.
template <typename T>
std::expected<std::optional<T>, std::string> optional_argument(const nlohmann::json& args,
                                                               std::string_view name) {
  const auto* v = jsonf::find(args, name);
  if (!v || v->is_null()) return std::optional<T>();
  // Every T other than bool takes the string branch.
  if constexpr (std::is_same_v<T, bool>) {
    auto b = jsonf::read_bool(*v);
    if (!b) return std::unexpected(bad_argument(name, b.error()));
    return std::optional<T>(*b);
  } else {
    auto s = jsonf::read_string(*v);
    if (!s) return std::unexpected(bad_argument(name, s.error()));
    return std::optional<T>(std::move(*s));
  }
}

}  // namespace

// The text is the prefix, the argument name, the separator and the reader's text, in that order.
std::string bad_command_argument(std::string_view name, const std::string& reader_text) {
  return std::string(updater_msg::kBadArgumentPrefix) + std::string(name) +
         std::string(updater_msg::kBadArgumentSeparator) + reader_text;
}

std::expected<std::optional<std::string>, std::string> optional_text_argument(const nlohmann::json& args,
                                                                              std::string_view name) {
  return optional_argument<std::string>(args, name);
}

std::string app_version_text(const UpdaterHost& host) {
  return host.app_package_version();
}

std::expected<UpdateSettingsView, std::string> apply_update_settings(
    UpdaterHost& host, const UpdaterConfig& config, std::optional<bool> auto_check,
    std::optional<std::string> feed_url, std::optional<std::string> skipped_version) {
  // Set on each path through the lambda: the load error, a refused feed address, a failed save or
  // the new view.
  std::expected<UpdateSettingsView, std::string> answer = std::unexpected(std::string());
  const auto platform = host.platform_name();
  // The platform name and the version are read before the engine lock is taken.
  const auto version = app_version_text(host);
  host.with_engine_locked([&](EngineSettingsAccess& engine) {
    if (auto load_error = engine.library_load_error()) {
      answer = std::unexpected(*load_error + std::string(update_msg::kSettingsBlockedByLoadError));
      return;
    }
    UpdateSettings settings = read_update_settings(engine.library_settings());
    if (auto_check) settings.auto_check = *auto_check;
    if (feed_url) {
      // An empty or whitespace-only feedUrl clears the stored address. Any other text must pass
      // validate_update_url and is stored trimmed.
      const auto trimmed = trim_white_space(*feed_url);
      if (trimmed.empty()) {
        settings.feed_url.clear();
      } else {
        auto accepted = validate_update_url(trimmed, false);
        if (!accepted) {
          answer = std::unexpected(accepted.error().display());
          return;
        }
        settings.feed_url = std::string(trimmed);
      }
    }
    if (skipped_version) {
      settings.skipped_version = std::string(strip_version_prefix(*skipped_version));
    }
    // A copy of the previous settings is kept so a failed save can restore it, leaving memory the
    // same as before the call.
    nlohmann::json previous = engine.library_settings();
    engine.library_settings() = write_update_settings(previous, settings);
    if (auto saved = engine.save_library_settings(platform); !saved) {
      engine.library_settings() = std::move(previous);
      answer = std::unexpected(std::move(saved.error()));
      return;
    }
    // The view shows what was stored: the texts trimmed as they were written.
    answer = update_settings_view(version, read_update_settings(engine.library_settings()),
                                  engine.config_dir(), config.platform_target(), config.default_feed_url());
  });
  // Published only on success and after the lock is released; a refused or failed change publishes
  // nothing.
  if (answer) host.publish_library_changed();
  return answer;
}

CommandAnswer get_update_settings(UpdaterHost& host, const UpdaterConfig& config,
                                  const nlohmann::json& /*args*/) {
  const auto version = app_version_text(host);
  std::string answer;
  host.with_engine_locked([&](EngineSettingsAccess& engine) {
    const auto view =
        update_settings_view(version, read_update_settings(engine.library_settings()), engine.config_dir(),
                             config.platform_target(), config.default_feed_url());
    answer = update_settings_view_json(view);
  });
  return answer;
}

CommandAnswer set_update_settings(UpdaterHost& host, const UpdaterConfig& config,
                                  const nlohmann::json& args) {
  // All three arguments are read and type-checked before apply_update_settings runs, so one bad
  // argument leaves every setting unchanged.
  auto auto_check = optional_argument<bool>(args, "autoCheck");
  if (!auto_check) return std::unexpected(std::move(auto_check.error()));
  auto feed_url = optional_argument<std::string>(args, "feedUrl");
  if (!feed_url) return std::unexpected(std::move(feed_url.error()));
  auto skipped = optional_argument<std::string>(args, "skippedVersion");
  if (!skipped) return std::unexpected(std::move(skipped.error()));
  auto view = apply_update_settings(host, config, *auto_check, std::move(*feed_url), std::move(*skipped));
  if (!view) return std::unexpected(std::move(view.error()));
  return update_settings_view_json(*view);
}

}  // namespace zx
