// The bodies of the 85 front-end commands, each reading its already checked arguments.

#include <chrono>

#include "backup/backup_export.hpp"
#include "chat_focus/chat_focus_config.hpp"
#include "commands/app_commands.hpp"
#include "commands/ble_remote_commands.hpp"
#include "commands/catalog_commands.hpp"
#include "commands/chat_focus_commands.hpp"
#include "commands/dispatcher.hpp"
#include "commands/interface_settings_commands.hpp"
#include "commands/learn_mode.hpp"
#include "commands/live_updater_host.hpp"
#include "commands/system_command_bodies.hpp"
#include "commands/ui_element_commands.hpp"
#include "dongle/dongle_choice.hpp"
#include "engine/hud_snapshot.hpp"
#include "engine/release.hpp"
#include "hud/hud_window.hpp"
#include "hud_commands/hud_commands.hpp"
#include "json/json_writer.hpp"
#include "library_commands/action_test_command.hpp"
#include "library_commands/import_commands.hpp"
#include "library_commands/library_commands.hpp"
#include "library_commands/library_recovery.hpp"
#include "phone_remote/phone_remote_commands.hpp"
#include "photo/photo_rectification.hpp"
#include "shell/library_runtime.hpp"
#include "shell/ui_events.hpp"
#include "store/atomic_file.hpp"
#include "store/config_files.hpp"
#include "tray/tray_refresh.hpp"
#include "ui_locale/set_ui_locale.hpp"
#include "updater/update_check.hpp"
#include "updater/update_download.hpp"
#include "updater/update_install.hpp"
#include "updater/update_settings_commands.hpp"
#include "updater/updater_config.hpp"
#include "usb_devices/usb_device_list.hpp"

namespace zx {

namespace {

// A success answers the JSON literal null; a failure passes its text on as the command's failure.
InvocationOutcome null_answer(const std::expected<void, std::string>& done) {
  if (!done) return std::unexpected(done.error());
  return std::string("null");
}

// The backend text is appended as a JSON string value, so the page receives a string and not raw
// JSON.
InvocationOutcome json_answer(const std::expected<std::string, std::string>& text) {
  if (!text) return std::unexpected(text.error());
  std::string out;
  append_json_string(out, *text);
  return out;
}

// The phone commands' view of the running program.
template <class Body>
InvocationOutcome with_phone_context(CommandCall& call, Body&& body) {
  // call.runtime is dereferenced unchecked: it is null for commands whose spec does not need
  // state, so every phone command must be marked as needing it. The callback gives the phone
  // commands a way to request a tray refresh without holding the shell's tray code.
  PhoneCommandContext context{call.shell, *call.runtime, [](Shell& shell) { request_tray_refresh(shell); }};
  return body(context);
}

std::string text_arg(const CommandCall& call, const char* key) {
  // at() throws on a missing key and get<std::string>() throws on a value of another type. Any
  // such exception is caught by the dispatcher's run_body and answered as an aborted command.
  return call.args.at(key).get<std::string>();
}

void add_phone_remote_bodies(CommandBodies& bodies) {
  using Plain = PhoneCommandResult (*)(PhoneCommandContext&);
  // These commands take nothing but the context, so a single lambda shape serves them all,
  // capturing the function pointer by value.
  const std::pair<const char*, Plain> plain[] = {
      {"phone_remote_status", phone_remote_status},
      {"phone_remote_regenerate_token", phone_remote_regenerate_token},
      {"phone_remote_restart", phone_remote_restart},
      {"phone_remote_disconnect_all", phone_remote_disconnect_all},
      {"phone_remote_export_modes_json", phone_remote_export_modes_json},
      {"phone_remote_clear_modes", phone_remote_clear_modes},
  };
  for (const auto& [name, command] : plain) {
    // Assigning through operator[] replaces any body already stored under the name, so the last
    // assignment for a name wins.
    bodies[name] = [command](CommandCall& call) { return with_phone_context(call, command); };
  }
  bodies["phone_remote_set_enabled"] = [](CommandCall& call) {
    return with_phone_context(call, [&](PhoneCommandContext& context) {
      return phone_remote_set_enabled(context, call.args.at("enabled").get<bool>());
    });
  };
  bodies["phone_remote_update_settings"] = [](CommandCall& call) {
    return with_phone_context(call, [&](PhoneCommandContext& context) {
      // The patch is passed on as raw JSON; reading its fields is left to
      // phone_remote_update_settings.
      return phone_remote_update_settings(context, call.args.at("patch"));
    });
  };
  bodies["phone_remote_add_app"] = [](CommandCall& call) {
    return with_phone_context(call, [&](PhoneCommandContext& context) {
      return phone_remote_add_app(context, text_arg(call, "name"), text_arg(call, "path"));
    });
  };
  bodies["phone_remote_remove_app"] = [](CommandCall& call) {
    return with_phone_context(call, [&](PhoneCommandContext& context) {
      return phone_remote_remove_app(context, text_arg(call, "id"));
    });
  };
  bodies["phone_remote_import_modes_json"] = [](CommandCall& call) {
    return with_phone_context(call, [&](PhoneCommandContext& context) {
      return phone_remote_import_modes_json(context, text_arg(call, "jsonText"));
    });
  };
}

// Only unpacks the call and forwards it to the shell-and-runtime overload of with_library_runtime;
// the same unchecked runtime rule applies.
template <class Body>
InvocationOutcome with_library_runtime(CommandCall& call, Body&& body) {
  return with_library_runtime(call.shell, *call.runtime, std::forward<Body>(body));
}

// The HUD commands' view of the running program.
template <class Body>
InvocationOutcome with_hud_runtime(CommandCall& call, Body&& body) {
  // The publisher is a local of this frame, so it lives only as long as this call.
  ShellUiPublisher publisher(call.shell);
  LiveRuntime& runtime = *call.runtime;
  HudCommandRuntime hud_runtime{*runtime.engine, publisher, *runtime.voice_capture_revision, *runtime.backend,
                                *runtime.clock};
  return body(hud_runtime);
}

template <class Export>
InvocationOutcome export_from_engine(CommandCall& call, Export&& run_export) {
  std::expected<std::string, std::string> text;
  {
    // The export runs while the engine lock is held, so the library and chat-focus state cannot
    // change under it. json_answer runs only after the block ends and the lock is released.
    auto engine = call.runtime->engine->lock();
    const ChatFocusConfig& chat_focus = engine->chat_focus;
    const std::string platform = call.runtime->backend->platform_name();
    const BackupExportSource source{engine->library, chat_focus, engine->library_load_error,
                                    engine->chat_focus_load_error, platform};
    text = run_export(source);
  }
  return json_answer(text);
}

// A system clock set before 1970 gives a negative count, which is clamped to 0 before the cast to
// unsigned.
std::uint64_t unix_seconds_now() {
  return static_cast<std::uint64_t>(std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
             .count()));
}

// Each body relies on the dispatcher having checked its arguments against the command table, and
// on a runtime being present whenever it dereferences call.runtime. Argument readers such as at()
// still throw on a key the table does not guarantee.
CommandBodies build_bodies() {
  CommandBodies bodies;
  // Interface settings.
  bodies["set_ui_locale"] = [](CommandCall& call) -> InvocationOutcome {
    return set_ui_locale(call.shell, *call.runtime, call.args.at("locale").get<std::string>());
  };
  bodies["hud_report_size"] = [](CommandCall& call) {
    // The reader parses the arguments and calls back with the kind and the size; the callback
    // reaches the shell overload of hud_report_size, not this one.
    return hud_report_size(call.args, [&](std::string_view kind, double width, double height) {
      hud_report_size(call.shell, kind, width, height);
    });
  };
  bodies["set_learn_mode"] = [](CommandCall& call) -> InvocationOutcome {
    // The answer is null whatever the learn mode request did.
    apply_learn_mode(call.shell, *call.runtime, learn_mode_request(call.args));
    return std::string("null");
  };
  bodies["set_voice_hud_enabled"] = [](CommandCall& call) {
    return null_answer(set_voice_hud_enabled(call.shell, *call.runtime, call.args.at("enabled").get<bool>()));
  };
  bodies["set_onboarding_completed"] = [](CommandCall& call) {
    return null_answer(
        set_onboarding_completed(call.shell, *call.runtime, call.args.at("completed").get<bool>()));
  };
  // The library and its store.
  bodies["load_library"] = [](CommandCall& call) {
    return with_library_runtime(call, [&](LibraryCommandRuntime& r) { return load_library(call.args, r); });
  };
  bodies["load_library_snapshot"] = [](CommandCall& call) {
    return with_library_runtime(
        call, [&](LibraryCommandRuntime& r) { return load_library_snapshot(call.args, r); });
  };
  bodies["get_library_revision"] = [](CommandCall& call) {
    return with_library_runtime(call,
                                [&](LibraryCommandRuntime& r) { return get_library_revision(call.args, r); });
  };
  bodies["recover_corrupt_config"] = [](CommandCall& call) {
    return with_library_runtime(call, [&](LibraryCommandRuntime& r) {
      // The current time is passed in, so the recovery itself never reads the clock.
      return recover_corrupt_config(call.args, r, unix_seconds_now());
    });
  };
  bodies["save_library"] = [](CommandCall& call) {
    return with_library_runtime(call, [&](LibraryCommandRuntime& r) { return save_library(call.args, r); });
  };
  bodies["test_action"] = [](CommandCall& call) {
    // The time is read before the library runtime is entered, so time spent getting into it does
    // not shift the value the test sees.
    const std::uint64_t now = call.runtime->now_ms();
    return with_library_runtime(call,
                                [&](LibraryCommandRuntime& r) { return test_action(call.args, r, now); });
  };
  // Backups.
  bodies["export_remote_backup_json"] = [](CommandCall& call) {
    return export_from_engine(call, [&](const BackupExportSource& source) {
      return export_remote_backup_json(call.args, source, unix_seconds_now());
    });
  };
  bodies["export_profile_json"] = [](CommandCall& call) {
    return export_from_engine(
        call, [&](const BackupExportSource& source) { return export_profile_json(call.args, source); });
  };
  bodies["import_backup_json"] = [](CommandCall& call) {
    return with_library_runtime(call,
                                [&](LibraryCommandRuntime& r) { return import_backup_json(call.args, r); });
  };
  bodies["import_profile_json"] = [](CommandCall& call) {
    return with_library_runtime(call,
                                [&](LibraryCommandRuntime& r) { return import_profile_json(call.args, r); });
  };
  // Photo and catalogue.
  bodies["rectify_remote_photo"] = [](CommandCall& call) -> InvocationOutcome {
    auto answer = rectify_remote_photo(call.args);
    if (!answer) return std::unexpected(answer.error());
    // dump() with no indent gives compact JSON text.
    return answer->dump();
  };
  bodies["list_mac_shortcuts"] = [](CommandCall& call) -> InvocationOutcome {
    return list_mac_shortcuts(call.args, *call.runtime->backend).dump();
  };
  bodies["list_common_actions"] = [](CommandCall& call) -> InvocationOutcome {
    return list_common_actions(call.args).dump();
  };
  // Bluetooth LE dongles: only a look at the USB listing; nothing is opened.
  bodies["list_bt_dongles"] = [](CommandCall&) -> InvocationOutcome {
    // Outlives every call: the process ends without releasing it.
    static SystemUsbDeviceList* const devices = new SystemUsbDeviceList();
    // The function-local static is created once, with thread-safe initialisation, and every call
    // shares the same listing object.
    return list_bt_dongles_json(*devices);
  };
  // HUD.
  bodies["get_hud_snapshot"] = [](CommandCall& call) {
    return with_hud_runtime(call, [&](HudCommandRuntime& r) { return get_hud_snapshot(call.args, r); });
  };
  bodies["hud_click_grid_cell"] = [](CommandCall& call) {
    return with_hud_runtime(call, [&](HudCommandRuntime& r) { return hud_click_grid_cell(call.args, r); });
  };
  bodies["emergency_stop_voice"] = [](CommandCall& call) {
    return with_hud_runtime(call, [&](HudCommandRuntime& r) { return emergency_stop_voice(call.args, r); });
  };
  // Updater settings.
  bodies["get_update_settings"] = [](CommandCall& call) {
    LiveUpdaterHost host(call.shell, *call.runtime);
    // The built-in updater configuration is fetched on every call; cancelling and installing below
    // do without it.
    return get_update_settings(host, UpdaterConfig::built_in(), call.args);
  };
  bodies["set_update_settings"] = [](CommandCall& call) {
    LiveUpdaterHost host(call.shell, *call.runtime);
    return set_update_settings(host, UpdaterConfig::built_in(), call.args);
  };
  // Dongle remotes.
  bodies["scan_ble_remotes"] = [](CommandCall& call) -> InvocationOutcome {
    const auto it = call.args.find("durationMs");
    std::optional<std::uint64_t> duration;
    // A missing or null durationMs leaves the duration empty, which hands the choice of length to
    // scan_ble_remotes.
    if (it != call.args.end() && !it->is_null()) duration = it->get<std::uint64_t>();
    // answer_later() is called while the arguments are evaluated, before the scan starts, and
    // marks the call as answered later. The empty string returned below is therefore never sent;
    // the scan answers through the path it was given. If the body throws after that, the
    // dispatcher still answers with the failure.
    scan_ble_remotes(*call.runtime, call.pools, duration, call.answer_later());
    return answered_later();
  };
  bodies["connect_ble_remote"] = [](CommandCall& call) -> InvocationOutcome {
    // All three strings are required; a missing one throws before answer_later is taken, so the
    // dispatcher answers the failure at once.
    connect_ble_remote(*call.runtime, call.pools, call.args.at("address").get<std::string>(),
                       call.args.at("addressType").get<std::string>(),
                       call.args.at("name").get<std::string>(), call.answer_later());
    return answered_later();
  };
  bodies["disconnect_ble_remote"] = [](CommandCall& call) -> InvocationOutcome {
    // Disconnecting has no result of its own; the page always gets null.
    disconnect_ble_remote(*call.runtime);
    return std::string("null");
  };
  bodies["retry_connection"] = [](CommandCall& call) -> InvocationOutcome {
    retry_usb_receiver_connection(*call.runtime);
    return std::string("null");
  };
  bodies["check_for_update"] = [](CommandCall& call) {
    LiveUpdaterHost host(call.shell, *call.runtime);
    return check_for_update(host, UpdaterConfig::built_in(), call.args);
  };
  bodies["download_update"] = [](CommandCall& call) {
    LiveUpdaterHost host(call.shell, *call.runtime);
    return download_update(host, UpdaterConfig::built_in(), call.args);
  };
  bodies["cancel_update_download"] = [](CommandCall& call) {
    LiveUpdaterHost host(call.shell, *call.runtime);
    return cancel_update_download(host, call.args);
  };
  bodies["install_downloaded_update"] = [](CommandCall& call) {
    LiveUpdaterHost host(call.shell, *call.runtime);
    return install_downloaded_update(host, call.args);
  };
  // Picking controls, applications, menus and paths.
  bodies["get_foreground_app"] = [](CommandCall& call) { return get_foreground_app(*call.runtime); };
  bodies["pick_ui_element"] = [](CommandCall& call) -> InvocationOutcome {
    // Like the scan, the pick answers through the path it takes, once a control has been chosen.
    pick_ui_element(*call.runtime, call.pools, call.args, call.answer_later());
    return answered_later();
  };
  bodies["probe_ui_element"] = [](CommandCall& call) {
    // Unlike picking, probing answers with its return value.
    return probe_ui_element(*call.runtime, call.pools, call.args);
  };
  bodies["list_running_apps"] = [](CommandCall& call) {
    return list_running_apps(*call.runtime, call.pools);
  };
  bodies["list_launchable_apps"] = [](CommandCall& call) {
    return list_launchable_apps(*call.runtime, call.pools);
  };
  bodies["list_app_menus"] = [](CommandCall& call) {
    return list_app_menus(*call.runtime, call.pools, call.args);
  };
  bodies["pick_path_dialog"] = [](CommandCall& call) -> InvocationOutcome {
    pick_path_dialog(*call.runtime, call.pools, call.args, call.answer_later());
    return answered_later();
  };
  // Chat focus.
  bodies["get_chat_focus_config"] = [](CommandCall& call) {
    // The flag selects the answer's form: false for the configuration command, true for its
    // snapshot variant, on both get and reload.
    return get_chat_focus_config(*call.runtime, false);
  };
  bodies["get_chat_focus_snapshot"] = [](CommandCall& call) {
    return get_chat_focus_config(*call.runtime, true);
  };
  bodies["reload_chat_focus_config"] = [](CommandCall& call) {
    return reload_chat_focus_config(*call.runtime, false);
  };
  bodies["reload_chat_focus_snapshot"] = [](CommandCall& call) {
    return reload_chat_focus_config(*call.runtime, true);
  };
  bodies["save_chat_focus_config"] = [](CommandCall& call) {
    return save_chat_focus_config(call.shell, *call.runtime, call.args);
  };
  bodies["get_chat_focus_status"] = [](CommandCall& call) { return get_chat_focus_status(*call.runtime); };
  // Status and diagnostics, voice test, folders, permissions, key top-up, driver, login item, devices.
  add_system_command_bodies(bodies);
  add_phone_remote_bodies(bodies);
  return bodies;
}

}  // namespace

const CommandBodies& frontend_command_bodies() {
  // Built on the first call and shared by every later one, so no body may capture per-call state.
  static const CommandBodies bodies = build_bodies();
  return bodies;
}

}  // namespace zx
