/*
 * Maps each phone message type to a handler that reads fields from the request's JSON data and
 * calls held-input tracking, key combinations, common actions, voice handling or the host
 * interface. Host outcomes become PhoneError codes. A missing or wrongly typed field falls back to
 * a default instead of failing the request. phone_input_handlers also supplies lifecycle hooks:
 * closing a connection releases its input and drops voice if that connection owns it, and stopping
 * releases every holder. The exported helpers clamp JSON integers, cut text on UTF-8 character
 * boundaries, read string lists and look up allowed apps under the config mutex.
 */
#include "input/input_handlers.hpp"

#include <cmath>
#include <limits>
#include <mutex>

#include "base/log.hpp"
#include "input/action_vocabulary.hpp"
#include "input/held_input.hpp"
#include "input/key_combo.hpp"
#include "input/phone_voice.hpp"
#include "server/phone_server_state.hpp"
#include "session/phone_session.hpp"
#include "util/message_template.hpp"
#include "util/utf8.hpp"

namespace zx {
namespace {

using Json = nlohmann::json;
using Result = PhoneHandlerResult;

// A success with no reply. handle_clipboard_pull is the only handler here that returns a Json
// reply.
Result ok() {
  return std::optional<Json>();
}

Result fail(std::string code, std::string msg) {
  return std::unexpected(PhoneError{std::move(code), std::move(msg)});
}

// A host outcome as a handler outcome under `code`.
Result host(const std::expected<void, std::string>& outcome, std::string_view code = "INTERNAL") {
  // Defaults to INTERNAL. Callers pass UNSUPPORTED or LAUNCH_FAILED where a host failure means the
  // action cannot be done on this host.
  if (!outcome) return fail(std::string(code), outcome.error());
  return ok();
}

// A missing or non-string field returns the fallback, so {"key": 5} reads as "".
std::string text_field(const Json& data, std::string_view key, std::string_view fallback = "") {
  const auto it = data.find(key);
  if (it == data.end() || !it->is_string()) return std::string(fallback);
  return it->get<std::string>();
}

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\n\r\f\v");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\n\r\f\v");
  return std::string(text.substr(first, last - first + 1));
}

// Non-empty after trimming, at most 255 characters, no control characters up to U+001F.
bool valid_shortcut_name(std::string_view name) {
  // Trimming is used only for the emptiness test. The length and control-character checks run on
  // the untrimmed name, so a leading tab or newline still rejects it, and the length is counted in
  // UTF-8 characters, not bytes.
  const std::string t = trimmed(name);
  if (t.empty()) return false;
  if (utf8_length(name) > 255) return false;
  for (const char c : name)
    if (static_cast<unsigned char>(c) <= 0x1F) return false;
  return true;
}

std::int32_t delta(const Json& data, std::string_view key) {
  // A missing value gives 0, and any value is clamped to -10000..10000.
  return static_cast<std::int32_t>(clamp_json_int(data, key, 0, -10000, 10000));
}

std::int64_t clicks(const Json& data) {
  // Defaults to 1 and is clamped to 1..20, the same range click_button enforces.
  return clamp_json_int(data, "clicks", 1, 1, 20);
}

// The log counts characters before truncation. If the host reports typing as unsupported, the text
// replaces the clipboard (which is not restored) and is pasted with cmd+v on macOS or ctrl+v
// elsewhere.
Result handle_text(InputWorkerState& w, const PhoneInputRequest& r) {
  const std::string raw = text_field(r.data, "text");
  log(LogLevel::Info, kPhoneServerTarget, fill_message("收到文字 {} 个字", std::to_string(utf8_length(raw))));
  const std::string text = truncate_text(raw);
  if (text.empty()) return ok();
  const auto typed = w.host.type_text(text);
  if (!typed) return fail("INTERNAL", typed.error());
  if (*typed == TypeTextOutcome::Unsupported) {
    if (auto written = w.host.write_clipboard(text); !written) return fail("INTERNAL", written.error());
    const std::vector<std::string> paste = {w.is_macos_host ? "cmd" : "ctrl", "v"};
    return host(parse_key_combo(w, paste));
  }
  return ok();
}

Result handle_keyboard_message(InputWorkerState& w, const PhoneInputRequest& r) {
  // An absent action reads as "press", which handle_keyboard sends as a down followed by an up.
  return host(
      handle_keyboard(w, r.conn_id, text_field(r.data, "key"), text_field(r.data, "action", "press")));
}

Result handle_shortcut(InputWorkerState& w, const PhoneInputRequest& r) {
  return host(parse_key_combo(w, json_string_list(r.data, "keys")));
}

Result handle_action(InputWorkerState& w, const PhoneInputRequest& r) {
  return host(press_semantic_action(w, text_field(r.data, "name")));
}

// A name with no translation on this platform is logged and answered with UNSUPPORTED. Every host
// failure in this handler also maps to UNSUPPORTED.
Result handle_common(InputWorkerState& w, const PhoneInputRequest& r) {
  const std::string name = text_field(r.data, "name");
  const auto action = action_for_name(name, w.is_macos_host);
  if (!action) {
    log(LogLevel::Warn, kPhoneInputTarget, fill_message("本系统没有这个常用动作: {}", log_quote(name)));
    return fail("UNSUPPORTED", fill_message("这台电脑不支持「{}」", name));
  }
  switch (action->kind) {
    case CommonAction::Kind::Keys:
      return host(parse_key_combo(w, action->keys), "UNSUPPORTED");
    case CommonAction::Kind::Media:
      return host(w.host.media_key(action->media_code), "UNSUPPORTED");
    case CommonAction::Kind::Scroll:
      // macOS takes the line count as is, while other hosts get it multiplied by 120, so 3 becomes
      // 360. The horizontal amount is always 0.
      return host(
          w.host.scroll_pointer(0, w.is_macos_host ? action->scroll_lines : action->scroll_lines * 120),
          "UNSUPPORTED");
    // A host error fails the request and true means the shortcut was posted. false falls back to
    // the action's keys if it has any, and otherwise returns UNSUPPORTED.
    case CommonAction::Kind::SystemShortcut: {
      const auto posted = w.host.system_shortcut(action->name);
      if (!posted) return fail("UNSUPPORTED", posted.error());
      if (*posted) return ok();
      if (!action->keys.empty()) return host(parse_key_combo(w, action->keys), "UNSUPPORTED");
      return fail("UNSUPPORTED", fill_message("系统里没有设置「{}」的快捷键", name));
    }
    case CommonAction::Kind::Open:
      return host(w.host.open_target(action->name), "UNSUPPORTED");
    case CommonAction::Kind::Lock:
      return host(press_semantic_action(w, "lock"), "UNSUPPORTED");
  }
  return ok();
}

// Only the presentation actions are handled here. An unknown action is logged but still answered
// with success, unlike handle_window, which answers BAD_REQUEST.
Result handle_media(InputWorkerState& w, const PhoneInputRequest& r) {
  const std::string action = text_field(r.data, "action");
  std::vector<std::string> keys;
  if (action == "ppt_start") {
    // Off macOS, or when no frontmost app is reported, the optional is empty, compares unequal to
    // both ids and gives f5.
    const auto front = w.is_macos_host ? w.host.frontmost_app() : std::nullopt;
    if (front == "com.microsoft.Powerpoint") {
      keys = {"cmd", "shift", "enter"};
    } else if (front == "com.apple.iWork.Keynote") {
      keys = {"alt", "cmd", "p"};
    } else {
      keys = {"f5"};
    }
  } else if (action == "ppt_end") {
    keys = {"esc"};
  } else if (action == "ppt_next") {
    keys = {"pagedown"};
  } else if (action == "ppt_prev") {
    keys = {"pageup"};
  } else if (action == "ppt_black") {
    keys = {"b"};
  } else if (action == "ppt_white") {
    keys = {"w"};
  } else {
    log(LogLevel::Warn, kPhoneInputTarget, fill_message("不支持的媒体动作: {}", log_quote(action)));
    return ok();
  }
  return host(parse_key_combo(w, keys));
}

// An action of "click" clicks, and any other action, including none, moves the pointer.
Result handle_mouse(InputWorkerState& w, const PhoneInputRequest& r) {
  if (text_field(r.data, "action") == "click")
    return host(click_button(w, button_code(text_field(r.data, "button", "left")), clicks(r.data)));
  return host(move_pointer_by(w, delta(r.data, "dx"), delta(r.data, "dy")));
}

Result handle_mouse_move(InputWorkerState& w, const PhoneInputRequest& r) {
  return host(move_pointer_by(w, delta(r.data, "dx"), delta(r.data, "dy")));
}

// The button defaults to left, and any unrecognised name also maps to code 0.
Result handle_mouse_down(InputWorkerState& w, const PhoneInputRequest& r) {
  return host(pointer_button_down(w, r.conn_id, button_code(text_field(r.data, "button", "left"))));
}

Result handle_mouse_up(InputWorkerState& w, const PhoneInputRequest& r) {
  return host(pointer_button_up(w, r.conn_id, button_code(text_field(r.data, "button", "left"))));
}

Result handle_mouse_click(InputWorkerState& w, const PhoneInputRequest& r) {
  return host(click_button(w, button_code(text_field(r.data, "button", "left")), clicks(r.data)));
}

Result handle_mouse_wheel(InputWorkerState& w, const PhoneInputRequest& r) {
  const std::int32_t dx = delta(r.data, "dx");
  const std::int32_t dy = delta(r.data, "dy");
  if (dx == 0 && dy == 0) return ok();
  return host(w.host.scroll_pointer(dx, dy));
}

// An unknown op fails with BAD_REQUEST and never reaches the host.
Result handle_window(InputWorkerState& w, const PhoneInputRequest& r) {
  const std::string op = text_field(r.data, "op");
  std::uint8_t index = 0;
  if (op == "close") {
    index = 0;
  } else if (op == "minimize") {
    index = 1;
  } else if (op == "quit") {
    index = 2;
  } else {
    return fail("BAD_REQUEST", "未知的窗口操作");
  }
  return host(w.host.window_op(index));
}

// The id must match a configured app, and the host opens that app's configured path, never a path
// sent by the phone.
Result handle_launch_app(InputWorkerState& w, const PhoneInputRequest& r) {
  const std::string id = text_field(r.data, "app_id");
  const auto app = find_launchable_app(w.server, id);
  if (!app) return fail("APP_NOT_ALLOWED", fill_message("未授权的 app: {}", id));
  if (auto opened = w.host.open_target(app->path); !opened) {
    log(LogLevel::Warn, kPhoneServerTarget,
        fill_message("打开「{}」失败: {}", {log_quote(app->name), log_quote(opened.error())}));
    return fail("LAUNCH_FAILED", opened.error());
  }
  return ok();
}

Result handle_run_shortcut(InputWorkerState& w, const PhoneInputRequest& r) {
  const std::string name = text_field(r.data, "name");
  if (!valid_shortcut_name(name)) return fail("BAD_REQUEST", "快捷指令名称无效");
  return host(w.host.run_user_shortcut(name), "LAUNCH_FAILED");
}

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The kind must be one of kKinds. toggle_app and file both resolve their target through the
// configured apps, then take a kind from the path's extension, ignoring case. Example: a path
// ending "Notes.APP" gives toggle_app, while one ending ".pdf" gives file. Only the configured
// path is sent on. Other kinds pass r.data through unchanged, after a name check for mac_shortcut.
// The error code depends on the final kind.
Result handle_act(InputWorkerState& w, const PhoneInputRequest& r) {
  static constexpr std::string_view kKinds[] = {"shortcut",     "common",       "minimize_window",
                                                "close_window", "quit_app",     "toggle_app",
                                                "file",         "mac_shortcut", "mouse"};
  std::string kind = text_field(r.data, "kind");
  if (std::ranges::find(kKinds, kind) == std::end(kKinds))
    return fail("UNSUPPORTED", fill_message("不支持的动作：{}", kind));
  Json action;
  if (kind == "toggle_app" || kind == "file") {
    const std::string target = text_field(r.data, "target");
    const auto app = find_launchable_app(w.server, target);
    if (!app) return fail("APP_NOT_ALLOWED", fill_message("未授权的 app: {}", target));
    const std::string path = lowered(app->path);
    kind = path.ends_with(".app") || path.ends_with(".exe") || path.ends_with(".lnk") ? "toggle_app" : "file";
    action = Json{{"kind", kind}, {"target", app->path}};
  } else {
    if (kind == "mac_shortcut" && !valid_shortcut_name(text_field(r.data, "target")))
      return fail("BAD_REQUEST", "快捷指令名称无效");
    action = r.data;
  }
  std::string_view code = "INTERNAL";
  if (kind == "common") {
    code = "UNSUPPORTED";
  } else if (kind == "toggle_app" || kind == "mac_shortcut" || kind == "file") {
    code = "LAUNCH_FAILED";
  }
  return host(w.host.run_action(action), code);
}

// The text is truncated first. A missing text field writes an empty string to the clipboard.
Result handle_clipboard_push(InputWorkerState& w, const PhoneInputRequest& r) {
  return host(w.host.write_clipboard(truncate_text(text_field(r.data, "text"))));
}

// The reply has the form {"type":"clipboard_data","data":{"text":...}} and holds the truncated
// clipboard text.
Result handle_clipboard_pull(InputWorkerState& w, const PhoneInputRequest&) {
  const auto text = w.host.read_clipboard();
  if (!text) return fail("INTERNAL", text.error());
  return Json{{"type", "clipboard_data"}, {"data", {{"text", truncate_text(*text)}}}};
}

// The voice messages always answer with success and leave their outcomes to the voice functions.
Result handle_voice_down_message(InputWorkerState& w, const PhoneInputRequest& r) {
  handle_voice_down(w, r.conn_id, r.data);
  return ok();
}

Result handle_voice_up_message(InputWorkerState& w, const PhoneInputRequest& r) {
  handle_voice_up(w, r.conn_id, r.data);
  return ok();
}

Result handle_audio_chunk_message(InputWorkerState& w, const PhoneInputRequest& r) {
  handle_audio_chunk(w, r.conn_id, r.data);
  return ok();
}

}  // namespace

// A missing or non-numeric value returns the fallback unclamped. Unsigned values above max return
// max before any cast, so a huge number cannot wrap negative. Floats round half away from zero,
// and NaN becomes 0 clamped into range. Examples with 1..20: 2.5 gives 3, and -1e300 gives 1.
std::int64_t clamp_json_int(const Json& data, std::string_view key, std::int64_t fallback, std::int64_t min,
                            std::int64_t max) {
  const auto it = data.find(key);
  if (it == data.end() || !it->is_number()) return fallback;
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(max)) return max;
    return std::clamp(static_cast<std::int64_t>(value), min, max);
  }
  if (it->is_number_integer()) return std::clamp(it->get<std::int64_t>(), min, max);
  const double value = it->get<double>();
  if (std::isnan(value)) return std::clamp<std::int64_t>(0, min, max);
  const double rounded = std::round(value);
  if (rounded <= static_cast<double>(min)) return min;
  if (rounded >= static_cast<double>(max)) return max;
  return static_cast<std::int64_t>(rounded);
}

// Anything over kMaxPhoneTextBytes is cut back to the nearest character start at or below the
// limit. The result is never longer than the limit and never ends inside a multi-byte character.
// Example: if the byte at the limit continues a character that began one byte earlier, the cut
// moves back by one. The log records both sizes.
std::string truncate_text(std::string_view text) {
  if (text.size() <= kMaxPhoneTextBytes) return std::string(text);
  std::size_t cut = kMaxPhoneTextBytes;
  // Back to the start of the character that would be split (continuation bytes are 10xxxxxx).
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  log(LogLevel::Warn, kPhoneServerTarget,
      fill_message("文本超长被截断: {} → {} 字节", {std::to_string(text.size()), std::to_string(cut)}));
  return std::string(text.substr(0, cut));
}

// A non-array yields an empty list, and non-string elements are skipped, so ["ctrl", 1, "c"] gives
// ctrl, c.
std::vector<std::string> json_string_list(const Json& data, std::string_view key) {
  std::vector<std::string> out;
  const auto it = data.find(key);
  if (it == data.end() || !it->is_array()) return out;
  for (const auto& element : *it)
    if (element.is_string()) out.push_back(element.get<std::string>());
  return out;
}

// Returns a copy of the first app with a matching id, taken under config_mutex, so it stays valid
// after the lock is released.
std::optional<LaunchableApp> find_launchable_app(PhoneServerState& server, std::string_view id) {
  std::lock_guard lock(server.config_mutex);
  for (const auto& app : server.config.apps)
    if (app.id == id) return app;
  return std::nullopt;
}

PhoneInputHandlers phone_input_handlers() {
  PhoneInputHandlers handlers;
  handlers.messages = {
      {"text", handle_text},
      {"keyboard", handle_keyboard_message},
      {"shortcut", handle_shortcut},
      {"action", handle_action},
      {"common", handle_common},
      {"media", handle_media},
      {"mouse", handle_mouse},
      {"mouse_move", handle_mouse_move},
      {"mouse_down", handle_mouse_down},
      {"mouse_up", handle_mouse_up},
      {"mouse_click", handle_mouse_click},
      {"mouse_wheel", handle_mouse_wheel},
      {"window", handle_window},
      {"launch_app", handle_launch_app},
      {"run_shortcut", handle_run_shortcut},
      {"act", handle_act},
      {"clipboard_push", handle_clipboard_push},
      {"clipboard_pull", handle_clipboard_pull},
      {"voice_down", handle_voice_down_message},
      {"voice_up", handle_voice_up_message},
      {"audio_chunk", handle_audio_chunk_message},
  };
  // Releases the connection's buttons and keys first, then drops voice only if that same
  // connection owns the active voice session.
  handlers.connection_closed = [](InputWorkerState& w, std::uint64_t conn) {
    release_connection_input(w, conn);
    if (phone_voice_active(w) && phone_voice_connection(w) == conn) drop_phone_voice(w);
  };
  handlers.voice_switched_off = [](InputWorkerState& w) { drop_phone_voice(w); };
  // Gathers connection ids from both buttons and keys without repeats before releasing anything,
  // because each release erases map entries.
  handlers.stopping = [](InputWorkerState& w) {
    std::vector<std::uint64_t> holders;
    const HeldInput& held = held_input(w);
    for (const auto& entry : held.held_buttons) holders.push_back(entry.first);
    for (const auto& entry : held.held_keys)
      if (std::ranges::find(holders, entry.first) == holders.end()) holders.push_back(entry.first);
    for (const std::uint64_t conn : holders) release_connection_input(w, conn);
    drop_phone_voice(w);
  };
  // The periodic check is requested only while voice is active, and each tick calls
  // end_phone_voice.
  handlers.wants_periodic_check = [](InputWorkerState& w) { return phone_voice_active(w); };
  handlers.check = [](InputWorkerState& w) { end_phone_voice(w); };
  return handlers;
}

}  // namespace zx
