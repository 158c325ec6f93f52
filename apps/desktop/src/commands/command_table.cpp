/*
 * Builds the front end's command table once and looks commands up in it by name. Each entry
 * records whether the command receives the runtime and lists its argument keys with their types,
 * in the order the argument checker reads them. It also records whether the command runs directly,
 * as a task or as a blocking task.
 */
#include "commands/command_table.hpp"

#include <algorithm>
#include <cstdint>

namespace zx {

namespace {

using enum ArgType;

// `state` marks a command that receives the runtime; the two helpers differ only in that flag and
// default to running as a task with no arguments.
CommandSpec state(std::string_view name, std::vector<ArgSpec> args = {}, RunsAs runs_as = RunsAs::Task) {
  return CommandSpec{name, true, std::move(args), runs_as};
}

CommandSpec stateless(std::string_view name, std::vector<ArgSpec> args = {}, RunsAs runs_as = RunsAs::Task) {
  return CommandSpec{name, false, std::move(args), runs_as};
}

// Shorthands for the two non-default modes; rows that name neither run as tasks.
constexpr RunsAs kDirect = RunsAs::Direct;
constexpr RunsAs kBlocking = RunsAs::Blocking;

// Row order is the order frontend_commands reports. Within a row, key order is the order
// check_command_arguments validates, so the key it names on failure is the first bad one in this
// list. Record keys such as "library" or "config" are checked only for presence here and their
// content is left to the command. Strict keys such as "patch" and "release" also refuse a key
// given twice.
std::vector<CommandSpec> build_table() {
  // The Direct rows are the locale switch and the phone_remote_* commands. The Blocking rows are
  // the virtual mic install, the exclusive takeover, the BLE scan and connect, the running,
  // launchable and menu listings, the UI element pick and probe, and the path dialog.
  return {
      state("set_ui_locale", {{"locale", Text}}, kDirect),
      state("set_voice_hud_enabled", {{"enabled", Bool}}),
      state("set_onboarding_completed", {{"completed", Bool}}),
      state("get_source_status"),
      state("get_diagnostics_bundle"),
      state("export_logs"),
      state("start_wav_test", {{"wav", Bytes}}),
      stateless("stop_wav_test"),
      state("check_virtual_mic"),
      state("check_audio_device_ready", {{"outputDevice", OptText}}),
      state("set_voice_take_recording", {{"enabled", Bool}}),
      stateless("voice_take_recording"),
      stateless("open_voice_takes_dir"),
      stateless("open_external_url", {{"url", Text}}),
      state("open_backups_folder"),
      stateless("open_logs_dir"),
      state("get_permissions_status"),
      state("open_permission_settings", {{"kind", Text}}),
      state("remote_batteries"),
      state("set_learn_mode", {{"enabled", Bool},
                               {"targetVendor", OptU16},
                               {"targetProduct", OptU16},
                               {"targetBleAddress", OptText},
                               {"targetTransport", OptText},
                               {"targetSourceId", OptText}}),
      stateless("key_topup_status"),
      stateless("install_key_topup"),
      stateless("uninstall_key_topup"),
      stateless("open_profiles_settings"),
      state("install_virtual_mic", {}, kBlocking),
      state("get_autostart"),
      state("set_autostart", {{"enabled", Bool}}),
      state("trigger_exclusive_takeover",
            {{"enable", Bool}, {"vendor", OptU16}, {"product", OptU16}, {"instanceId", OptText}}, kBlocking),
      state("confirm_exclusive_takeover", {{"keep", Bool}}),
      stateless("usb_receiver_state"),
      state("retry_connection"),
      state("list_detected_devices"),
      state("list_unlisted_devices"),
      state("list_audio_output_devices"),
      state("scan_ble_remotes", {{"durationMs", OptU64}}, kBlocking),
      state("connect_ble_remote", {{"address", Text}, {"addressType", Text}, {"name", Text}}, kBlocking),
      state("disconnect_ble_remote"),
      stateless("list_bt_dongles"),
      state("load_library"),
      state("load_library_snapshot"),
      state("get_library_revision"),
      state("recover_corrupt_config"),
      state("save_library", {{"library", Record}, {"expectedRevision", OptText}}),
      state("test_action", {{"action", Record}}),
      state("export_remote_backup_json", {{"remoteId", OptText}, {"scope", OptText}}),
      state("export_profile_json", {{"profileId", Text}}),
      state("import_backup_json", {{"rawJson", Text}, {"replace", Bool}, {"expectedRevision", OptText}}),
      state("import_profile_json", {{"rawJson", Text}, {"replace", Bool}, {"expectedRevision", OptText}}),
      stateless("rectify_remote_photo",
                {{"rgba", Bytes}, {"width", U32}, {"height", U32}, {"corners", Record}}),
      state("list_mac_shortcuts"),
      stateless("list_common_actions"),
      stateless("hud_report_size", {{"kind", Text}, {"width", Number}, {"height", Number}}),
      state("get_hud_snapshot"),
      state("hud_click_grid_cell", {{"index", U64}}),
      state("emergency_stop_voice"),
      state("get_foreground_app"),
      state("list_running_apps", {}, kBlocking),
      state("list_launchable_apps", {}, kBlocking),
      state("list_app_menus", {{"application", Text}}, kBlocking),
      state("pick_ui_element", {{"delayMs", OptU64}}, kBlocking),
      state("probe_ui_element", {{"targetApp", OptText}, {"op", OptText}}, kBlocking),
      state("pick_path_dialog", {{"kind", Text}}, kBlocking),
      state("get_chat_focus_config"),
      state("get_chat_focus_snapshot"),
      state("reload_chat_focus_config"),
      state("reload_chat_focus_snapshot"),
      state("save_chat_focus_config", {{"config", Record}, {"expectedRevision", OptText}}),
      state("get_chat_focus_status"),
      state("phone_remote_status", {}, kDirect),
      state("phone_remote_set_enabled", {{"enabled", Bool}}, kDirect),
      state("phone_remote_update_settings", {{"patch", Strict}}, kDirect),
      state("phone_remote_regenerate_token", {}, kDirect),
      state("phone_remote_restart", {}, kDirect),
      state("phone_remote_disconnect_all", {}, kDirect),
      state("phone_remote_add_app", {{"name", Text}, {"path", Text}}, kDirect),
      state("phone_remote_remove_app", {{"id", Text}}, kDirect),
      state("phone_remote_export_modes_json", {}, kDirect),
      state("phone_remote_import_modes_json", {{"jsonText", Text}}, kDirect),
      state("phone_remote_clear_modes", {}, kDirect),
      state("get_update_settings"),
      state("set_update_settings",
            {{"autoCheck", OptBool}, {"feedUrl", OptText}, {"skippedVersion", OptText}}),
      state("check_for_update", {{"customFeedUrl", OptText}}),
      state("download_update", {{"release", Strict}}),
      state("cancel_update_download"),
      state("install_downloaded_update"),
  };
}

}  // namespace

// Function-local static: the table is built on the first call and kept until exit, so the span and
// any pointer from find_frontend_command stay valid.
std::span<const CommandSpec> frontend_commands() {
  static const std::vector<CommandSpec> table = build_table();
  return table;
}

const CommandSpec* find_frontend_command(std::string_view name) {
  const auto table = frontend_commands();
  // The projection compares each row's name with `name` by string_view equality and returns the
  // first row in table order; e.g. "Scan_ble_remotes" finds nothing and yields nullptr.
  const auto it = std::ranges::find(table, name, &CommandSpec::name);
  return it == table.end() ? nullptr : &*it;
}

}  // namespace zx
