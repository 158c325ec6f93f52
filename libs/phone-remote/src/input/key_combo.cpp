/*
 * Presses key combinations through the input host's key_event. parse_key_combo folds names to
 * canonical keys and skips modifiers a phone already holds. It then presses the remaining
 * modifiers in order, taps each other key, and releases the modifiers it pressed in reverse. Every
 * event carries the list of modifiers down at that moment. press_semantic_action maps a named
 * editing action to such a combination, picking cmd or ctrl variants from the worker's macOS flag.
 */
#include "input/key_combo.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/log.hpp"
#include "input/held_input.hpp"
#include "input/input_worker.hpp"
#include "input/key_names.hpp"
#include "session/phone_session.hpp"
#include "util/message_template.hpp"

namespace zx {
namespace {

// Modifier names, in table order, that phones hold or that are among `pressed`.
std::vector<std::string> modifiers_with(const std::vector<std::string>& held,
                                        const std::vector<std::string>& pressed) {
  // Built by walking kModifierNames, so the order is always ctrl, shift, alt, cmd whatever order
  // the names came in; held ["alt"] with pressed ["ctrl"] gives ["ctrl", "alt"].
  std::vector<std::string> mods;
  for (const std::string_view modifier : kModifierNames) {
    if (std::ranges::find(held, modifier) != held.end() ||
        std::ranges::find(pressed, modifier) != pressed.end())
      mods.emplace_back(modifier);
  }
  return mods;
}

std::expected<void, std::string> press_keys(InputWorkerState& worker,
                                            std::initializer_list<std::string> keys) {
  // Copied into a vector because parse_key_combo takes a span over contiguous strings.
  const std::vector<std::string> names(keys);
  return parse_key_combo(worker, names);
}

}  // namespace

std::expected<void, std::string> parse_key_combo(InputWorkerState& worker,
                                                 std::span<const std::string> names) {
  // Truncation happens before folding, so unknown or repeated names among the first eight still
  // use up slots; a ninth name is lost even if earlier ones are skipped.
  if (names.size() > kMaxComboKeys) {
    log(LogLevel::Warn, kPhoneInputTarget, "组合键超过 8 键被截断");
    names = names.first(kMaxComboKeys);
  }
  std::vector<std::string> folded;
  for (const std::string& name : names) {
    const auto key = key_for_name(name);
    if (!key) {
      log(LogLevel::Warn, kPhoneInputTarget, fill_message("组合键含未知键名，已忽略: {}", log_quote(name)));
      continue;
    }
    // Deduplicated after folding, so "Ctrl" and "control" together press ctrl once.
    if (std::ranges::find(folded, *key) == folded.end()) folded.push_back(*key);
  }
  if (folded.empty()) return {};

  const std::vector<std::string> held = held_modifiers(held_input(worker));
  std::vector<std::string> modifiers;
  std::vector<std::string> keys;
  // A held modifier is already down, so it is not pressed again, but it still appears in every
  // modifier list sent below.
  for (std::string& name : folded) {
    if (!is_modifier_name(name)) {
      keys.push_back(std::move(name));
    } else if (std::ranges::find(held, name) == held.end()) {
      modifiers.push_back(std::move(name));
    }
  }
  // settle_after_modifier runs only when a phone holds a modifier and there is a non-modifier key
  // to tap; modifiers alone skip it.
  if (!held.empty() && !keys.empty()) settle_after_modifier(worker);

  std::expected<void, std::string> result;
  std::vector<std::string> pressed;
  for (const std::string& modifier : modifiers) {
    pressed.push_back(modifier);
    if (auto down = worker.host.key_event(modifier, true, modifiers_with(held, pressed)); !down) {
      result = std::move(down);
      break;
    }
  }
  // Keys are tapped only if every modifier went down. Each key goes down then up with the same
  // modifier list, and the first failure stops the remaining keys.
  if (result) {
    const auto mods = modifiers_with(held, pressed);
    for (const std::string& key : keys) {
      auto down = worker.host.key_event(key, true, mods);
      if (down) down = worker.host.key_event(key, false, mods);
      if (!down) {
        result = std::move(down);
        break;
      }
    }
  }
  // Release runs even after a failure, so no modifier pressed by this call stays down. Each
  // release sends the list without the key being released. A release failure is logged, and
  // becomes the result only when nothing failed earlier.
  while (!pressed.empty()) {
    const std::string modifier = std::move(pressed.back());
    pressed.pop_back();
    if (auto up = worker.host.key_event(modifier, false, modifiers_with(held, pressed)); !up) {
      log(LogLevel::Error, kPhoneInputTarget, fill_message("释放修饰键失败: {}: {}", {modifier, up.error()}));
      if (result) result = std::move(up);
    }
  }
  return result;
}

std::expected<void, std::string> press_semantic_action(InputWorkerState& worker, std::string_view name) {
  const bool mac = worker.is_macos_host;
  // The primary shortcut modifier used by kWithM: paste presses cmd+v on a macOS host and ctrl+v
  // elsewhere.
  const std::string m = mac ? "cmd" : "ctrl";
  if (name == "up" || name == "down" || name == "tab" || name == "space")
    return press_keys(worker, {std::string(name)});
  if (name == "send") return press_keys(worker, {"enter"});
  if (name == "newline") return press_keys(worker, {"shift", "enter"});
  if (name == "delete") return press_keys(worker, {"backspace"});
  if (name == "escape") return press_keys(worker, {"esc"});
  if (name == "pageUp") return press_keys(worker, {"pageup"});
  if (name == "pageDown") return press_keys(worker, {"pagedown"});
  static constexpr std::pair<std::string_view, std::string_view> kWithM[] = {
      {"copy", "c"}, {"cut", "x"}, {"paste", "v"}, {"undo", "z"}, {"find", "f"}, {"selectAll", "a"}};
  for (const auto& [action, key] : kWithM)
    if (name == action) return press_keys(worker, {m, std::string(key)});
  if (name == "redo")
    return mac ? press_keys(worker, {"cmd", "shift", "z"}) : press_keys(worker, {"ctrl", "y"});
  // stop uses ctrl+c on every host, macOS included.
  if (name == "stop") return press_keys(worker, {"ctrl", "c"});
  if (name == "switchApp")
    return mac ? press_keys(worker, {"cmd", "tab"}) : press_keys(worker, {"alt", "tab"});
  if (name == "screenshot")
    return mac ? press_keys(worker, {"cmd", "shift", "4"}) : press_keys(worker, {"cmd", "shift", "s"});
  if (name == "clearScreen")
    return mac ? press_keys(worker, {"cmd", "k"}) : press_keys(worker, {"ctrl", "l"});
  // Only here does a non-macOS host get a host call instead of keys.
  if (name == "lock") return mac ? press_keys(worker, {"ctrl", "cmd", "q"}) : worker.host.lock_computer();
  // An unknown action is logged and reported as success, so the phone receives no error for it.
  log(LogLevel::Warn, kPhoneInputTarget, fill_message("不支持的语义动作: {}", log_quote(name)));
  return {};
}

}  // namespace zx
