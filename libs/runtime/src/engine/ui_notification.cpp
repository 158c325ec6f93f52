/*
 * Serialises each notification as one JSON object: "type" first, then the fields of the held
 * alternative in a fixed order. The type name is looked up by variant index. LibraryChanged and
 * TakeOverFiles carry only their type.
 */
#include "engine/ui_notification.hpp"

#include "engine/engine_state.hpp"

namespace zx {
namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

}  // namespace

std::string_view ui_notification_type(const UiNotification& notification) {
  // The names follow the order of the UiNotification alternatives. A new alternative needs its
  // name at the same position, or the lookup reads past the array or tags wrongly.
  static constexpr std::string_view kTypes[] = {
      "toast",        "hud_changed",  "status_changed", "learned_key", "key_pressed",    "library_changed",
      "keys_dropped", "voice_active", "voice_level",    "battery",     "take_over_files"};
  return kTypes[notification.index()];
}

void write_ui_notification(const UiNotification& notification, JsonWriter& out) {
  out.begin_object();
  out.entry_string("type", ui_notification_type(notification));
  std::visit(Overloaded{
                 [&](const ToastNote& toast) {
                   out.entry_string("message", toast.message);
                   out.entry_bool("is_error", toast.is_error);
                 },
                 [&](const HudChanged& hud) { write_hud_snapshot_fields(hud.snapshot, out); },
                 [&](const StatusChanged& status) { write_source_status_fields(status.status, out); },
                 [&](const LearnedKey& learned) {
                   out.entry_string("trigger", learned.trigger);
                   out.entry_bool("down", learned.down);
                   // "raw_packet" is left out entirely when absent.
                   if (learned.raw_packet) write_raw_packet_entry(out, *learned.raw_packet);
                 },
                 [&](const KeyPressed& key) {
                   out.entry_string("button_id", key.button_id);
                   out.entry_string("button_name", key.button_name);
                   out.entry_bool("down", key.down);
                   out.entry_bool("configured", key.configured);
                   // "layer_name" is always written and is null without a layer, unlike the
                   // omitted raw packet.
                   out.key("layer_name");
                   if (key.layer_name) {
                     out.value_string(*key.layer_name);
                   } else {
                     out.value_null();
                   }
                 },
                 [](const LibraryChanged&) {},
                 [&](const KeysDropped& dropped) {
                   out.entry_uint("vendor", dropped.vendor);
                   out.entry_uint("product", dropped.product);
                 },
                 [&](const VoiceActive& voice) { out.entry_bool("active", voice.active); },
                 [&](const VoiceLevelNote& level) { out.entry_uint("level", level.level); },
                 [&](const BatteryNote& battery) {
                   out.entry_string("remote_id", battery.remote_id);
                   // "percent" is always present; null means the battery entry was removed.
                   out.key("percent");
                   if (battery.percent) {
                     out.value_uint(*battery.percent);
                   } else {
                     out.value_null();
                   }
                 },
                 [](const TakeOverFiles&) {},
             },
             notification);
  out.end_object();
}

std::string ui_notification_to_json(const UiNotification& notification) {
  // Compact output, e.g. {"type":"voice_level","level":42}.
  JsonWriter out(JsonStyle::Compact);
  write_ui_notification(notification, out);
  return out.take();
}

UiNotification build_hud_snapshot(const EngineState& engine) {
  return HudChanged{current_hud_snapshot(engine)};
}

}  // namespace zx
