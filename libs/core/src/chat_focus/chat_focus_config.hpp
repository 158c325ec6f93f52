#pragma once

// The chat-focus settings ("chat-focus.json"): the record, the application-key grammar with its refused
// and built-in keys, the checks with their messages, the reader and the fixed writer layout, and the
// loader that never writes and falls back to everything off.

#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "model/action.hpp"

namespace zx {

inline constexpr std::size_t kMaxChatFocusApps = 24;

struct ChatFocusAppEntry {
  std::string name;
  std::string mode = "auto";  // "auto" or "manual" (the learned composer in `spec`)
  bool enabled = true;
  std::optional<UiElementSpec> spec;          // the learned composer
  std::optional<nlohmann::json> locator;      // an older locating rule, kept unchanged and unused
  std::optional<UiElementSpec> history_spec;  // the learned chat history, for page scrolling
  bool page_scroll = false;
  bool operator==(const ChatFocusAppEntry&) const = default;
};

struct ChatFocusConfig {
  bool enabled = false;
  bool voice_auto_focus = true;
  std::map<std::string, ChatFocusAppEntry> apps;  // application key -> entry, ascending byte order
  bool operator==(const ChatFocusConfig&) const = default;
};

// ---- Application keys ---------------------------------------------------------------------------

// Refuses malformed keys, the program itself and whole web browsers; the message names the key.
std::expected<void, std::string> check_chat_focus_app_allowed(std::string_view key);

// The chat applications known without configuration (trimmed, ASCII-lower-cased comparison).
bool is_builtin_chat_app(std::string_view key);
// Known by bundle id or "exe:" name; the same list as the built-in one.
bool is_known_chat_app(std::string_view key);

// ---- Checks, reading, writing -------------------------------------------------------------------

std::expected<void, std::string> validate_chat_focus_config(const ChatFocusConfig& config);

// The reader of a parsed value (the file, a backup's "chat_focus"); the first failing rule decides.
std::expected<ChatFocusConfig, std::string> chat_focus_config_from_value(const nlohmann::json& value);

// Parses the text, then chat_focus_config_from_value.
std::expected<ChatFocusConfig, std::string> parse_chat_focus_json(std::string_view text);

// The text of "chat-focus.json": pretty, two-space indentation, fixed key order.
std::expected<std::string, std::string> write_chat_focus_config_json(const ChatFocusConfig& config);

// The same content as a JSON value (keys are sorted wherever it is written).
std::expected<nlohmann::json, std::string> chat_focus_to_value(const ChatFocusConfig& config);

// What loading "chat-focus.json" starts from: the file is absent, has this text, or could not be read.
struct ChatFocusFileAbsent {};
struct ChatFocusFileText {
  std::string text;
};
struct ChatFocusFileReadError {
  std::string text;
};

struct LoadedChatFocus {
  ChatFocusConfig config;
  std::optional<std::string> error;  // set when the file could not be used; the file is left as it is
};

// Never writes. Absent: the defaults. Read or parse failure: everything off (including dictation
// focus) with the message.
LoadedChatFocus load_chat_focus_file(const ChatFocusFileAbsent&);
LoadedChatFocus load_chat_focus_file(const ChatFocusFileText& file);
LoadedChatFocus load_chat_focus_file(const ChatFocusFileReadError& failure);

// Lookup for the engine: the first entry whose key equals `app_key` ignoring ASCII case; a disabled
// entry counts as not listed.
const ChatFocusAppEntry* find_chat_focus_app(const ChatFocusConfig& config, std::string_view app_key);

}  // namespace zx
