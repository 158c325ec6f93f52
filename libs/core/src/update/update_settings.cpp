/*
 * Maps the three update keys between the JSON settings object and UpdateSettings, trimming text
 * values on both read and write. It also builds the flat view record and its compact JSON text for
 * the user interface. Reading never fails, since a missing or mistyped key gives its default, and
 * writing returns a copy of the object with only those keys changed.
 */
#include "update/update_settings.hpp"

#include "json/json_fields.hpp"
#include "json/json_writer.hpp"
#include "util/utf8.hpp"

namespace zx {

namespace {

// A missing key or a non-string value gives the empty text.
std::string trimmed_string(const nlohmann::json& settings, std::string_view key) {
  const auto* v = jsonf::find(settings, key);
  if (!v || !v->is_string()) return {};
  return std::string(trim_white_space(v->get_ref<const std::string&>()));
}

// A blank value removes the key rather than storing an empty string, so a later read falls back to
// the default.
void set_or_remove(nlohmann::json& settings, std::string_view key, std::string_view value) {
  const auto trimmed = trim_white_space(value);
  if (trimmed.empty()) {
    settings.erase(std::string(key));
  } else {
    settings[std::string(key)] = std::string(trimmed);
  }
}

}  // namespace

UpdateSettings read_update_settings(const nlohmann::json& settings) {
  UpdateSettings out;
  const auto* auto_check = jsonf::find(settings, kUpdateAutoCheckKey);
  // A missing or non-boolean value keeps auto-check on.
  out.auto_check = auto_check && auto_check->is_boolean() ? auto_check->get<bool>() : true;
  out.feed_url = trimmed_string(settings, kUpdateFeedUrlKey);
  out.skipped_version = trimmed_string(settings, kUpdateSkippedVersionKey);
  return out;
}

nlohmann::json write_update_settings(nlohmann::json settings, const UpdateSettings& update) {
  // A non-object input is replaced by an empty object, dropping its value, so the keyed
  // assignments below always have an object to write into.
  if (!settings.is_object()) settings = nlohmann::json::object();
  settings[std::string(kUpdateAutoCheckKey)] = update.auto_check;
  set_or_remove(settings, kUpdateFeedUrlKey, update.feed_url);
  set_or_remove(settings, kUpdateSkippedVersionKey, update.skipped_version);
  return settings;
}

UpdateSettingsView update_settings_view(std::string_view version_text, const UpdateSettings& settings,
                                        const std::filesystem::path& config_dir,
                                        std::string_view platform_target, std::string_view default_feed_url) {
  // backups_dir is config_dir joined with "backups"; the other fields are copied as given.
  return UpdateSettingsView{
      .current_version = std::string(version_text),
      .platform_target = std::string(platform_target),
      .auto_check = settings.auto_check,
      .feed_url = settings.feed_url,
      .default_feed_url = std::string(default_feed_url),
      .skipped_version = settings.skipped_version,
      .backups_dir = (config_dir / "backups").string(),
  };
}

std::string update_settings_view_json(const UpdateSettingsView& view) {
  JsonWriter out(JsonStyle::Compact);
  out.begin_object();
  out.entry_string("current_version", view.current_version);
  out.entry_string("platform_target", view.platform_target);
  out.entry_bool("auto_check", view.auto_check);
  out.entry_string("feed_url", view.feed_url);
  out.entry_string("default_feed_url", view.default_feed_url);
  out.entry_string("skipped_version", view.skipped_version);
  out.entry_string("backups_dir", view.backups_dir);
  out.end_object();
  return out.take();
}

}  // namespace zx
