/*
 * Turns key names into synthetic keyboard events and keeps the modifier state they share.
 * translate_key_name maps a name through its canonical form to a key code; post_key_combo taps a
 * combination, post_key_transitions presses or releases keys and updates the held-modifier set,
 * and repeat_keys posts autorepeat downs. Every event carries the flags of the held modifiers plus
 * the key's own class flags. A plain key sent while modifiers are held is delayed to at least
 * kModifierSpacingMs after the last modifier key-down, whose time post_key_transitions records
 * under the key-output lock.
 */
#include "keys/key_output.hpp"

#include <algorithm>
#include <vector>

#include "keys/key_messages.hpp"
#include "keys/mac_key_codes.hpp"
#include "util/message_template.hpp"
#include "validation/action_validation.hpp"

namespace zx {
namespace {

std::unexpected<std::string> fail(std::string_view message) {
  return std::unexpected(std::string(message));
}

// Translates every name, in order; the first unknown one fails.
std::expected<std::vector<std::uint16_t>, std::string> translate_all(std::span<const std::string> names) {
  std::vector<std::uint16_t> codes;
  codes.reserve(names.size());
  for (const std::string& name : names) {
    auto code = translate_key_name(name);
    if (!code) return std::unexpected(code.error());
    codes.push_back(*code);
  }
  return codes;
}

// Keeps a plain key at least 65 ms after the last modifier key-down while modifiers are held; the wait
// happens under the key-output lock so that a modifier press cannot slip in between.
void wait_for_modifier_spacing(const KeyOutput& out) {
  // The lock stays held through the sleep, so a modifier key-down in post_key_transitions cannot
  // record a newer press time until the wait ends.
  auto lock = lock_key_output(out.state);
  const auto& last = lock.last_modifier_press();
  if (!last) return;
  const std::uint64_t now = out.clock.now_ms();
  // A clock reading at or before the recorded press counts as zero elapsed, which waits the full
  // spacing instead of underflowing. Example: press at 1000, now 1030 sleeps 35 ms.
  const std::uint64_t elapsed = now > *last ? now - *last : 0;
  if (elapsed < kModifierSpacingMs) out.clock.sleep_ms(kModifierSpacingMs - elapsed);
}

}  // namespace

KeyOutputState& process_key_output_state() {
  // One function-local static, built on first use, shared by every caller in the process.
  static KeyOutputState state;
  return state;
}

std::expected<std::uint16_t, std::string> translate_key_name(std::string_view name) {
  const std::optional<std::string> canonical = canonical_key_name(name);
  const std::optional<std::uint16_t> code = canonical ? mac_key_code(*canonical) : std::nullopt;
  if (!code) return std::unexpected(fill_message(key_msg::kUnsupportedKey, {name}));
  return *code;
}

BackendStatus post_key_combo(const KeyOutput& out, std::span<const std::string> keys) {
  // Modifiers already held through post_key_transitions mark the combination's keys too.
  const std::uint64_t held = held_modifier_flags(out.state.held());
  std::uint64_t flags = held;
  std::vector<std::string> plain;
  for (const std::string& name : keys) {
    if (const std::uint64_t f = modifier_flags(name); f != 0) {
      flags |= f;
    } else {
      plain.push_back(name);
    }
  }

  // A combination of modifier names alone is pressed and released for real, so it also passes
  // through the held set and the press-time record.
  if (plain.empty()) {
    if (auto r = post_key_transitions(out, keys, true); !r) return r;
    out.clock.sleep_ms(kTapHoldMs);
    return post_key_transitions(out, keys, false);
  }

  // The spacing wait is only needed when modifiers were already held; modifiers named in the
  // combination are flags, not key-downs.
  if (held != 0) wait_for_modifier_spacing(out);

  auto codes = translate_all(plain);
  if (!codes) return std::unexpected(codes.error());

  std::vector<SyntheticEvent> downs;
  std::vector<SyntheticEvent> ups;
  // Every event is created before any is posted, so a failed creation posts nothing.
  for (const std::uint16_t code : *codes) {
    auto down = out.events.create_keyboard_event(code, true);
    auto up = out.events.create_keyboard_event(code, false);
    if (!down || !up) return fail(key_msg::kComboFailed);  // nothing posted yet
    down->set_flags(key_class_flags(code) | flags);
    up->set_flags(key_class_flags(code) | flags);
    downs.push_back(std::move(*down));
    ups.push_back(std::move(*up));
  }

  for (const SyntheticEvent& e : downs) out.events.post(e);
  // Example: {"cmd","c"} with nothing held gives one down and one up with no pause;
  // {"shift","a","b"} pauses kTapHoldMs between the downs and the ups.
  if (held != 0 || plain.size() > 1) out.clock.sleep_ms(kTapHoldMs);
  // Key-ups go out in reverse order of the downs.
  for (auto it = ups.rbegin(); it != ups.rend(); ++it) out.events.post(*it);
  return {};
}

BackendStatus post_key_transitions(const KeyOutput& out, std::span<const std::string> keys, bool down) {
  std::vector<std::string_view> ordered(keys.begin(), keys.end());
  // Releases undo presses in reverse order.
  if (!down) std::reverse(ordered.begin(), ordered.end());
  std::vector<std::uint16_t> codes;
  for (const std::string_view name : ordered) {
    auto code = translate_key_name(name);
    if (!code) return std::unexpected(code.error());
    codes.push_back(*code);
  }

  for (std::size_t i = 0; i < ordered.size(); ++i) {
    const std::optional<unsigned> bit = modifier_bit(ordered[i]);
    std::uint32_t new_held = out.state.held();
    // The new held set is worked out before posting so a modifier's own down already carries its
    // flag and its up no longer does.
    if (bit) new_held = down ? (new_held | (1u << *bit)) : (new_held & ~(1u << *bit));

    auto event = out.events.create_keyboard_event(codes[i], down);
    if (!event) return fail(key_msg::kKeyEventFailed);  // earlier transitions stay posted
    event->set_flags(key_class_flags(codes[i]) | held_modifier_flags(new_held));
    out.events.post(*event);

    if (!bit) continue;
    // The held set is updated only after the event is posted.
    if (down) {
      out.state.hold(*bit);
      auto lock = lock_key_output(out.state);
      lock.last_modifier_press() = out.clock.now_ms();
    } else {
      out.state.release(*bit);
    }
  }
  return {};
}

// Keys are translated and posted one at a time, so a failure leaves earlier keys' events posted.
BackendStatus repeat_keys(const KeyOutput& out, std::span<const std::string> keys) {
  for (const std::string& name : keys) {
    auto code = translate_key_name(name);
    if (!code) return std::unexpected(code.error());
    auto event = out.events.create_keyboard_event(*code, true);
    if (!event) return fail(key_msg::kKeyEventFailed);
    event->set_flags(held_modifier_flags(out.state.held()) | key_class_flags(*code));
    event->set_integer_field(kFieldKeyboardAutorepeat, 1);
    out.events.post(*event);
  }
  return {};
}

}  // namespace zx
