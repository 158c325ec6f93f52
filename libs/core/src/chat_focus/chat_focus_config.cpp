/*
 * Reads, checks and writes the chat-focus settings record, and turns the outcome of reading its
 * file into a configuration plus an optional message. An application key is first tested against
 * the lowercased self and browser lists, then against the exe or bundle grammar. Reading a JSON
 * value takes two passes over the apps in ascending key order: a type check of each entry's
 * fields, then conversion of each entry. The result then goes through the same record checks that
 * code-built configurations use. Writing has two forms: a pretty text in fixed key order, and a
 * JSON value whose keys end up sorted.
 */
#include "chat_focus/chat_focus_config.hpp"

#include <algorithm>
#include <array>

#include "base/try.hpp"
#include "chat_focus/chat_focus_messages.hpp"
#include "json/json_fields.hpp"
#include "json/json_parse.hpp"
#include "json/json_writer.hpp"
#include "util/message_template.hpp"
#include "util/utf8.hpp"

namespace zx {
namespace {

namespace msg = chat_focus_msg;
using Json = nlohmann::json;

// Compared against the ASCII-lowercased key, so these entries and the browser keys below are all
// lowercase.
constexpr std::array<std::string_view, 3> kSelfKeys{"org.zentravox.desktop", "exe:zentravox.exe",
                                                    "exe:zentravox"};

constexpr std::array<std::string_view, 14> kBrowserKeys{
    "com.apple.safari",  "com.google.chrome",       "com.microsoft.edgemac", "org.mozilla.firefox",
    "com.brave.browser", "com.operasoftware.opera", "exe:chrome.exe",        "exe:msedge.exe",
    "exe:firefox.exe",   "exe:brave.exe",           "exe:opera.exe",         "exe:vivaldi.exe",
    "exe:arc.exe",       "exe:iexplore.exe",
};

// "exe:feishu.exe" is the Windows executable of Lark's Chinese edition, the pair of "exe:lark.exe".
constexpr std::array<std::string_view, 19> kBuiltinChatApps{
    "com.tencent.xinwechat",
    "com.electron.lark",
    "com.alibaba.dingtalkmac",
    "com.tencent.qq",
    "com.tinyspeck.slackmacgap",
    "com.hnc.discord",
    "ru.keepcoder.telegram",
    "com.apple.mobilesms",
    "exe:wechat.exe",
    "exe:weixin.exe",
    "exe:feishu.exe",
    "exe:lark.exe",
    "exe:dingtalk.exe",
    "exe:qq.exe",
    "exe:tim.exe",
    "exe:slack.exe",
    "exe:discord.exe",
    "exe:telegram.exe",
    "exe:wxwork.exe",
};

// Role, label and app name are bounded in characters as counted by utf8_length; the signature is
// bounded in bytes.
constexpr std::size_t kMaxNameChars = 200;
constexpr std::size_t kMaxSpecRoleChars = 64;
constexpr std::size_t kMaxSpecLabelChars = 200;
constexpr std::size_t kMaxSpecAppNameChars = 200;
constexpr std::size_t kMaxSpecSignatureBytes = 128;

// A plain linear search with exact comparison; callers lowercase the key first.
template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view key) {
  return std::find(list.begin(), list.end(), key) != list.end();
}

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_ascii_lower(char c) {
  return c >= 'a' && c <= 'z';
}
bool is_ascii_letter(char c) {
  return is_ascii_lower(c) || (c >= 'A' && c <= 'Z');
}

// Takes the whole key including its "exe:" prefix. The 5-byte minimum leaves at least one
// character after the prefix.
bool is_valid_exe_key(std::string_view key) {
  if (key.size() < 5 || key.size() > 185) return false;
  const std::string_view rest = key.substr(4);
  if (rest.find(':') != std::string_view::npos || rest == "." || rest == "..") return false;
  if (!is_ascii_lower(rest.front()) && !is_ascii_digit(rest.front())) return false;
  // Only lowercase letters are allowed. "exe:my chat (x64).exe" passes, but "exe:Chat.exe" fails
  // on the 'C'.
  return std::all_of(rest.begin() + 1, rest.end(), [](char c) {
    return is_ascii_lower(c) || is_ascii_digit(c) || c == ' ' || c == '(' || c == ')' || c == '+' ||
           c == '-' || c == '.' || c == '_';
  });
}

// A bundle key must be 2 to 200 bytes long and start with an ASCII letter or digit. After that it
// may hold only letters of either case, digits, '-', '.' and '_', and it must not end with '.'.
// For example, "com.example.chat" passes and "com.example." fails.
bool is_valid_bundle_key(std::string_view key) {
  if (key.size() < 2 || key.size() > 200) return false;
  if (key.find(':') != std::string_view::npos || key == ".." || key.ends_with('.')) return false;
  if (!is_ascii_letter(key.front()) && !is_ascii_digit(key.front())) return false;
  return std::all_of(key.begin() + 1, key.end(), [](char c) {
    return is_ascii_letter(c) || is_ascii_digit(c) || c == '-' || c == '.' || c == '_';
  });
}

// The trimmed name must not be empty, but the length limit counts the untrimmed name, so
// surrounding spaces count toward the 200.
bool name_length_valid(std::string_view name) {
  return !trim_white_space(name).empty() && utf8_length(name) <= kMaxNameChars;
}

bool mode_valid(std::string_view mode) {
  return mode == "auto" || mode == "manual";
}

// Applied to the composer spec and to the history spec alike.
bool spec_within_limits(const UiElementSpec& spec) {
  return utf8_length(spec.role) <= kMaxSpecRoleChars && utf8_length(spec.label) <= kMaxSpecLabelChars &&
         utf8_length(spec.app_name) <= kMaxSpecAppNameChars &&
         spec.signature.size() <= kMaxSpecSignatureBytes;
}

// Fills the template's placeholder with `key`. Some callers pass an error text in its place.
std::unexpected<std::string> fail(std::string_view message_template, std::string_view key) {
  return std::unexpected(fill_message(message_template, key));
}

// An optional learned control: absent and null both mean none.
std::expected<std::optional<UiElementSpec>, std::string> read_optional_spec(const Json& entry,
                                                                            std::string_view key) {
  const Json* v = jsonf::find(entry, key);
  if (!v || v->is_null()) return std::nullopt;
  // A present, non-null value must read as a UiElementSpec. Otherwise the entry's conversion fails
  // with that reader's message.
  ZX_ASSIGN_OR_RETURN(UiElementSpec spec, read_ui_element_spec(*v));
  return spec;
}

// The field rules of an entry object, with the record's defaults for missing optional fields.
std::expected<ChatFocusAppEntry, std::string> convert_entry(const Json& value) {
  // Mode, enabled and page_scroll keep the record defaults ("auto", true, false) when missing. In
  // the file reader the first pass has already required mode and enabled.
  ChatFocusAppEntry entry;
  const Json* name = jsonf::find(value, "name");
  if (!name) return std::unexpected(jsonf::missing_field("name"));
  ZX_ASSIGN_OR_RETURN(entry.name, jsonf::read_string(*name));
  if (const Json* mode = jsonf::find(value, "mode")) {
    ZX_ASSIGN_OR_RETURN(entry.mode, jsonf::read_string(*mode));
  }
  if (const Json* enabled = jsonf::find(value, "enabled")) {
    ZX_ASSIGN_OR_RETURN(entry.enabled, jsonf::read_bool(*enabled));
  }
  ZX_ASSIGN_OR_RETURN(entry.spec, read_optional_spec(value, "spec"));
  if (const Json* locator = jsonf::find(value, "locator"); locator && !locator->is_null()) {
    // The locator is kept as JSON, with its duplicate marks removed and its content left
    // unchecked.
    entry.locator = without_duplicate_marks(*locator);
  }
  ZX_ASSIGN_OR_RETURN(entry.history_spec, read_optional_spec(value, "history_spec"));
  if (const Json* page_scroll = jsonf::find(value, "page_scroll")) {
    ZX_ASSIGN_OR_RETURN(entry.page_scroll, jsonf::read_bool(*page_scroll));
  }
  return entry;
}

// The spec object in the file's own order: "app_name" and "label" only when not empty.
void write_spec(const UiElementSpec& spec, JsonWriter& writer) {
  writer.begin_object();
  if (!spec.app_name.empty()) writer.entry_string("app_name", spec.app_name);
  writer.entry_string("role", spec.role);
  if (!spec.label.empty()) writer.entry_string("label", spec.label);
  writer.entry_string("signature", spec.signature);
  writer.end_object();
}

// The apps list stays empty and enabled stays false by default. Setting voice_auto_focus to false
// also turns off dictation focus, unlike the absent-file defaults.
LoadedChatFocus switched_off(std::string message) {
  ChatFocusConfig off;
  off.voice_auto_focus = false;
  return {std::move(off), std::move(message)};
}

}  // namespace

std::expected<void, std::string> check_chat_focus_app_allowed(std::string_view key) {
  // The explicit length 3 keeps the NUL byte in the set; a plain literal would stop at it and test
  // only '/' and '\\'.
  if (key.empty() || trim_white_space(key) != key ||
      key.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) {
    return fail(msg::kAppKeyInvalid, key);
  }
  // The lowered copy is used only for the self and browser lists, so "EXE:CHROME.EXE" is refused
  // as a browser. The format check below sees the original case.
  const std::string lower = ascii_lower(key);
  if (contains(kSelfKeys, lower)) return fail(msg::kAppIsSelf, key);
  if (contains(kBrowserKeys, lower)) return fail(msg::kAppIsBrowser, key);
  // The prefix test is case-sensitive. "EXE:foo" therefore goes to the bundle grammar, which
  // refuses any ':' and reports a format error.
  const bool valid = key.starts_with("exe:") ? is_valid_exe_key(key) : is_valid_bundle_key(key);
  if (!valid) return fail(msg::kAppKeyFormat, key);
  return {};
}

bool is_builtin_chat_app(std::string_view key) {
  // Trims and lowercases first, so " EXE:WeChat.exe " matches "exe:wechat.exe".
  return contains(kBuiltinChatApps, ascii_lower(trim_white_space(key)));
}

bool is_known_chat_app(std::string_view key) {
  return is_builtin_chat_app(key);
}

// Checks the record limits that the reader's first pass does not cover: the app count, key rules,
// name length, mode and spec limits. Apps are visited in ascending key order, so the first bad key
// in that order decides the message.
std::expected<void, std::string> validate_chat_focus_config(const ChatFocusConfig& config) {
  if (config.apps.size() > kMaxChatFocusApps) return std::unexpected(std::string(msg::kTooManyApps));
  for (const auto& [key, entry] : config.apps) {
    ZX_TRY(check_chat_focus_app_allowed(key));
    if (!name_length_valid(entry.name)) return fail(msg::kNameLength, key);
    if (!mode_valid(entry.mode)) return std::unexpected(fill_message(msg::kModeInvalid, {key, entry.mode}));
    if ((entry.spec && !spec_within_limits(*entry.spec)) ||
        (entry.history_spec && !spec_within_limits(*entry.history_spec))) {
      return fail(msg::kSpecInvalid, key);
    }
  }
  return {};
}

std::expected<ChatFocusConfig, std::string> chat_focus_config_from_value(const Json& value) {
  if (!value.is_object()) return std::unexpected(std::string(msg::kNotObject));
  const Json* enabled = jsonf::find(value, "enabled");
  if (!enabled || !enabled->is_boolean()) return std::unexpected(std::string(msg::kEnabledMissing));
  const Json* apps = jsonf::find(value, "apps");
  if (!apps || !apps->is_object()) return std::unexpected(std::string(msg::kAppsMissing));
  // A duplicate mark is not a member of the document.
  const Json clean_apps = without_duplicate_marks(*apps);
  // Counted after the marks are removed, so the 24-app limit applies to real members only.
  if (clean_apps.size() > kMaxChatFocusApps) return std::unexpected(std::string(msg::kTooManyApps));
  const Json* voice = jsonf::find(value, "voice_auto_focus");
  // Optional; when absent, the record keeps its default of true.
  if (voice && !voice->is_boolean()) return std::unexpected(std::string(msg::kVoiceAutoFocusNotBool));

  // nlohmann's object iterates its members in ascending key order, the order of the checks.
  for (const auto& [key, entry] : clean_apps.items()) {
    ZX_TRY(check_chat_focus_app_allowed(key));
    // This pass demands mode and enabled even though the conversion below could default them.
    if (!entry.is_object()) return fail(msg::kEntryNotObject, key);
    const Json* name = jsonf::find(entry, "name");
    if (!name || !name->is_string()) return fail(msg::kEntryNameMissing, key);
    if (!name_length_valid(name->get_ref<const std::string&>())) return fail(msg::kNameLength, key);
    const Json* mode = jsonf::find(entry, "mode");
    if (!mode || !mode->is_string()) return fail(msg::kEntryModeMissing, key);
    if (!mode_valid(mode->get_ref<const std::string&>())) {
      return std::unexpected(fill_message(msg::kModeInvalid, {key, mode->get_ref<const std::string&>()}));
    }
    const Json* entry_enabled = jsonf::find(entry, "enabled");
    if (!entry_enabled || !entry_enabled->is_boolean()) return fail(msg::kEntryEnabledMissing, key);
  }

  ChatFocusConfig config;
  config.enabled = enabled->get<bool>();
  if (voice) config.voice_auto_focus = voice->get<bool>();
  // The second pass turns each entry into a record. A failure returns with the conversion message
  // wrapped in kConversionFailed.
  for (const auto& [key, entry] : clean_apps.items()) {
    auto converted = convert_entry(entry);
    if (!converted) return fail(msg::kConversionFailed, converted.error());
    config.apps.emplace(key, std::move(*converted));
  }
  // Catches the spec limits, which neither pass above checks.
  ZX_TRY(validate_chat_focus_config(config));
  return config;
}

std::expected<ChatFocusConfig, std::string> parse_chat_focus_json(std::string_view text) {
  auto value = parse_json(text);
  // The parser's error text becomes the placeholder of kJsonParseFailed.
  if (!value) return fail(msg::kJsonParseFailed, value.error());
  return chat_focus_config_from_value(*value);
}

std::expected<std::string, std::string> write_chat_focus_config_json(const ChatFocusConfig& config) {
  // The key order written below is fixed by the code rather than sorted: enabled,
  // voice_auto_focus, apps, then name, mode, enabled and the optional fields of each entry.
  JsonWriter writer(JsonStyle::Pretty);
  writer.begin_object();
  writer.entry_bool("enabled", config.enabled);
  writer.entry_bool("voice_auto_focus", config.voice_auto_focus);
  writer.key("apps");
  writer.begin_object();
  // The std::map gives apps in ascending byte order, so uppercase keys come before lowercase ones.
  for (const auto& [key, entry] : config.apps) {
    writer.key(key);
    writer.begin_object();
    writer.entry_string("name", entry.name);
    writer.entry_string("mode", entry.mode);
    writer.entry_bool("enabled", entry.enabled);
    if (entry.spec) {
      writer.key("spec");
      write_spec(*entry.spec, writer);
    }
    if (entry.locator) writer.entry_json("locator", *entry.locator);
    if (entry.history_spec) {
      writer.key("history_spec");
      write_spec(*entry.history_spec, writer);
    }
    // Written only when true. Reading defaults it to false, so the value survives a write and
    // read.
    if (entry.page_scroll) writer.entry_bool("page_scroll", true);
    writer.end_object();
  }
  writer.end_object();
  writer.end_object();
  // Every path here produces a text; the error side of the result is never used.
  return writer.take();
}

std::expected<Json, std::string> chat_focus_to_value(const ChatFocusConfig& config) {
  // nlohmann::json objects keep their keys sorted, so this value's key order differs from the file
  // writer's fixed order. Specs go through write_ui_element_spec_value rather than write_spec.
  Json apps = Json::object();
  for (const auto& [key, entry] : config.apps) {
    Json item = Json::object();
    item["name"] = entry.name;
    item["mode"] = entry.mode;
    item["enabled"] = entry.enabled;
    if (entry.spec) item["spec"] = write_ui_element_spec_value(*entry.spec);
    if (entry.locator) item["locator"] = *entry.locator;
    if (entry.history_spec) item["history_spec"] = write_ui_element_spec_value(*entry.history_spec);
    if (entry.page_scroll) item["page_scroll"] = true;
    apps[key] = std::move(item);
  }
  return Json{
      {"enabled", config.enabled}, {"voice_auto_focus", config.voice_auto_focus}, {"apps", std::move(apps)}};
}

LoadedChatFocus load_chat_focus_file(const ChatFocusFileAbsent&) {
  // No file yields the record defaults, enabled false and voice_auto_focus true, with no message.
  return {ChatFocusConfig{}, std::nullopt};
}

LoadedChatFocus load_chat_focus_file(const ChatFocusFileText& file) {
  auto parsed = parse_chat_focus_json(file.text);
  // The parse error is wrapped in kFileParseFailed and the configuration is switched off. Nothing
  // is written back.
  if (!parsed) return switched_off(fill_message(msg::kFileParseFailed, parsed.error()));
  return {std::move(*parsed), std::nullopt};
}

LoadedChatFocus load_chat_focus_file(const ChatFocusFileReadError& failure) {
  // A read failure's text goes into kFileReadFailed with the same switched-off configuration.
  return switched_off(fill_message(msg::kFileReadFailed, failure.text));
}

const ChatFocusAppEntry* find_chat_focus_app(const ChatFocusConfig& config, std::string_view app_key) {
  // The map orders keys by bytes, not ignoring case, so the search is linear. The first key that
  // matches ignoring case decides. If that entry is disabled, the result is null and later keys
  // are not checked.
  for (const auto& [key, entry] : config.apps) {
    if (ascii_iequals(key, app_key)) return entry.enabled ? &entry : nullptr;
  }
  return nullptr;
}

}  // namespace zx
