#pragma once

// Voice settings of older documents: other key names and value texts, and the output device stored as
// Base64. The loader converts them into a current VoiceConfig; the voice path decodes a stored output
// device with decode_output_device_setting so that an old value still finds its device.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "model/library.hpp"

namespace zx {

// The default VoiceConfig with the older keys of `settings` applied; keys of another JSON type are
// ignored. A value that is not an object gives the default. Never fails.
VoiceConfig read_legacy_voice_settings(const nlohmann::json& settings);

// The device text of a stored output-device value: the trimmed value, or its Base64 decoding when that
// looks like a device identifier. Never fails.
std::string decode_output_device_setting(std::string_view value);

// Walks the pieces of a text split at one separator, giving the next piece that is not empty after
// trimming, trimmed.
class NonblankItems {
 public:
  NonblankItems(std::string_view text, char separator) : rest_(text), separator_(separator) {}
  std::optional<std::string_view> next();

 private:
  std::optional<std::string_view> rest_;
  char separator_;
};

inline std::optional<std::string_view> first_nonblank_item(NonblankItems& items) {
  return items.next();
}

// True when the text holds a character below U+0020 or from U+007F to U+009F.
bool has_control_chars(std::string_view text);

}  // namespace zx
