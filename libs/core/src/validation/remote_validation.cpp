/*
 * Checks a whole remote before it is saved: its id and name, each connection, the voice
 * configuration, then every profile with its buttons and app layers, returning the first failing
 * rule's message. Uniqueness is enforced by sets of string views that live for one call and point
 * into the checked objects, such as the button ids and trigger keys of one profile. Button
 * gestures and layer overrides reuse validate_action and validate_mouse_move_spec, then add rules
 * about which kinds may sit on the single, double or long press. The platform name is passed down
 * to every shortcut-key check.
 */
#include "validation/remote_validation.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

#include "model/key_ids.hpp"
#include "util/utf8.hpp"
#include "validation/validation_messages.hpp"

namespace zx {
namespace {

namespace vmsg = validation_msg;
using namespace std::string_view_literals;

ValidationResult fail(std::string_view message) {
  return std::unexpected(std::string(message));
}

// Roles a button may carry; validate_button also accepts an empty role.
constexpr std::array kButtonRoles = {"up"sv, "down"sv, "left"sv, "right"sv, "ok"sv,   "back"sv, "0"sv,
                                     "1"sv,  "2"sv,    "3"sv,    "4"sv,     "5"sv,    "6"sv,    "7"sv,
                                     "8"sv,  "9"sv,    "star"sv, "hash"sv,  "voice"sv};

// Not empty after trimming, at most 100 characters counted on the untrimmed text.
bool display_name_ok(std::string_view name) {
  // For example, "  Living room  " passes, and its spaces count toward the 100.
  return !trim_white_space(name).empty() && utf8_length(name) <= 100;
}

// A unit id here is 64 lower-case hex digits; Bluetooth connections may use a Bluetooth address
// instead.
bool is_lower_hex_unit(std::string_view unit) {
  return unit.size() == 64 && std::all_of(unit.begin(), unit.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Allows up to 256 hex digits, that is 128 report bytes, in an even count so that each byte has
// two digits; an empty report passes.
bool hex_report_ok(std::string_view hex) {
  // Hex digits are ASCII, so once every byte is one the byte count is the character count.
  return hex.size() <= 256 && hex.size() % 2 == 0 && std::all_of(hex.begin(), hex.end(), is_hex_digit);
}

ValidationResult validate_connection(const Remote& remote, std::size_t index) {
  const Connection& c = remote.connections[index];
  const bool bluetooth = c.transport == ConnectionTransport::Bluetooth;
  // The unit count is limited before any unit is read.
  if (c.units.size() > kMaxUnits) return fail(vmsg::kUnits);
  for (std::size_t u = 0; u < c.units.size(); ++u) {
    const std::string& unit = c.units[u];
    if (!is_lower_hex_unit(unit) && !(bluetooth && is_bt_address(unit))) return fail(vmsg::kUnits);
    for (std::size_t earlier = 0; earlier < u; ++earlier) {
      // Units are compared case-insensitively, so two spellings of one Bluetooth address clash.
      if (ascii_iequals(c.units[earlier], unit)) return fail(vmsg::kUnits);
    }
  }
  // A vendor id source must be 1 or 2 and is allowed only on Bluetooth connections.
  if (c.vendor_id_source && ((*c.vendor_id_source != 1 && *c.vendor_id_source != 2) || !bluetooth)) {
    return fail(vmsg::kVendorIdSource);
  }
  // Only earlier connections are compared, so the later one of a duplicate pair is refused;
  // connections that differ only in vendor id source are distinct.
  for (std::size_t earlier = 0; earlier < index; ++earlier) {
    const Connection& e = remote.connections[earlier];
    if (e.transport == c.transport && e.vendor == c.vendor && e.product == c.product &&
        e.vendor_id_source == c.vendor_id_source) {
      return fail(vmsg::kDuplicateConnection);
    }
  }
  return {};
}

bool rect_ok(const std::array<double, 4>& rect) {
  // The rectangle is in fractions of the whole: left and top in [0, 1), width and height above
  // zero.
  const auto [left, top, width, height] = rect;
  if (!std::all_of(rect.begin(), rect.end(), [](double v) { return std::isfinite(v); })) return false;
  // Width and height may exceed the remaining space by up to 1e-9, so a rectangle reaching the
  // right or bottom edge still fits despite rounding.
  return left >= 0.0 && left < 1.0 && top >= 0.0 && top < 1.0 && width > 0.0 && height > 0.0 &&
         width <= (1.0 - left) + 0.000000001 && height <= (1.0 - top) + 0.000000001;
}

ValidationResult validate_button(const Button& b, std::set<std::string_view>& button_ids,
                                 std::set<std::string_view>& used_keys, std::string_view platform) {
  // Button ids must be non-empty and unique; validate_profile shares button_ids across all buttons
  // of one profile.
  if (b.id.empty() || !button_ids.insert(b.id).second) return fail(vmsg::kButtonId);
  if (!display_name_ok(b.name)) return fail(vmsg::kButtonName);
  if (b.trigger.size() > 200) return fail(vmsg::kTriggerId);
  // Main and extra triggers share used_keys, so no two buttons of a profile can claim the same
  // trigger, and one button cannot claim it twice.
  if (!b.trigger.empty() && !used_keys.insert(b.trigger).second) return fail(vmsg::kTriggerTaken);
  if (b.extra_triggers.size() > kMaxExtraTriggers) return fail(vmsg::kExtraTriggers);
  // Extra triggers need a main trigger.
  if (!b.extra_triggers.empty() && b.trigger.empty()) return fail(vmsg::kExtraWithoutTrigger);
  for (const std::string& extra : b.extra_triggers) {
    // Unlike the main trigger, each extra trigger must be non-empty.
    if (extra.empty() || extra.size() > 200) return fail(vmsg::kTriggerId);
    if (!used_keys.insert(extra).second) return fail(vmsg::kTriggerTaken);
  }
  if (!b.role.empty() && !is_button_role(b.role)) return fail(vmsg::kButtonRole);
  if (b.raw_packet) {
    if (auto r = validate_raw_key_packet(*b.raw_packet); !r) return r;
  }
  if (!rect_ok(b.rect)) return fail(vmsg::kRect);

  // The gestures are checked in order single, double, long, and the first failing one's message is
  // returned.
  const std::array<const Action*, 3> gestures = {&b.action, &b.double_action, &b.long_action};
  for (const Action* a : gestures) {
    if (auto r = validate_action(*a, platform); !r) return r;
  }
  // Mouse-move bindings are checked again with this button's id as the toggle, so the moving
  // controls may not reuse this button.
  for (const Action* a : gestures) {
    if (a->kind != ActionKind::MouseMove) continue;
    if (auto r = validate_mouse_move_spec(a->mouse_move_spec, std::string_view(b.id)); !r) return r;
  }
  auto kind_on = [](const Action& a, ActionKind k) { return a.kind == k; };
  // Repeat-single and hold-single belong only on the long press; voice and mouse belong only on
  // the single press.
  if (kind_on(b.action, ActionKind::RepeatSingle) || kind_on(b.double_action, ActionKind::RepeatSingle)) {
    return fail(vmsg::kRepeatSingleOnlyLong);
  }
  if (kind_on(b.action, ActionKind::HoldSingle) || kind_on(b.double_action, ActionKind::HoldSingle)) {
    return fail(vmsg::kHoldSingleOnlyLong);
  }
  if (kind_on(b.double_action, ActionKind::Voice) || kind_on(b.long_action, ActionKind::Voice)) {
    return fail(vmsg::kVoiceOnlySingle);
  }
  if (kind_on(b.double_action, ActionKind::Mouse) || kind_on(b.long_action, ActionKind::Mouse)) {
    return fail(vmsg::kMouseOnlySingle);
  }
  // A mouse action on the single press may not target a left double click and excludes any action
  // on the other two gestures.
  if (b.action.kind == ActionKind::Mouse) {
    if (b.action.mouse_button == MouseTarget::LeftDouble) return fail(vmsg::kMouseButtons);
    if (b.double_action.kind != ActionKind::None || b.long_action.kind != ActionKind::None) {
      return fail(vmsg::kMouseExclusive);
    }
  }
  return {};
}

ValidationResult validate_override(const Profile& p, const std::string& button_id,
                                   const GestureOverrides& gestures, std::string_view platform) {
  const auto button =
      std::find_if(p.buttons.begin(), p.buttons.end(), [&](const Button& b) { return b.id == button_id; });
  // An override must name a button of this same profile.
  if (button == p.buttons.end()) return fail(vmsg::kLayerUnknownButton);
  // The fixed keys are known by their id; a role of "tv-tv" or "tv-power" would fail the button's own
  // check first, so testing the role alone let overrides of fixed keys through.
  if (!is_rebindable_role(button->id) || !is_rebindable_role(button->role) || button->role == "voice") {
    return fail(vmsg::kLayerFixedButton);
  }
  // A layer entry with no gestures is refused rather than ignored.
  if (gestures.empty()) return fail(vmsg::kLayerEmptyOverride);
  for (const auto& [gesture, action] : gestures) {  // single, double, long
    if (auto r = validate_action(action, platform); !r) return r;
    if (action.kind == ActionKind::MouseMove) {
      if (auto r = validate_mouse_move_spec(action.mouse_move_spec, std::string_view(button_id)); !r)
        return r;
    }
    const bool is_long = gesture == OverrideGesture::Long;
    const bool is_single = gesture == OverrideGesture::Single;
    // The same placement rules as in validate_button, applied to each overridden gesture.
    if (action.kind == ActionKind::RepeatSingle && !is_long) return fail(vmsg::kRepeatSingleOnlyLong);
    if (action.kind == ActionKind::HoldSingle && !is_long) return fail(vmsg::kHoldSingleOnlyLong);
    if (action.kind == ActionKind::Voice && !is_single) return fail(vmsg::kVoiceOnlySingle);
    if (action.kind == ActionKind::Mouse && !is_single) return fail(vmsg::kMouseOnlySingle);
    if (action.kind == ActionKind::Mouse && is_single && action.mouse_button == MouseTarget::LeftDouble) {
      return fail(vmsg::kMouseButtons);
    }
  }
  // Mouse exclusivity is judged only among the overrides; gestures the layer leaves alone are not
  // considered.
  const auto single = gestures.find(OverrideGesture::Single);
  if (single != gestures.end() && single->second.kind == ActionKind::Mouse) {
    for (const OverrideGesture other : {OverrideGesture::Double, OverrideGesture::Long}) {
      const auto it = gestures.find(other);
      if (it != gestures.end() && it->second.kind != ActionKind::None) return fail(vmsg::kMouseExclusive);
    }
  }
  return {};
}

ValidationResult validate_layers(const Profile& p, std::string_view platform) {
  if (p.app_layers.size() > kMaxAppLayers) return fail(vmsg::kTooManyLayers);
  std::set<std::string_view> layer_ids;
  std::set<std::string> apps;
  for (const AppLayer& layer : p.app_layers) {
    if (layer.id.empty() || layer.id.size() > 100 || !layer_ids.insert(layer.id).second)
      return fail(vmsg::kLayerId);
    auto app = normalize_app_id(layer.app_id);
    // The normalisation message is passed on unchanged.
    if (!app) return std::unexpected(app.error());
    // Apps are compared after normalisation, so "EXE:Foo" and "exe:foo" count as the same app.
    if (!apps.insert(*app).second) return fail(vmsg::kDuplicateLayerApp);
    if (!display_name_ok(layer.name)) return fail(vmsg::kLayerName);
    for (const auto& [button_id, gestures] : layer.overrides) {  // byte order of the button ids
      if (auto r = validate_override(p, button_id, gestures, platform); !r) return r;
    }
  }
  return {};
}

}  // namespace

bool is_button_role(std::string_view role) {
  return std::find(kButtonRoles.begin(), kButtonRoles.end(), role) != kButtonRoles.end();
}

ValidationResult validate_raw_key_packet(const RawKeyPacket& packet) {
  // The source must be exactly "derived" or "captured".
  if (packet.source != "derived" && packet.source != "captured") return fail(vmsg::kPacketSource);
  // The transport is limited by byte length only; its content is not checked.
  if (packet.transport.size() > 32) return fail(vmsg::kPacketTransport);
  if (!hex_report_ok(packet.press_hex) || !hex_report_ok(packet.release_hex)) return fail(vmsg::kPacketHex);
  return {};
}

ValidationResult validate_voice_config(const VoiceConfig& voice, std::string_view platform) {
  // Negative zero passes as zero; NaN fails every comparison.
  if (!std::isfinite(voice.gain_db) || !(voice.gain_db >= 0.0f) || voice.gain_db > 24.0f)
    return fail(vmsg::kGain);
  // Trigger keys follow the shortcut-key rules: 1 to 128 known keys, and on macOS none of the
  // refused keys.
  return validate_shortcut_keys(voice.trigger_keys, platform);
}

ValidationResult validate_profile(const Profile& p, std::string_view platform) {
  // Any version other than kProfileVersion is refused outright; nothing is converted here.
  if (p.version != kProfileVersion) return fail(vmsg::kProfileVersion);
  if (!display_name_ok(p.name)) return fail(vmsg::kProfileName);
  if (p.buttons.size() > kMaxButtons) return fail(vmsg::kTooManyButtons);
  // Fresh sets for each profile, so button ids and trigger keys need only be unique within one
  // profile.
  std::set<std::string_view> button_ids;
  std::set<std::string_view> used_keys;
  for (const Button& b : p.buttons) {
    if (auto r = validate_button(b, button_ids, used_keys, platform); !r) return r;
  }
  // Layers come after the buttons, so an override always finds a button that has passed its own
  // checks.
  if (auto r = validate_layers(p, platform); !r) return r;
  // The image size limit is checked last.
  if (p.image.size() > kMaxImageBytes) return fail(vmsg::kImageTooLarge);
  return {};
}

ValidationResult validate_remote(const Remote& r, std::string_view platform) {
  // Ids are 1 to 64 ASCII letters, digits, underscores or hyphens.
  const bool id_ok = !r.id.empty() && r.id.size() <= 64 && std::all_of(r.id.begin(), r.id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
  if (!id_ok) return fail(vmsg::kRemoteId);
  if (!display_name_ok(r.name)) return fail(vmsg::kRemoteName);
  if (r.connections.empty() || r.connections.size() > kMaxConnections) return fail(vmsg::kConnectionCount);
  for (std::size_t i = 0; i < r.connections.size(); ++i) {
    if (auto v = validate_connection(r, i); !v) return v;
  }
  if (auto v = validate_voice_config(r.voice, platform); !v) return v;
  // A remote microphone source requires the remote to have a voice protocol.
  if (!r.voice_protocol && r.voice.mic_source == MicSource::Remote) return fail(vmsg::kNoRemoteMic);
  if (r.profiles.empty() || r.profiles.size() > kMaxProfiles) return fail(vmsg::kProfileCount);
  std::set<std::string_view> profile_ids;
  for (const Profile& p : r.profiles) {
    if (auto v = validate_profile(p, platform); !v) return v;
    // Uniqueness is checked after the profile itself passes, so a duplicate that also breaks
    // another rule reports that rule first.
    if (!profile_ids.insert(p.id).second) return fail(vmsg::kDuplicateProfileId);
    for (const Button& b : p.buttons) {
      // Key ids are checked only on rebindable buttons; fixed buttons are skipped.
      if (!is_rebindable_role(b.role)) continue;
      for (const std::string& key : button_trigger_ids(b)) {
        if (!is_valid_key_id(key)) return fail(vmsg::kBadKeyId);
      }
    }
  }
  // An empty active profile id is accepted; otherwise it must name a profile of this remote.
  if (!r.active_profile_id.empty() && profile_ids.find(r.active_profile_id) == profile_ids.end()) {
    return fail(vmsg::kActiveProfile);
  }
  return {};
}

}  // namespace zx
