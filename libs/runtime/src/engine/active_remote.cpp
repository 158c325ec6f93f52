/*
 * Answers questions about the remote that the library marks active: whether the receiver serves
 * it, whether it reaches the computer over Bluetooth, what its Bluetooth address is, whether
 * learning targets the remote with the kAtvRemote ids, and whether app layers apply. Most lookups
 * start from engine_active_remote and answer false or none when no remote is active.
 * learn_target_is_atv_remote can decide from an explicit learn target without any active remote.
 */
#include "engine/active_remote.hpp"

#include <algorithm>

#include "engine/engine_state.hpp"
#include "model/key_ids.hpp"
#include "store/library_gate.hpp"
#include "util/utf8.hpp"

namespace zx {
namespace {

// True when any connection of the remote matches both ids. Only the learning fallback uses it.
bool has_connection(const Remote& remote, std::uint16_t vendor, std::uint16_t product) {
  return std::ranges::any_of(remote.connections, [&](const Connection& connection) {
    return connection.vendor == vendor && connection.product == product;
  });
}

// A shape check only: 17 characters with exactly five colons, as in "aa:bb:cc:dd:ee:ff". The
// characters between the colons are not checked.
bool looks_like_address(std::string_view unit) {
  return unit.size() == 17 && std::ranges::count(unit, ':') == 5;
}

}  // namespace

const Remote* engine_active_remote(const EngineState& engine) {
  return active_remote(engine.library);
}

std::optional<ActiveRemoteProfile> active_remote_and_profile(const EngineState& engine) {
  const Remote* remote = engine_active_remote(engine);
  if (remote == nullptr) return std::nullopt;
  const Profile* profile = active_profile(*remote);
  if (profile == nullptr) return std::nullopt;
  return ActiveRemoteProfile{remote, profile};
}

bool active_remote_has_receiver(const EngineState& engine) {
  const Remote* remote = engine_active_remote(engine);
  if (remote == nullptr) return false;
  // The receiver's voice protocol alone is enough, even when no USB connection is listed.
  if (remote->voice_protocol == VoiceProtocol::Usb04160602) return true;
  return std::ranges::any_of(remote->connections, [](const Connection& connection) {
    return connection.transport == ConnectionTransport::Usb && connection.vendor == kReceiverVendor &&
           connection.product == kReceiverProduct;
  });
}

bool active_remote_uses_ble(const EngineState& engine) {
  const Remote* remote = engine_active_remote(engine);
  if (remote == nullptr) return false;
  // Any set voice protocol other than the receiver's counts as Bluetooth. An unset protocol falls
  // through to the connection check.
  if (remote->voice_protocol && *remote->voice_protocol != VoiceProtocol::Usb04160602) return true;
  return std::ranges::any_of(remote->connections, [](const Connection& connection) {
    return connection.transport == ConnectionTransport::Bluetooth;
  });
}

std::optional<std::string> active_remote_ble_address(const EngineState& engine) {
  const Remote* remote = engine_active_remote(engine);
  if (remote == nullptr) return std::nullopt;
  // Connections and their units are scanned in stored order. The first trimmed unit shaped like an
  // address wins, and later ones are ignored.
  for (const Connection& connection : remote->connections) {
    if (connection.transport != ConnectionTransport::Bluetooth) continue;
    for (const std::string& unit : connection.units) {
      const std::string_view trimmed = trim_white_space(unit);
      if (!looks_like_address(trimmed)) continue;
      std::string upper(trimmed);
      // Only ASCII letters are raised, so "aa:bb:..." becomes "AA:BB:...". Every other byte is
      // copied unchanged.
      for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      }
      return upper;
    }
  }
  return std::nullopt;
}

bool learn_target_is_atv_remote(const EngineState& engine) {
  if (!engine.learning) return false;
  // An explicit learn target with both ids decides on its own. Otherwise the active remote's
  // connections are consulted, and an active remote without an active profile gives false.
  if (engine.learn_target && engine.learn_target->vendor && engine.learn_target->product) {
    return *engine.learn_target->vendor == kAtvRemoteVendor &&
           *engine.learn_target->product == kAtvRemoteProduct;
  }
  const auto active = active_remote_and_profile(engine);
  return active && has_connection(*active->remote, kAtvRemoteVendor, kAtvRemoteProduct);
}

bool profile_uses_app_layers(const EngineState& engine) {
  const auto active = active_remote_and_profile(engine);
  // Both the remote-wide switch and at least one enabled layer in the active profile are needed.
  // Disabled layers never count.
  if (!active || !active->remote->voice.app_layers_enabled) return false;
  return std::ranges::any_of(active->profile->app_layers,
                             [](const AppLayer& layer) { return layer.enabled; });
}

}  // namespace zx
