/*
 * Turns the page's learn-mode arguments into a normalised learn target, records the switch, and
 * applies it to the engine and the sources. `learn_mode_request` reads the raw JSON,
 * `learn_filter` trims, cases and drops empty fields, and `learn_mode_log_line` formats the log
 * entry. `apply_learn_mode` first decides which sources listen, then, under the engine lock,
 * updates the sources and the engine's learn state, releases held inputs and resyncs key blocking.
 * It reads and clears the pending voice-stop flag while locked; after the lock is released it
 * stops voice capture and publishes notifications.
 */
#include "commands/learn_mode.hpp"

#include <cstdio>
#include <utility>

#include "engine/active_remote.hpp"
#include "engine/library_change.hpp"
#include "engine/release.hpp"
#include "json/json_fields.hpp"
#include "model/library.hpp"
#include "shell/ui_events.hpp"
#include "sources/source_wiring.hpp"
#include "ui_events/learn_log.hpp"
#include "util/utf8.hpp"

namespace zx {
namespace {

// A value that is present but not a string counts as missing, the same as an absent key.
std::optional<std::string> text_argument(const nlohmann::json& args, std::string_view key) {
  const auto* value = jsonf::find(args, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// Null, and any value that `read_unsigned` does not accept as a `uint16_t`, both count as missing.
std::optional<std::uint16_t> id_argument(const nlohmann::json& args, std::string_view key) {
  const auto* value = jsonf::find(args, key);
  if (value == nullptr || value->is_null()) return std::nullopt;
  const auto id = jsonf::read_unsigned<std::uint16_t>(*value);
  return id ? std::optional<std::uint16_t>(*id) : std::nullopt;
}

// The trimmed text, or nothing when it is missing or empty after trimming.
std::optional<std::string> trimmed(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view inner = trim_white_space(*text);
  if (inner.empty()) return std::nullopt;
  return std::string(inner);
}

// A zero id becomes nothing, so a vendor or product of 0 places no constraint on the filter.
std::optional<std::uint16_t> non_zero(std::optional<std::uint16_t> id) {
  return id && *id != 0 ? id : std::nullopt;
}

// Formats the value like an option for the log, for example `Some(1046)` or `None`.
std::string summary(const std::optional<std::uint16_t>& id) {
  return id ? "Some(" + std::to_string(*id) + ")" : "None";
}

// Quoted with backslash escapes; control characters are escaped too, so one entry stays one line.
std::string summary(const std::optional<std::string>& text) {
  if (!text) return "None";
  std::string out = "Some(\"";
  for (const char c : *text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      char escaped[12];
      std::snprintf(escaped, sizeof escaped, "\\u{%x}", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\")";
}

// The USB receiver's client keeps listening when the target may be the receiver.
bool learns_usb_receiver(bool enabled, const std::optional<LearnTarget>& filter) {
  // With no filter, every source may be the target, so the receiver listens. With a filter, it
  // must name no BLE address, and its transport, vendor and product must each be unset or match
  // the receiver.
  if (!enabled) return false;
  if (!filter) return true;
  return !filter->ble_address && (!filter->transport || *filter->transport == "usb") &&
         (!filter->vendor || *filter->vendor == kReceiverVendor) &&
         (!filter->product || *filter->product == kReceiverProduct);
}

// The Bluetooth LE voice client looks for a Bluetooth target named without an address.
bool learns_ble_voice(bool enabled, const std::optional<LearnTarget>& filter) {
  // `learn_filter` has already lower-cased the transport, so an argument of "BLE" matches here
  // too.
  return enabled && filter && filter->transport == "ble" && !filter->ble_address;
}

}  // namespace

LearnModeRequest learn_mode_request(const nlohmann::json& args) {
  LearnModeRequest request;
  const auto* enabled = jsonf::find(args, "enabled");
  // A missing or non-boolean "enabled" turns learning off.
  request.enabled = enabled != nullptr && enabled->is_boolean() && enabled->get<bool>();
  request.target_vendor = id_argument(args, "targetVendor");
  request.target_product = id_argument(args, "targetProduct");
  request.target_ble_address = text_argument(args, "targetBleAddress");
  request.target_transport = text_argument(args, "targetTransport");
  request.target_source_id = text_argument(args, "targetSourceId");
  return request;
}

std::optional<LearnTarget> learn_filter(const LearnModeRequest& request) {
  if (!request.enabled) return std::nullopt;
  LearnTarget filter;
  if (auto address = trimmed(request.target_ble_address)) filter.ble_address = ascii_upper(*address);
  if (auto transport = trimmed(request.target_transport)) filter.transport = ascii_lower(*transport);
  filter.source_id = trimmed(request.target_source_id);
  filter.vendor = non_zero(request.target_vendor);
  filter.product = non_zero(request.target_product);
  // If every field is empty after normalisation, the result is no target. For example, enabled
  // with only `targetVendor` 0 gives nothing.
  if (filter == LearnTarget{}) return std::nullopt;
  return filter;
}

std::string learn_mode_log_line(bool enabled, const std::optional<LearnTarget>& filter) {
  std::string line = std::string("learn ") + (enabled ? "on" : "off") + " target=";
  if (!filter) return line + "None";
  return line + "Some((" + summary(filter->vendor) + ", " + summary(filter->product) + ", " +
         summary(filter->transport) + ", " + summary(filter->ble_address) + "))";
}

void apply_learn_mode(Shell& shell, LiveRuntime& runtime, const LearnModeRequest& request) {
  const bool enabled = request.enabled;
  const std::optional<LearnTarget> filter = learn_filter(request);
  append_learn_log(learn_mode_log_line(enabled, filter));

  SourceLearnMode sources;
  sources.enabled = enabled;
  sources.usb_receiver = learns_usb_receiver(enabled, filter);
  sources.system_bluetooth = learns_ble_voice(enabled, filter);
  // These ids come from the request unnormalised, so a zero id passes through here even though
  // `learn_filter` dropped it.
  sources.target_vendor = request.target_vendor;
  sources.target_product = request.target_product;
  // Dereferencing `filter` here is sound, because `system_bluetooth` is only true when a filter
  // exists.
  if (sources.system_bluetooth && filter->vendor && filter->product) {
    sources.voice_remote = UsbIdPair{*filter->vendor, *filter->product};
  }

  UiNotifications notifications;
  bool running = false;
  bool pending = false;
  std::uint64_t revision = 0;
  {
    auto engine = runtime.engine->lock();
    // The sources pick up the flags, the voice-remote override and the HID reader's filter at once.
    apply_learn_mode_to_sources(sources, engine->library, *runtime.sources);
    running = engine->voice.active();
    // The Android TV check runs before and after the target changes, and key blocking is resynced
    // only when the answer flips.
    const bool before = learn_target_is_atv_remote(*engine);
    engine->learning = enabled;
    engine->learn_target = filter;
    const bool after = learn_target_is_atv_remote(*engine);
    // Held inputs are released only when learning turns on, so that nothing stays pressed while
    // buttons are being taught.
    if (enabled) release_all_inputs(*engine, *runtime.backend, notifications);
    // The Android TV remote's keys are kept from the system only while it is the one being learned.
    if (before != after) sync_key_blocking(*engine, *runtime.backend);
    // Reading and clearing the stop flag in one step means a pending stop is acted on once, by
    // this call.
    pending = std::exchange(engine->voice_stopped, false);
    revision = engine->voice_stop_revision;
  }
  // The stop runs outside the lock, both for a pending stop and for a capture that was active when
  // learning turned on.
  if (pending || (enabled && running)) {
    runtime.voice_capture_revision->stop_source_voice_capture(UiNotifications{}, true, revision);
  }
  if (!notifications.empty()) publish_ui_events(shell, notifications);
}

}  // namespace zx
