/*
 * Reads, repairs and writes the desktop's phone settings file. The text is parsed as JSON with
 * duplicate keys marked. Each record (desktop config, launchable app, paired phone, modes bundle)
 * is read by walking a fixed field list, either as an object or as an array in field order.
 * normalize_phone_config then forces the record into the rules: a hex token, a nonzero port,
 * unique non-blank apps, size caps, and a known language and theme. load_phone_config chains
 * reading, parsing and normalizing, falls back to defaults and keeps a backup of a damaged file.
 * write_phone_config writes text in the same field names, atomically.
 */
#include "config/phone_config.hpp"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <random>
#include <system_error>

#include "base/file_read.hpp"
#include "base/log.hpp"
#include "base/try.hpp"
#include "json/json_fields.hpp"
#include "json/json_parse.hpp"
#include "json/json_writer.hpp"
#include "store/atomic_file.hpp"
#include "util/message_template.hpp"
#include "util/utf8.hpp"

namespace zx {
namespace {

using Json = nlohmann::json;

// Each name's index is both its case number in parse_phone_config's switch and its position in the
// array form. Reordering or inserting a name changes how stored files read.
constexpr std::array<std::string_view, 15> kConfigFields = {"enabled",
                                                            "token",
                                                            "preferred_port",
                                                            "preferred_ip",
                                                            "apps",
                                                            "paired",
                                                            "phone_modes",
                                                            "pending_import",
                                                            "voice_enabled",
                                                            "language",
                                                            "theme",
                                                            "auto_check_update",
                                                            "start_hidden_on_login",
                                                            "onboarded",
                                                            "legacy_imported"};
// The indexes are the case numbers in read_modes_bundle and the positions in a bundle given as an
// array.
constexpr std::array<std::string_view, 6> kBundleFields = {
    "v", "app", "custom_modes", "mode_overlays", "last_mode", "updated_at_ms"};

// Accepts 16 to 64 hex digits in either case. generate_token's 16 lowercase digits always pass.
bool is_hex_token(std::string_view token) {
  if (token.size() < 16 || token.size() > 64) return false;
  return std::all_of(token.begin(), token.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

std::string with_field(std::string_view field, const std::string& error) {
  return std::string(field) + ": " + error;
}

// Walks the fields of a record given as an object (unknown keys skipped, repeated ones refused) or as an
// array in field order (missing trailing elements absent, surplus ones refused). `read` gets each present
// field's index and value.
template <std::size_t N, typename Read>
std::expected<void, std::string> walk_record(const Json& value, const std::array<std::string_view, N>& fields,
                                             std::string_view what, Read&& read) {
  if (value.is_object()) {
    // A repeated key is refused before any field is read, so which copy wins never matters.
    if (auto duplicate = json_duplicate_key(value))
      return std::unexpected(jsonf::duplicate_field(*duplicate));
    // Fields are visited in list order, not in the object's order, so the error reported is the
    // first bad field in list order.
    for (std::size_t i = 0; i < N; ++i) {
      if (const Json* field = jsonf::find(value, fields[i])) {
        if (auto done = read(i, *field); !done) return std::unexpected(with_field(fields[i], done.error()));
      }
    }
    return {};
  }
  if (value.is_array()) {
    // For example, a 16-element array for the 15-field config is refused. A 3-element array reads
    // only the first three fields and leaves the rest at their defaults.
    if (value.size() > N) {
      return std::unexpected(jsonf::invalid_length(
          value.size(), std::string(what) + " with " + std::to_string(N) + " elements"));
    }
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (auto done = read(i, value[i]); !done) return std::unexpected(with_field(fields[i], done.error()));
    }
    return {};
  }
  return std::unexpected(jsonf::invalid_type(value, what));
}

// A record of three required fields (apps and paired phones).
template <typename Read>
std::expected<void, std::string> walk_triple(const Json& value, const std::array<std::string_view, 3>& fields,
                                             std::string_view what, Read&& read) {
  // The array form must have exactly 3 elements. The object form is checked through `seen` after
  // the walk.
  if (value.is_array()) {
    if (value.size() != 3) {
      return std::unexpected(jsonf::invalid_length(value.size(), std::string(what) + " with 3 elements"));
    }
  }
  std::array<bool, 3> seen{};
  auto walked = walk_record(value, fields, what, [&](std::size_t i, const Json& field) {
    seen[i] = true;
    return read(i, field);
  });
  if (!walked) return walked;
  for (std::size_t i = 0; i < 3; ++i) {
    // The error names the first absent field in list order.
    if (!seen[i]) return std::unexpected(jsonf::missing_field(fields[i]));
  }
  return {};
}

std::expected<std::uint64_t, std::string> read_u64(const Json& value) {
  return jsonf::read_unsigned_bits(value, 64);
}

std::expected<LaunchableApp, std::string> read_app(const Json& value) {
  LaunchableApp app;
  auto done = walk_triple(value, {"id", "name", "path"}, "struct LaunchableApp",
                          [&](std::size_t i, const Json& field) -> std::expected<void, std::string> {
                            auto text = jsonf::read_string(field);
                            if (!text) return std::unexpected(text.error());
                            (i == 0 ? app.id : i == 1 ? app.name : app.path) = std::move(*text);
                            return {};
                          });
  if (!done) return std::unexpected(done.error());
  return app;
}

std::expected<PairedPhone, std::string> read_paired(const Json& value) {
  PairedPhone phone;
  auto done = walk_triple(value, {"client_kind", "label", "last_seen_ms"}, "struct PairedPhone",
                          [&](std::size_t i, const Json& field) -> std::expected<void, std::string> {
                            if (i == 2) {
                              auto ms = read_u64(field);
                              if (!ms) return std::unexpected(ms.error());
                              phone.last_seen_ms = *ms;
                              return {};
                            }
                            auto text = jsonf::read_string(field);
                            if (!text) return std::unexpected(text.error());
                            (i == 0 ? phone.client_kind : phone.label) = std::move(*text);
                            return {};
                          });
  if (!done) return std::unexpected(done.error());
  return phone;
}

// Any element that fails makes the whole list fail, so a single bad app or phone rejects the file.
template <typename T, typename ReadOne>
std::expected<std::vector<T>, std::string> read_list(const Json& value, ReadOne&& read_one) {
  if (!value.is_array()) return std::unexpected(jsonf::invalid_type(value, "a sequence"));
  std::vector<T> out;
  out.reserve(value.size());
  for (const auto& element : value) {
    auto item = read_one(element);
    if (!item) return std::unexpected(item.error());
    out.push_back(std::move(*item));
  }
  return out;
}

std::expected<std::optional<PhoneModesBundle>, std::string> read_optional_bundle(const Json& value) {
  // Null means no bundle. Any other value must read as a full bundle or the config fails.
  if (value.is_null()) return std::optional<PhoneModesBundle>();
  auto bundle = read_modes_bundle(value);
  if (!bundle) return std::unexpected(bundle.error());
  return std::optional<PhoneModesBundle>(std::move(*bundle));
}

// Writes all six bundle fields in kBundleFields order, so the text reads back through
// read_modes_bundle.
void write_bundle(JsonWriter& out, const PhoneModesBundle& bundle) {
  out.begin_object();
  out.entry_uint("v", bundle.v);
  out.entry_string("app", bundle.app);
  out.entry_json("custom_modes", bundle.custom_modes);
  out.entry_json("mode_overlays", bundle.mode_overlays);
  out.entry_string("last_mode", bundle.last_mode);
  out.entry_uint("updated_at_ms", bundle.updated_at_ms);
  out.end_object();
}

// replace_extension swaps only the last extension, so "phone.json" becomes "phone.broken.json".
std::filesystem::path broken_copy_path(const std::filesystem::path& path) {
  auto copy = path;
  copy.replace_extension("broken.json");
  return copy;
}

void keep_broken_copy(const std::filesystem::path& path, const std::string& reason) {
  log(LogLevel::Error, kPhoneConfigTarget, fill_message("配置文件损坏，已备份并使用默认值: {}", reason));
  std::error_code ignored;
  // A failed copy is ignored, so loading still goes on with defaults. overwrite_existing means the
  // newest broken file replaces an older backup.
  std::filesystem::copy_file(path, broken_copy_path(path), std::filesystem::copy_options::overwrite_existing,
                             ignored);
}

}  // namespace

// Fills 8 random bytes and returns them as 16 lowercase hex characters. Partial getrandom reads
// add up and EINTR retries; any other error or a zero return stops the loop.
std::string generate_token() {
  std::array<unsigned char, 8> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got > 0) {
      filled += static_cast<std::size_t>(got);
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  if (filled < bytes.size()) {
    // The fallback overwrites all 8 bytes, including any that getrandom already filled. It is
    // seeded from random_device and the steady clock.
    std::random_device device;
    std::mt19937_64 fallback(
        (static_cast<std::uint64_t>(device()) << 32) ^ device() ^
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    for (auto& b : bytes) b = static_cast<unsigned char>(fallback());
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  token.reserve(16);
  for (unsigned char b : bytes) {
    // High nibble first, so the byte 0xA7 becomes "a7".
    token.push_back(kHex[b >> 4]);
    token.push_back(kHex[b & 0x0F]);
  }
  return token;
}

DesktopConfig default_phone_config() {
  DesktopConfig config;
  // Only the token differs from a default-built DesktopConfig.
  config.token = generate_token();
  return config;
}

void normalize_phone_config(DesktopConfig& config) {
  // Any token that is not 16 to 64 hex digits is replaced, so a file with a bad token gets a new
  // one.
  if (!is_hex_token(config.token)) config.token = generate_token();
  if (config.preferred_port == 0) config.preferred_port = kDefaultPhonePort;
  std::vector<LaunchableApp> apps;
  for (auto& app : config.apps) {
    // Apps with a blank id or path are dropped. For a repeated id the first one is kept, and the
    // scan stops once kMaxLaunchableApps are kept.
    if (trim_white_space(app.id).empty() || trim_white_space(app.path).empty()) continue;
    if (std::any_of(apps.begin(), apps.end(), [&](const LaunchableApp& kept) { return kept.id == app.id; })) {
      continue;
    }
    apps.push_back(std::move(app));
    if (apps.size() == kMaxLaunchableApps) break;
  }
  config.apps = std::move(apps);
  // Extra paired phones are cut from the end, so the earliest entries survive.
  if (config.paired.size() > kMaxPairedPhones) config.paired.resize(kMaxPairedPhones);
  // An unknown language or theme falls back to "auto". Unlike the token and port, these values are
  // never refused at parse time.
  if (config.language != "zh" && config.language != "en" && config.language != "auto")
    config.language = "auto";
  if (config.theme != "light" && config.theme != "dark" && config.theme != "auto") config.theme = "auto";
}

std::expected<PhoneModesBundle, std::string> read_modes_bundle(const Json& value) {
  PhoneModesBundle bundle;
  auto done = walk_record(value, kBundleFields, "struct PhoneModesBundle",
                          [&](std::size_t i, const Json& field) -> std::expected<void, std::string> {
                            // The cases are kBundleFields indexes: 0 is v, 2 is custom_modes (must
                            // be an array), 3 is mode_overlays (must be an object) and 5 is
                            // updated_at_ms.
                            switch (i) {
                              case 0: {
                                auto v = jsonf::read_unsigned<std::uint32_t>(field);
                                if (!v) return std::unexpected(v.error());
                                bundle.v = *v;
                                return {};
                              }
                              case 2:
                                if (!field.is_array())
                                  return std::unexpected(jsonf::invalid_type(field, "a sequence"));
                                bundle.custom_modes = without_duplicate_marks(field);
                                return {};
                              case 3:
                                if (!field.is_object())
                                  return std::unexpected(jsonf::invalid_type(field, "a map"));
                                bundle.mode_overlays = without_duplicate_marks(field);
                                return {};
                              case 5: {
                                auto ms = read_u64(field);
                                if (!ms) return std::unexpected(ms.error());
                                bundle.updated_at_ms = *ms;
                                return {};
                              }
                              // Reached only for indexes 1 and 4, app and last_mode, both strings.
                              default: {
                                auto text = jsonf::read_string(field);
                                if (!text) return std::unexpected(text.error());
                                (i == 1 ? bundle.app : bundle.last_mode) = std::move(*text);
                                return {};
                              }
                            }
                          });
  if (!done) return std::unexpected(done.error());
  return bundle;
}

std::expected<DesktopConfig, std::string> parse_phone_config(std::string_view text) {
  // Duplicate keys must be marked at parse time so walk_record can refuse them.
  auto parsed = parse_json_marking_duplicates(text);
  if (!parsed) return std::unexpected(parsed.error());
  DesktopConfig config;
  auto bool_field = [](bool& out, const Json& field) -> std::expected<void, std::string> {
    auto b = jsonf::read_bool(field);
    if (!b) return std::unexpected(b.error());
    out = *b;
    return {};
  };
  auto string_field = [](std::string& out, const Json& field) -> std::expected<void, std::string> {
    auto s = jsonf::read_string(field);
    if (!s) return std::unexpected(s.error());
    out = std::move(*s);
    return {};
  };
  auto done = walk_record(*parsed, kConfigFields, "struct DesktopConfig",
                          [&](std::size_t i, const Json& field) -> std::expected<void, std::string> {
                            // The cases are kConfigFields indexes; walk_record never passes an
                            // index of 15 or more.
                            switch (i) {
                              case 0:
                                return bool_field(config.enabled, field);
                              case 1:
                                return string_field(config.token, field);
                              case 2: {
                                // The port must fit 16 bits. A stored 0 is accepted here and
                                // replaced by normalize_phone_config.
                                auto port = jsonf::read_unsigned<std::uint16_t>(field);
                                if (!port) return std::unexpected(port.error());
                                config.preferred_port = *port;
                                return {};
                              }
                              case 3: {
                                // Null leaves preferred_ip absent, which matches the writer
                                // leaving the key out when there is no IP.
                                if (field.is_null()) return {};
                                std::string ip;
                                ZX_TRY(string_field(ip, field));
                                config.preferred_ip = std::move(ip);
                                return {};
                              }
                              case 4: {
                                auto apps = read_list<LaunchableApp>(field, read_app);
                                if (!apps) return std::unexpected(apps.error());
                                config.apps = std::move(*apps);
                                return {};
                              }
                              case 5: {
                                auto paired = read_list<PairedPhone>(field, read_paired);
                                if (!paired) return std::unexpected(paired.error());
                                config.paired = std::move(*paired);
                                return {};
                              }
                              case 6:
                              case 7: {
                                auto bundle = read_optional_bundle(field);
                                if (!bundle) return std::unexpected(bundle.error());
                                (i == 6 ? config.phone_modes : config.pending_import) = std::move(*bundle);
                                return {};
                              }
                              case 8:
                                return bool_field(config.voice_enabled, field);
                              case 9:
                                return string_field(config.language, field);
                              case 10:
                                return string_field(config.theme, field);
                              case 11:
                                return bool_field(config.auto_check_update, field);
                              case 12:
                                return bool_field(config.start_hidden_on_login, field);
                              case 13:
                                return bool_field(config.onboarded, field);
                              // Only index 14, legacy_imported, reaches the default.
                              default:
                                return bool_field(config.legacy_imported, field);
                            }
                          });
  if (!done) return std::unexpected(done.error());
  return config;
}

nlohmann::json modes_bundle_to_json(const PhoneModesBundle& bundle) {
  return Json{{"v", bundle.v},
              {"app", bundle.app},
              {"custom_modes", bundle.custom_modes},
              {"mode_overlays", bundle.mode_overlays},
              {"last_mode", bundle.last_mode},
              {"updated_at_ms", bundle.updated_at_ms}};
}

std::string modes_bundle_to_text(const PhoneModesBundle& bundle) {
  // Pretty output via JsonWriter, unlike modes_bundle_to_json, which builds a json value.
  JsonWriter out(JsonStyle::Pretty);
  write_bundle(out, bundle);
  return out.take();
}

void write_launchable_apps(JsonWriter& out, const std::vector<LaunchableApp>& apps) {
  out.key("apps");
  out.begin_array();
  for (const auto& app : apps) {
    out.begin_object();
    out.entry_string("id", app.id);
    out.entry_string("name", app.name);
    out.entry_string("path", app.path);
    out.end_object();
  }
  out.end_array();
}

void write_paired_phones(JsonWriter& out, const std::vector<PairedPhone>& paired) {
  out.key("paired");
  out.begin_array();
  for (const auto& phone : paired) {
    out.begin_object();
    out.entry_string("client_kind", phone.client_kind);
    out.entry_string("label", phone.label);
    out.entry_uint("last_seen_ms", phone.last_seen_ms);
    out.end_object();
  }
  out.end_array();
}

// Writes the fields in kConfigFields order and leaves out optional fields that are absent. Parsing
// this text therefore gives back an equal record, which the config fuzz target checks.
std::string phone_config_to_text(const DesktopConfig& config) {
  JsonWriter out(JsonStyle::Pretty);
  out.begin_object();
  out.entry_bool("enabled", config.enabled);
  out.entry_string("token", config.token);
  out.entry_uint("preferred_port", config.preferred_port);
  if (config.preferred_ip) out.entry_string("preferred_ip", *config.preferred_ip);
  write_launchable_apps(out, config.apps);
  write_paired_phones(out, config.paired);
  if (config.phone_modes) {
    out.key("phone_modes");
    write_bundle(out, *config.phone_modes);
  }
  if (config.pending_import) {
    out.key("pending_import");
    write_bundle(out, *config.pending_import);
  }
  out.entry_bool("voice_enabled", config.voice_enabled);
  out.entry_string("language", config.language);
  out.entry_string("theme", config.theme);
  out.entry_bool("auto_check_update", config.auto_check_update);
  out.entry_bool("start_hidden_on_login", config.start_hidden_on_login);
  out.entry_bool("onboarded", config.onboarded);
  out.entry_bool("legacy_imported", config.legacy_imported);
  out.end_object();
  return out.take();
}

DesktopConfig load_phone_config(const std::filesystem::path& path) {
  auto read = read_regular_file(path, kMaxPhoneConfigBytes);
  DesktopConfig config;
  // Among read errors, only TooLarge keeps a backup. Any other read error just gives defaults.
  if (!read) {
    if (read.error().kind == FileReadError::Kind::TooLarge) {
      keep_broken_copy(path, read.error().describe());
    }
    config = default_phone_config();
  } else if (!read->has_value()) {
    config = default_phone_config();
  } else if (!is_valid_utf8(**read)) {
    // A file that is not UTF-8 is not ours to silently overwrite at the next save: keep a copy first.
    keep_broken_copy(path, "invalid UTF-8");
    config = default_phone_config();
  } else if (auto parsed = parse_phone_config(**read); !parsed) {
    keep_broken_copy(path, parsed.error());
    config = default_phone_config();
  } else {
    config = std::move(*parsed);
  }
  // Normalizing runs on every path, so even the defaults pass through the same rules as a parsed
  // file.
  normalize_phone_config(config);
  return config;
}

std::expected<void, std::string> write_phone_config(const std::filesystem::path& path,
                                                    const DesktopConfig& config) {
  const std::string text = phone_config_to_text(config);
  // A file the reader would take for damaged must never replace a good one.
  if (text.size() > kMaxPhoneConfigBytes) return std::unexpected(std::string(kPhoneConfigTooLarge));
  // The file is written atomically, so a failed write leaves the previous file in place.
  if (auto written = write_file_atomic(path, text, true); !written) {
    return std::unexpected(fill_message("保存配置失败：{}", written.error().text));
  }
  return {};
}

}  // namespace zx
