/*
 * Registers the system commands by name in the dispatcher's table. Each body reads its arguments
 * from the call, calls one command function and turns the result into JSON answer text or an error
 * message. Small adapters do the conversion: an expected<void> becomes null or its error, an
 * expected<string> becomes a JSON string, and a bool becomes true or false. Most bodies
 * dereference call.runtime directly. The voice-takes and logs folders, the external link, the
 * profiles pane and the key top-up commands go through tool_root instead.
 */
#include "commands/system_command_bodies.hpp"

#include <vector>

#include "commands/device_lists.hpp"
#include "commands/driver_login.hpp"
#include "commands/folders_permissions.hpp"
#include "commands/key_topup.hpp"
#include "commands/source_diagnostics.hpp"
#include "commands/voice_test.hpp"
#include "json/json_bytes.hpp"
#include "json/json_fields.hpp"
#include "json/json_writer.hpp"

namespace zx {

namespace {

// The JSON answer of the commands that return nothing.
constexpr std::string_view kNull = "null";

// Passes the error text through unchanged; on success it answers the JSON literal null.
InvocationOutcome null_or_error(const std::expected<void, std::string>& done) {
  if (!done) return std::unexpected(done.error());
  return std::string(kNull);
}

// On success the text is escaped and quoted as a JSON string. On failure the error text passes
// through unquoted.
InvocationOutcome text_answer(const std::expected<std::string, std::string>& text) {
  if (!text) return std::unexpected(text.error());
  std::string out;
  append_json_string(out, *text);
  return out;
}

// The JSON literals, as text.
std::string bool_answer(bool value) {
  return value ? "true" : "false";
}

// An absent key and a non-string value both read as none, so a number given for a text argument is
// ignored rather than reported.
std::optional<std::string> optional_text(const nlohmann::json& args, std::string_view key) {
  const auto* value = jsonf::find(args, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// An absent key or null gives none. Any other value is converted with get<uint16_t>, so unlike
// optional_text a string here makes nlohmann throw instead of being dropped.
std::optional<std::uint16_t> optional_id(const nlohmann::json& args, std::string_view key) {
  const auto* value = jsonf::find(args, key);
  if (value == nullptr || value->is_null()) return std::nullopt;
  return value->get<std::uint16_t>();
}

// The commands that receive no runtime still reach the fixed system paths through the runtime's tool
// root when one is registered ("/" otherwise, as in the program).
ToolRoot tool_root(const CommandCall& call) {
  // The call's own runtime takes precedence over the one registered in the shell's state.
  if (call.runtime) return call.runtime->tools;
  if (const auto runtime = call.shell.state<LiveRuntime>()) return runtime->tools;
  return ToolRoot{};
}

}  // namespace

// Each body takes the CommandCall and returns an InvocationOutcome: JSON text on success, message
// text as the error.
void add_system_command_bodies(CommandBodies& bodies) {
  // Source status and diagnostics.
  bodies["get_source_status"] = [](CommandCall& call) -> InvocationOutcome {
    // Dereferences call.runtime, so the call must carry a runtime.
    return source_status_json(*call.runtime);
  };
  bodies["get_diagnostics_bundle"] = [](CommandCall& call) -> InvocationOutcome {
    return diagnostics_bundle_json(*call.runtime);
  };
  bodies["export_logs"] = [](CommandCall& call) {
    // text_answer quotes the saved file's path as a JSON string.
    return text_answer(export_logs(call.shell, *call.runtime));
  };
  // Voice test and voice takes.
  bodies["start_wav_test"] = [](CommandCall& call) -> InvocationOutcome {
    // The arguments were checked before the body runs, so the reading succeeds.
    auto wav = jsonf::read_bytes(call.args.at("wav"));
    // A decode error still passes through as the answer's error.
    if (!wav) return std::unexpected(wav.error());
    // Passes the shared runtime handle itself, which the playback job stores and keeps alive.
    auto seconds = start_wav_test(call.shell, call.runtime, *wav);
    if (!seconds) return std::unexpected(seconds.error());
    // The answer is the test's length in seconds, as a JSON number.
    return format_json_double(*seconds);
  };
  bodies["stop_wav_test"] = [](CommandCall&) -> InvocationOutcome {
    // Only requests the stop, so the answer comes before playback has ended.
    stop_wav_test();
    return std::string(kNull);
  };
  bodies["check_virtual_mic"] = [](CommandCall& call) -> InvocationOutcome {
    auto check = check_virtual_mic(*call.runtime);
    if (!check) return std::unexpected(check.error());
    JsonWriter out(JsonStyle::Compact);
    // Writes detected, latency_ms and tone_over_baseline_db as one compact object.
    write_virtual_mic_check(*check, out);
    return out.take();
  };
  bodies["check_audio_device_ready"] = [](CommandCall& call) {
    // outputDevice is optional: an absent key and a non-string value both mean no device.
    return null_or_error(check_audio_device_ready(*call.runtime, optional_text(call.args, "outputDevice")));
  };
  bodies["set_voice_take_recording"] = [](CommandCall& call) -> InvocationOutcome {
    // at() and get<bool> rely on the arguments already having been checked. The answer is the
    // recording state now in force.
    auto state = set_voice_take_recording(*call.runtime, call.args.at("enabled").get<bool>());
    if (!state) return std::unexpected(state.error());
    return bool_answer(*state);
  };
  bodies["voice_take_recording"] = [](CommandCall&) -> InvocationOutcome {
    // Reads the process-wide flag, so it needs no runtime.
    return bool_answer(voice_take_recording());
  };
  bodies["open_voice_takes_dir"] = [](CommandCall& call) -> InvocationOutcome {
    // Opening the folder reports no error, so this answer is always null.
    open_voice_takes_dir(tool_root(call));
    return std::string(kNull);
  };
  // Folders, permissions and batteries.
  bodies["open_external_url"] = [](CommandCall& call) {
    return null_or_error(open_external_url(tool_root(call), call.args.at("url").get<std::string>()));
  };
  bodies["open_backups_folder"] = [](CommandCall& call) {
    return null_or_error(open_backups_folder(*call.runtime));
  };
  bodies["open_logs_dir"] = [](CommandCall& call) -> InvocationOutcome {
    open_logs_dir(tool_root(call));
    return std::string(kNull);
  };
  bodies["get_permissions_status"] = [](CommandCall& call) -> InvocationOutcome {
    return permissions_status_json(*call.runtime);
  };
  bodies["open_permission_settings"] = [](CommandCall& call) {
    // The kind string is passed to the backend as given.
    return null_or_error(call.runtime->backend->open_settings_pane(call.args.at("kind").get<std::string>()));
  };
  bodies["remote_batteries"] = [](CommandCall& call) -> InvocationOutcome {
    return remote_batteries_json(*call.runtime);
  };
  // The Bluetooth logging profile.
  bodies["key_topup_status"] = [](CommandCall& call) -> InvocationOutcome {
    return key_topup_status_json(key_topup_status(tool_root(call)));
  };
  bodies["install_key_topup"] = [](CommandCall& call) {
    return text_answer(install_key_topup(call.shell, tool_root(call)));
  };
  bodies["uninstall_key_topup"] = [](CommandCall& call) {
    return text_answer(uninstall_key_topup(tool_root(call)));
  };
  bodies["open_profiles_settings"] = [](CommandCall& call) {
    return null_or_error(open_profiles_pane(tool_root(call)));
  };
  // Driver, takeover and login item.
  bodies["install_virtual_mic"] = [](CommandCall& call) {
    // The install runs through the command pools, and the answer is the job's text.
    return text_answer(install_virtual_mic(*call.runtime, call.pools));
  };
  bodies["get_autostart"] = [](CommandCall& call) -> InvocationOutcome {
    return bool_answer(call.runtime->backend->login_item_enabled());
  };
  bodies["set_autostart"] = [](CommandCall& call) {
    return null_or_error(call.runtime->backend->write_login_item(call.args.at("enabled").get<bool>()));
  };
  bodies["trigger_exclusive_takeover"] = [](CommandCall& call) {
    // Reads enable, then the optional vendor and product ids and instanceId, in the order
    // aggregate initialisation requires.
    const TakeoverRequest request{call.args.at("enable").get<bool>(), optional_id(call.args, "vendor"),
                                  optional_id(call.args, "product"), optional_text(call.args, "instanceId")};
    return text_answer(trigger_exclusive_takeover(*call.runtime, call.pools, request));
  };
  bodies["confirm_exclusive_takeover"] = [](CommandCall& call) {
    return null_or_error(call.runtime->backend->confirm_exclusive_keys(call.args.at("keep").get<bool>()));
  };
  bodies["usb_receiver_state"] = [](CommandCall&) -> InvocationOutcome {
    // A fixed answer: the same text on every call.
    return std::string(kUsbReceiverState);
  };
  // Device lists.
  bodies["list_detected_devices"] = [](CommandCall& call) -> InvocationOutcome {
    return list_detected_devices(*call.runtime);
  };
  bodies["list_unlisted_devices"] = [](CommandCall& call) -> InvocationOutcome {
    return list_unlisted_devices(*call.runtime);
  };
  bodies["list_audio_output_devices"] = [](CommandCall& call) -> InvocationOutcome {
    return list_audio_output_devices(*call.runtime);
  };
}

}  // namespace zx
