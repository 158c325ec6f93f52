#pragma once

// What each phone holds down across messages (keys, mouse buttons), the click counter, and the keyboard
// and pointer handling built on them. Runs on the input thread alone.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zx {

struct InputWorkerState;

inline constexpr std::uint64_t kModifierSettleMs = 65;
inline constexpr std::uint64_t kHeldKeyReleaseMs = 15'000;
inline constexpr std::uint64_t kMultiClickMs = 500;
inline constexpr double kMultiClickDistance = 5.0;

struct ClickTracker {
  std::optional<std::pair<double, double>> position;
  std::uint64_t at_ms = 0;
  std::int64_t count = 1;
  std::uint8_t button = 0;
};

struct HeldInput {
  // Connection id -> button codes held (each once).
  std::map<std::uint64_t, std::vector<std::uint8_t>> held_buttons;
  // Connection id -> canonical key names held, in press order (each once).
  std::map<std::uint64_t, std::vector<std::string>> held_keys;
  std::optional<std::uint64_t> last_key_activity;
  std::optional<std::uint64_t> last_modifier_down;
  std::optional<ClickTracker> click_tracker;
};

HeldInput& held_input(InputWorkerState& worker);

// "right" 1, "middle" 2 (trimmed, any case), anything else 0 (left).
std::uint8_t button_code(std::string_view name);

// Modifiers at least one phone holds, in the order ctrl, shift, alt, cmd.
std::vector<std::string> held_modifiers(const HeldInput& held);

// Right after a modifier went down, waits out the rest of the 65 ms the system needs to see it.
void settle_after_modifier(InputWorkerState& worker);

std::expected<void, std::string> handle_keyboard(InputWorkerState& worker, std::uint64_t conn,
                                                 std::string_view key, std::string_view action);

void release_connection_keys(InputWorkerState& worker, std::uint64_t conn);
void release_connection_input(InputWorkerState& worker, std::uint64_t conn);

std::expected<void, std::string> move_pointer_by(InputWorkerState& worker, std::int32_t dx, std::int32_t dy);
std::int64_t count_click(InputWorkerState& worker, std::uint8_t button);
std::expected<void, std::string> click_button(InputWorkerState& worker, std::uint8_t code, std::int64_t n);
std::expected<void, std::string> pointer_button_down(InputWorkerState& worker, std::uint64_t conn,
                                                     std::uint8_t code);
std::expected<void, std::string> pointer_button_up(InputWorkerState& worker, std::uint64_t conn,
                                                   std::uint8_t code);

}  // namespace zx
