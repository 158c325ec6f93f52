/*
 * Turns the Phone page's JSON settings patch into optional fields and applies them to the desktop
 * configuration. read_settings_patch walks the three field names by index and passes each value to
 * read_field. read_field's switch uses the same indexes, so the order of kPatchFields must match
 * case 0, case 1 and the default. Applying changes only the fields the patch set.
 */
#include "phone_remote/phone_settings_patch.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "json/json_fields.hpp"
#include "json/json_parse.hpp"
#include "util/utf8.hpp"

namespace zx {
namespace {

using Json = nlohmann::json;

constexpr std::array<std::string_view, 3> kPatchFields = {"preferred_ip", "preferred_port", "voice_enabled"};
// Ports below this floor are raised, never refused: 80 becomes 1024, 8080 stays 8080.
constexpr std::uint16_t kLowestPhonePort = 1024;

std::expected<void, std::string> read_field(std::size_t index, const Json& value,
                                            PhoneRemoteSettingsPatch& patch) {
  // Null counts as absent, so a patch cannot clear a setting with null. An empty or blank
  // preferred_ip string clears the address instead.
  if (value.is_null()) return {};
  switch (index) {
    case 0: {
      auto text = jsonf::read_string(value);
      if (!text) return std::unexpected(text.error());
      patch.preferred_ip = std::move(*text);
      return {};
    }
    case 1: {
      auto port = jsonf::read_unsigned<std::uint16_t>(value);
      if (!port) return std::unexpected(port.error());
      patch.preferred_port = *port;
      return {};
    }
    // Index 2, voice_enabled. Both callers stop at three values, so no higher index arrives here.
    default: {
      auto flag = jsonf::read_bool(value);
      if (!flag) return std::unexpected(flag.error());
      patch.voice_enabled = *flag;
      return {};
    }
  }
}

}  // namespace

std::expected<PhoneRemoteSettingsPatch, std::string> read_settings_patch(const Json& value) {
  PhoneRemoteSettingsPatch patch;
  if (value.is_object()) {
    // A repeated key refuses the whole patch before any field is read.
    if (auto duplicate = json_duplicate_key(value))
      return std::unexpected(jsonf::duplicate_field(*duplicate));
    for (std::size_t i = 0; i < kPatchFields.size(); ++i) {
      if (const Json* field = jsonf::find(value, kPatchFields[i])) {
        // Fields are read in kPatchFields order. The first failing field ends the read, and the
        // partly filled patch is discarded.
        if (auto read = read_field(i, *field, patch); !read) return std::unexpected(read.error());
      }
    }
    return patch;
  }
  if (value.is_array()) {
    // Shorter arrays are accepted: [null, 9000] sets only the port.
    if (value.size() > kPatchFields.size()) {
      return std::unexpected(
          jsonf::invalid_length(value.size(), "struct PhoneRemoteSettingsPatch with 3 elements"));
    }
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (auto read = read_field(i, value[i], patch); !read) return std::unexpected(read.error());
    }
    return patch;
  }
  return std::unexpected(jsonf::invalid_type(value, "struct PhoneRemoteSettingsPatch"));
}

void apply_settings_patch(DesktopConfig& config, const PhoneRemoteSettingsPatch& patch) {
  if (patch.preferred_ip) {
    const std::string_view trimmed = trim_white_space(*patch.preferred_ip);
    if (trimmed.empty()) {
      config.preferred_ip.reset();
    } else {
      config.preferred_ip = std::string(trimmed);
    }
  }
  if (patch.preferred_port) config.preferred_port = std::max(*patch.preferred_port, kLowestPhonePort);
  if (patch.voice_enabled) config.voice_enabled = *patch.voice_enabled;
}

}  // namespace zx
