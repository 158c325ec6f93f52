#pragma once

// The phone remote's own settings file, "phone-remote.json": the record, its defaults and repair rules,
// reading with a broken copy of a damaged file, the pairing token, and the indented text it is saved as.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace zx {

class JsonWriter;

inline constexpr std::string_view kPhoneConfigTarget = "zentravox_phone_remote::config";
inline constexpr std::uint16_t kDefaultPhonePort = 8765;
inline constexpr std::size_t kMaxLaunchableApps = 64;
inline constexpr std::size_t kMaxPairedPhones = 16;

// An application, file or folder a phone may open.
struct LaunchableApp {
  std::string id;
  std::string name;
  std::string path;
  bool operator==(const LaunchableApp&) const = default;
};

// A kind of phone that paired once.
struct PairedPhone {
  std::string client_kind;
  std::string label;
  std::uint64_t last_seen_ms = 0;
  bool operator==(const PairedPhone&) const = default;
};

// The envelope of a phone panel configuration; the panels themselves are kept as opaque JSON.
struct PhoneModesBundle {
  std::uint32_t v = 1;
  std::string app = "quobble-remote";
  nlohmann::json custom_modes = nlohmann::json::array();
  nlohmann::json mode_overlays = nlohmann::json::object();
  std::string last_mode = "standard";
  std::uint64_t updated_at_ms = 0;
  bool operator==(const PhoneModesBundle&) const = default;

  // No custom panel and no overlay.
  bool empty() const { return custom_modes.empty() && mode_overlays.empty(); }
};

struct DesktopConfig {
  bool enabled = false;
  std::string token;
  std::uint16_t preferred_port = kDefaultPhonePort;
  std::optional<std::string> preferred_ip;
  std::vector<LaunchableApp> apps;
  std::vector<PairedPhone> paired;
  std::optional<PhoneModesBundle> phone_modes;
  std::optional<PhoneModesBundle> pending_import;
  bool voice_enabled = true;
  std::string language = "auto";
  std::string theme = "auto";
  bool auto_check_update = true;
  bool start_hidden_on_login = true;
  bool onboarded = false;
  bool legacy_imported = false;
  bool operator==(const DesktopConfig&) const = default;
};

// 8 bytes of the system's secure random source as 16 lower-case hexadecimal digits. Should the source
// fail, the bytes come from a freshly seeded generator instead, so a token is always made.
std::string generate_token();

// Every field at its absent-key value, with a fresh token.
DesktopConfig default_phone_config();

// Repairs in place: token, port, apps, paired phones, language, theme.
void normalize_phone_config(DesktopConfig& config);

// The file's JSON text read into a record (object or array form), without repair. The error names what is
// wrong and, for text that is not JSON, where.
std::expected<DesktopConfig, std::string> parse_phone_config(std::string_view text);
// A bundle from a parsed JSON value (object or array form), by the file's reading rules.
std::expected<PhoneModesBundle, std::string> read_modes_bundle(const nlohmann::json& value);

// Larger files are not settings this program wrote: the reader treats them as damaged, the writer refuses
// them.
inline constexpr std::size_t kMaxPhoneConfigBytes = 16 * 1024 * 1024;
inline constexpr std::string_view kPhoneConfigTooLarge = "保存配置失败：配置超过 16 MB";

// The record as the file holds it: indented two spaces, keys in file order, no final line break.
std::string phone_config_to_text(const DesktopConfig& config);

// The "apps" and "paired" records as the settings file and the status both write them.
void write_launchable_apps(JsonWriter& out, const std::vector<LaunchableApp>& apps);
void write_paired_phones(JsonWriter& out, const std::vector<PairedPhone>& paired);
// A bundle as a JSON object with its six keys (key order is the writer's concern).
nlohmann::json modes_bundle_to_json(const PhoneModesBundle& bundle);
// A bundle as indented text with its six keys in field order.
std::string modes_bundle_to_text(const PhoneModesBundle& bundle);

// Never fails. A missing or unreadable file gives the defaults silently; a damaged one (not JSON, a
// repeated key, wrong types, or bytes that are not UTF-8) is logged, copied beside it as
// "<stem>.broken.json", and the defaults are used.
DesktopConfig load_phone_config(const std::filesystem::path& path);

// Writes the record (owner-only, atomically, flushed); a record over the size limit is not written. The
// error is the message for the user.
std::expected<void, std::string> write_phone_config(const std::filesystem::path& path,
                                                    const DesktopConfig& config);

}  // namespace zx
