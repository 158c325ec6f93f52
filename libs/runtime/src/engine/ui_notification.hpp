#pragma once

// What every engine step hands the desktop shell to emit as the event "zentravox://event": one compact
// JSON object per notification, tagged by "type", keys in a fixed order.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/hud_snapshot.hpp"
#include "model/library.hpp"
#include "model/status.hpp"

namespace zx {

struct ToastNote {
  std::string message;
  bool is_error = false;
  bool operator==(const ToastNote&) const = default;
};
struct HudChanged {
  HudSnapshot snapshot;
  bool operator==(const HudChanged&) const = default;
};
struct StatusChanged {
  SourceStatus status;
  bool operator==(const StatusChanged&) const = default;
};
struct LearnedKey {
  std::string trigger;
  bool down = false;
  std::optional<RawKeyPacket> raw_packet;  // the key is left out without one
  bool operator==(const LearnedKey&) const = default;
};
struct KeyPressed {
  std::string button_id;
  std::string button_name;
  bool down = false;
  bool configured = false;
  std::optional<std::string> layer_name;  // null without a layer
  bool operator==(const KeyPressed&) const = default;
};
struct LibraryChanged {
  bool operator==(const LibraryChanged&) const = default;
};
struct KeysDropped {
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
  bool operator==(const KeysDropped&) const = default;
};
struct VoiceActive {
  bool active = false;
  bool operator==(const VoiceActive&) const = default;
};
struct VoiceLevelNote {
  std::uint8_t level = 0;
  bool operator==(const VoiceLevelNote&) const = default;
};
struct BatteryNote {
  std::string remote_id;
  std::optional<std::uint8_t> percent;  // null when the battery entry went away
  bool operator==(const BatteryNote&) const = default;
};

// Not for the windows: one of the engine's own writes was refused because the configuration files hold
// bytes it had not seen (a hand edit, a sync tool). The program takes the files over once the engine lock
// is released, so that the next try lands on them whether or not a window is there to reload; the shell
// does that in place of emitting it.
struct TakeOverFiles {
  bool operator==(const TakeOverFiles&) const = default;
};

// Tagged by "type": toast, hud_changed, status_changed, learned_key, key_pressed, library_changed,
// keys_dropped, voice_active, voice_level, battery, take_over_files.
using UiNotification =
    std::variant<ToastNote, HudChanged, StatusChanged, LearnedKey, KeyPressed, LibraryChanged, KeysDropped,
                 VoiceActive, VoiceLevelNote, BatteryNote, TakeOverFiles>;
using UiNotifications = std::vector<UiNotification>;

std::string_view ui_notification_type(const UiNotification& notification);

void write_ui_notification(const UiNotification& notification, JsonWriter& out);
// The event payload: compact, e.g. {"type":"voice_active","active":false}.
std::string ui_notification_to_json(const UiNotification& notification);

// The hud_changed notification of the engine's current overlay.
UiNotification build_hud_snapshot(const EngineState& engine);

}  // namespace zx
