/*
 * Reads voice settings from older documents into a VoiceConfig. It starts from the defaults and
 * overwrites only keys that are present with the expected JSON type. Output-device values may be
 * Base64 of a device id; decode_output_device_setting decodes them only when the result looks like
 * a device id and otherwise keeps the trimmed text. Trigger keys are split at '+' by
 * NonblankItems, which keeps the unread rest of the text between next() calls.
 */
#include "validation/legacy_voice_settings.hpp"

#include <array>
#include <cstdint>
#include <vector>

#include "util/base64.hpp"
#include "util/utf8.hpp"

namespace zx {
namespace {

// Decodes the scalar value at `i` of well-formed UTF-8 and moves past it.
char32_t decode_at(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  // The lead byte sets the number of continuation bytes: none below 0x80, one below 0xE0, two
  // below 0xF0, three otherwise. For "é" (C3 A9) the result is (0x03 << 6) | 0x29 = 0xE9.
  int extra = b0 < 0x80 ? 0 : b0 < 0xE0 ? 1 : b0 < 0xF0 ? 2 : 3;
  char32_t cp = extra == 0 ? b0 : extra == 1 ? (b0 & 0x1F) : extra == 2 ? (b0 & 0x0F) : (b0 & 0x07);
  ++i;
  // The i < s.size() bound stops at the end of the text; the only caller here passes text that
  // is_valid_utf8 accepted.
  for (; extra > 0 && i < s.size(); --extra, ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
  return cp;
}

bool looks_like_device_id(std::string_view decoded, std::string_view trimmed_value) {
  // Counts as a device id on any of these signs: a leading brace, a "}.{" joint, a colon, dot,
  // underscore, hyphen or space, or Base64 padding on the stored value.
  return decoded.starts_with('{') || decoded.find("}.{") != std::string_view::npos ||
         decoded.find_first_of(":._- ") != std::string_view::npos || trimmed_value.ends_with('=');
}

}  // namespace

bool has_control_chars(std::string_view text) {
  // Decoding happens only after is_valid_utf8 passes, because decode_at assumes well-formed input.
  if (!is_valid_utf8(text)) {
    // Ill-formed text: judge the ASCII bytes only.
    for (const char c : text) {
      const auto b = static_cast<unsigned char>(c);
      if (b < 0x20 || b == 0x7F) return true;
    }
    return false;
  }
  std::size_t i = 0;
  while (i < text.size()) {
    const char32_t c = decode_at(text, i);
    // Matches C0 controls, DEL and the C1 range U+0080 to U+009F; in ill-formed text only the
    // first two can be found.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  }
  return false;
}

std::optional<std::string_view> NonblankItems::next() {
  while (rest_) {
    const std::string_view text = *rest_;
    // Each call splits at the next separator only; "ctrl++ alt" yields "ctrl", then "alt",
    // skipping the blank middle piece.
    const std::size_t cut = text.find(separator_);
    std::string_view piece;
    if (cut == std::string_view::npos) {
      piece = text;
      // Clearing rest_ after the last piece makes every later call return nothing.
      rest_.reset();
    } else {
      piece = text.substr(0, cut);
      rest_ = text.substr(cut + 1);
    }
    piece = trim_white_space(piece);
    if (!piece.empty()) return piece;
  }
  return std::nullopt;
}

std::string decode_output_device_setting(std::string_view value) {
  const std::string_view trimmed = trim_white_space(value);
  if (trimmed.empty()) return {};
  // Base64 is tried only on values at least 8 characters long, a multiple of 4 in length, and free
  // of spaces, braces and parentheses; anything else is kept as text.
  if (trimmed.size() >= 8 && trimmed.size() % 4 == 0 &&
      trimmed.find_first_of(" {(") == std::string_view::npos) {
    if (auto bytes = decode_base64_strict(trimmed)) {
      std::string_view decoded = *bytes;
      while (!decoded.empty() && decoded.back() == '\0') decoded.remove_suffix(1);
      if (is_valid_utf8(decoded)) {
        const std::string_view text = trim_white_space(decoded);
        if (!text.empty() && !has_control_chars(text) && looks_like_device_id(text, trimmed)) {
          return std::string(text);
        }
      }
    }
  }
  // If any step fails, the trimmed value is returned.
  return std::string(trimmed);
}

VoiceConfig read_legacy_voice_settings(const nlohmann::json& settings) {
  VoiceConfig voice = default_voice_config();
  if (!settings.is_object()) return voice;
  // Returns a pointer into settings, or null when the key is absent or not a string, so values
  // that are not strings are ignored.
  auto text = [&](const char* key) -> const std::string* {
    const auto it = settings.find(key);
    return it != settings.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
  };
  if (const std::string* v = text("voice_source")) {
    // An unrecognised text gives Disabled, whatever the default was.
    voice.mic_source = *v == "trigger"  ? MicSource::Computer
                       : *v == "remote" ? MicSource::Remote
                                        : MicSource::Disabled;
  }
  if (const std::string* v = text("voice_keys")) {
    std::vector<std::string> keys;
    NonblankItems items(*v, '+');
    while (auto piece = first_nonblank_item(items)) keys.emplace_back(*piece);
    // A text of only separators and blanks keeps the default trigger keys.
    if (!keys.empty()) voice.trigger_keys = std::move(keys);
  }
  if (const std::string* v = text("voice_mode")) {
    // An unrecognised mode text gives Hold.
    voice.trigger_mode = *v == "toggle"   ? TriggerMode::Toggle
                         : *v == "manual" ? TriggerMode::Manual
                                          : TriggerMode::Hold;
  }
  if (const std::string* v = text("record_mode")) {
    voice.record_mode = *v == "toggle" ? RecordMode::Toggle : RecordMode::Hold;
  }
  if (const std::string* v = text("input_routing")) {
    voice.input_routing = *v == "fixed" ? InputRouting::Fixed : InputRouting::Auto;
  }
  if (const std::string* v = text("output")) voice.output_device = decode_output_device_setting(*v);
  if (const auto it = settings.find("gain"); it != settings.end() && it->is_number()) {
    // Any JSON number is read as a double and narrowed to float; its range is left to
    // validate_voice_config.
    voice.gain_db = static_cast<float>(it->get<double>());
  }
  if (const auto it = settings.find("voice_auto_focus"); it != settings.end() && it->is_boolean()) {
    voice.auto_focus = it->get<bool>();
  }
  if (const auto it = settings.find("app_layers_enabled"); it != settings.end() && it->is_boolean()) {
    voice.app_layers_enabled = it->get<bool>();
  }
  return voice;
}

}  // namespace zx
