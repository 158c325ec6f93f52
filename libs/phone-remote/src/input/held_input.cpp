/*
 * Tracks, per phone connection, which keys and mouse buttons are down, and turns keyboard and
 * pointer messages into host key, button and move calls. Keys are kept in press order per
 * connection, but the modifiers sent with each host key event are the union over every connection,
 * so a ctrl held on one phone applies to another phone's keys. A non-modifier key that follows a
 * modifier waits until 65 ms have passed since the modifier went down. Keys held with no key
 * activity for over 15 s are released by the next key message that is not an "up". The click
 * tracker turns nearby, quick clicks into double and triple clicks, and a disconnect releases that
 * connection's buttons first, then its keys.
 */
#include "input/held_input.hpp"

#include <algorithm>
#include <cmath>

#include "base/log.hpp"
#include "input/input_worker.hpp"
#include "input/key_combo.hpp"
#include "input/key_names.hpp"
#include "input/worker_data.hpp"
#include "server/phone_server_state.hpp"
#include "session/phone_session.hpp"
#include "util/message_template.hpp"

namespace zx {
namespace {

std::uint64_t now_ms(InputWorkerState& worker) {
  return worker.server.clock.now_ms();
}

// Trims ASCII whitespace, lowercases ASCII letters and looks for an exact alias match, so "
// Volume_Up " becomes "volume_up" and matches. A key found here skips key_for_name and is never
// recorded as held.
std::optional<std::uint8_t> media_code_for_key(std::string_view key) {
  static constexpr std::pair<std::string_view, std::uint8_t> kMedia[] = {
      {"volumeup", 0},   {"volume_up", 0},   {"volumedown", 1},     {"volume_down", 1}, {"mute", 2},
      {"volumemute", 2}, {"volume_mute", 2}, {"playpause", 3},      {"play_pause", 3},  {"nexttrack", 4},
      {"next_track", 4}, {"prevtrack", 5},   {"previous_track", 5},
  };
  std::string name;
  std::size_t begin = 0;
  std::size_t end = key.size();
  const auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (begin < end && blank(key[begin])) ++begin;
  while (end > begin && blank(key[end - 1])) --end;
  for (std::size_t i = begin; i < end; ++i) {
    const char c = key[i];
    name.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  for (const auto& [alias, code] : kMedia)
    if (name == alias) return code;
  return std::nullopt;
}

// Looks at list contents rather than map size, because a key "up" removes the name but leaves an
// empty list for that connection in the map.
bool any_keys_held(const HeldInput& held) {
  return std::ranges::any_of(held.held_keys, [](const auto& entry) { return !entry.second.empty(); });
}

}  // namespace

HeldInput& held_input(InputWorkerState& worker) {
  return phone_worker_data(worker).held;
}

// Lowercases first, then trims. Empty or all-whitespace input returns 0, and "  RIGHT\t" gives 1.
std::uint8_t button_code(std::string_view name) {
  std::string lowered;
  for (const char c : name) lowered.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  const auto first = lowered.find_first_not_of(" \t\n\r\f\v");
  if (first == std::string::npos) return 0;
  const auto last = lowered.find_last_not_of(" \t\n\r\f\v");
  const std::string_view trimmed = std::string_view(lowered).substr(first, last - first + 1);
  if (trimmed == "right") return 1;
  if (trimmed == "middle") return 2;
  return 0;
}

// Each modifier appears once even when several phones hold it. The order comes from
// kModifierNames, not from the order of the presses.
std::vector<std::string> held_modifiers(const HeldInput& held) {
  std::vector<std::string> mods;
  for (const std::string_view modifier : kModifierNames) {
    const bool someone_holds = std::ranges::any_of(held.held_keys, [&](const auto& entry) {
      return std::ranges::find(entry.second, modifier) != entry.second.end();
    });
    if (someone_holds) mods.emplace_back(modifier);
  }
  return mods;
}

// Does nothing if no modifier-down time has been recorded or no modifier is held now. If the clock
// reads earlier than the recorded time, since is 0 and the full wait is taken. Example: a modifier
// went down at 1000 and now is 1040, so it sleeps 25 ms; at 1100 it does not sleep. The sleep
// blocks the input thread.
void settle_after_modifier(InputWorkerState& worker) {
  HeldInput& held = held_input(worker);
  if (!held.last_modifier_down || held_modifiers(held).empty()) return;
  const std::uint64_t now = now_ms(worker);
  const std::uint64_t since = now >= *held.last_modifier_down ? now - *held.last_modifier_down : 0;
  if (since < kModifierSettleMs) worker.server.clock.sleep_ms(kModifierSettleMs - since);
}

// "down" and "up" are tracked. Any other action, including the handler's default "press", is sent
// as a down followed by an up. A media key fires once on any action except "up". An unknown key is
// logged and counts as success.
std::expected<void, std::string> handle_keyboard(InputWorkerState& worker, std::uint64_t conn,
                                                 std::string_view key, std::string_view action) {
  if (const auto media = media_code_for_key(key)) {
    if (action == "up") return {};
    return worker.host.media_key(*media);
  }
  const auto name = key_for_name(key);
  if (!name) {
    log(LogLevel::Warn, kPhoneInputTarget, fill_message("不支持的按键: {}", log_quote(key)));
    return {};
  }
  HeldInput& held = held_input(worker);
  // Only non-"up" messages run this check, and only while some key is held. Example: last activity
  // at 10,000 and now 25,001 releases every connection's keys, the caller's too. The ids are
  // copied first because release_connection_keys erases map entries.
  if (action != "up" && held.last_key_activity && any_keys_held(held) &&
      now_ms(worker) > *held.last_key_activity + kHeldKeyReleaseMs) {
    log(LogLevel::Warn, kPhoneInputTarget,
        fill_message("按住的键超过 {} 秒无后续动作，自动松开", std::to_string(kHeldKeyReleaseMs / 1000)));
    std::vector<std::uint64_t> holders;
    for (const auto& entry : held.held_keys) holders.push_back(entry.first);
    for (const std::uint64_t holder : holders) release_connection_keys(worker, holder);
  }
  if (action == "down") {
    // operator[] creates this connection's list on first use. The activity time is refreshed even
    // for a repeated down.
    auto& keys = held.held_keys[conn];
    held.last_key_activity = now_ms(worker);
    if (std::ranges::find(keys, *name) != keys.end()) return {};  // the phone's key repeat
    keys.push_back(*name);
    // The key is pushed before held_modifiers runs, so a modifier's own down already lists itself
    // among the held modifiers. A non-modifier waits out the settle time first.
    if (is_modifier_name(*name)) {
      held.last_modifier_down = now_ms(worker);
    } else {
      settle_after_modifier(worker);
    }
    return worker.host.key_event(*name, true, held_modifiers(held));
  }
  // A host key-up is sent even for a key this connection did not hold. Modifiers are computed
  // after the name is removed.
  if (action == "up") {
    if (const auto entry = held.held_keys.find(conn); entry != held.held_keys.end())
      std::erase(entry->second, *name);
    held.last_key_activity = now_ms(worker);
    return worker.host.key_event(*name, false, held_modifiers(held));
  }
  // A lone modifier "press" goes through parse_key_combo as a one-key combination.
  if (is_modifier_name(*name)) {
    const std::string names[] = {*name};
    return parse_key_combo(worker, names);
  }
  // For a press while modifiers are held, the activity time is refreshed and the settle time
  // waited out. The down and up both carry the same modifier list, and a failed down skips the up.
  if (!held_modifiers(held).empty()) {
    held.last_key_activity = now_ms(worker);
    settle_after_modifier(worker);
  }
  const auto mods = held_modifiers(held);
  if (auto down = worker.host.key_event(*name, true, mods); !down) return down;
  return worker.host.key_event(*name, false, mods);
}

// Takes the list and erases the entry before any host call. Keys are then released in reverse
// press order. Example: ctrl, shift, c with no other holders sends c up with {ctrl, shift}, then
// shift with {ctrl}, then ctrl with {}. A failed release is logged and the loop goes on.
void release_connection_keys(InputWorkerState& worker, std::uint64_t conn) {
  HeldInput& held = held_input(worker);
  const auto entry = held.held_keys.find(conn);
  if (entry == held.held_keys.end()) return;
  std::vector<std::string> keys = std::move(entry->second);
  held.held_keys.erase(entry);
  while (!keys.empty()) {
    const std::string key = std::move(keys.back());
    keys.pop_back();
    // Modifiers still down: this phone's keys not yet released and what other phones hold.
    HeldInput remaining = held;
    remaining.held_keys[conn] = keys;
    if (auto up = worker.host.key_event(key, false, held_modifiers(remaining)); !up) {
      log(LogLevel::Error, kPhoneInputTarget, fill_message("断连松键失败: {}: {}", {key, up.error()}));
    }
  }
}

// Buttons are released before keys, each with click count 1. Failures are logged and do not stop
// the rest.
void release_connection_input(InputWorkerState& worker, std::uint64_t conn) {
  HeldInput& held = held_input(worker);
  if (const auto entry = held.held_buttons.find(conn); entry != held.held_buttons.end()) {
    const std::vector<std::uint8_t> buttons = std::move(entry->second);
    held.held_buttons.erase(entry);
    for (const std::uint8_t code : buttons) {
      if (auto up = worker.host.press_pointer_button(code, false, 1); !up) {
        log(LogLevel::Error, kPhoneInputTarget, fill_message("断连松开鼠标键失败: {}", up.error()));
      }
    }
  }
  release_connection_keys(worker, conn);
}

// Zero motion sends nothing. Button 0 held on any connection gives a drag of 0. Otherwise the drag
// is the first held button of the lowest connection id with a non-empty list (the map is ordered),
// and if nothing is held it stays 255.
std::expected<void, std::string> move_pointer_by(InputWorkerState& worker, std::int32_t dx, std::int32_t dy) {
  if (dx == 0 && dy == 0) return {};
  const HeldInput& held = held_input(worker);
  std::uint8_t drag = 255;
  const bool left_held = std::ranges::any_of(held.held_buttons, [](const auto& entry) {
    return std::ranges::find(entry.second, std::uint8_t{0}) != entry.second.end();
  });
  if (left_held) {
    drag = 0;
  } else {
    for (const auto& entry : held.held_buttons) {
      if (!entry.second.empty()) {
        drag = entry.second.front();
        break;
      }
    }
  }
  return worker.host.move_pointer(dx, dy, drag);
}

// The count is 1 unless the last click used the same button, both positions are known, each axis
// is within 5.0, and this click is no earlier than the last one and no more than 500 ms after it.
// In that case it is the last count plus 1, capped at 3. Example: same-spot clicks at 0, 200, 400,
// 600 ms give 1, 2, 3, 3. The tracker is overwritten on every call.
std::int64_t count_click(InputWorkerState& worker, std::uint8_t button) {
  const auto position = worker.host.pointer_location();
  const std::uint64_t now = now_ms(worker);
  HeldInput& held = held_input(worker);
  std::int64_t count = 1;
  if (const auto& previous = held.click_tracker;
      previous && previous->position && position &&
      std::abs(previous->position->first - position->first) <= kMultiClickDistance &&
      std::abs(previous->position->second - position->second) <= kMultiClickDistance &&
      now >= previous->at_ms && now - previous->at_ms <= kMultiClickMs && previous->button == button) {
    count = std::min<std::int64_t>(previous->count + 1, 3);
  }
  held.click_tracker = ClickTracker{position, now, count, button};
  return count;
}

// n is clamped to 1..20, and each loop counts its own click, so n=2 at a still pointer sends
// counts 1 then 2. The loop stops at the first failed host call.
std::expected<void, std::string> click_button(InputWorkerState& worker, std::uint8_t code, std::int64_t n) {
  n = std::clamp<std::int64_t>(n, 1, 20);
  for (std::int64_t i = 0; i < n; ++i) {
    const std::int64_t count = count_click(worker, code);
    if (auto down = worker.host.press_pointer_button(code, true, count); !down) return down;
    if (auto up = worker.host.press_pointer_button(code, false, count); !up) return up;
  }
  return {};
}

// Records each button once per connection, but the host gets the down even when the button was
// already recorded.
std::expected<void, std::string> pointer_button_down(InputWorkerState& worker, std::uint64_t conn,
                                                     std::uint8_t code) {
  auto& buttons = held_input(worker).held_buttons[conn];
  if (std::ranges::find(buttons, code) == buttons.end()) buttons.push_back(code);
  const std::int64_t count = count_click(worker, code);
  return worker.host.press_pointer_button(code, true, count);
}

// Unlike key lists, a connection's button list is erased once empty. The up reuses the tracker's
// latest count (at least 1), so it matches the preceding down unless another click came in
// between.
std::expected<void, std::string> pointer_button_up(InputWorkerState& worker, std::uint64_t conn,
                                                   std::uint8_t code) {
  HeldInput& held = held_input(worker);
  if (const auto entry = held.held_buttons.find(conn); entry != held.held_buttons.end()) {
    std::erase(entry->second, code);
    if (entry->second.empty()) held.held_buttons.erase(entry);
  }
  const std::int64_t count = held.click_tracker ? std::max<std::int64_t>(held.click_tracker->count, 1) : 1;
  return worker.host.press_pointer_button(code, false, count);
}

}  // namespace zx
