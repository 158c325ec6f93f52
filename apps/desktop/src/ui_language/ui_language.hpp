#pragma once

// Which of the two interface languages the native texts (tray, tooltip, window title, some toasts) use:
// the library setting "language" first, then the front end's override, then the system language.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zx {

// A native text in both interface languages.
struct TextPair {
  std::string_view chinese;
  std::string_view english;
  std::string_view in(bool english_ui) const { return english_ui ? english : chinese; }
};

// The front end's override as `ui_locale` holds it.
inline constexpr std::uint8_t kUiLocaleAuto = 0;
inline constexpr std::uint8_t kUiLocaleChinese = 1;
inline constexpr std::uint8_t kUiLocaleEnglish = 2;

// The preferred-languages tool. It is run by its full path: one found first through PATH never runs.
inline constexpr std::string_view kDefaultsToolPath = "/usr/bin/defaults";

// Where the system language is read from; tests script both.
struct SystemLanguageProbe {
  // The environment variable's raw bytes, or nothing when it is unset.
  std::function<std::optional<std::string>(const char* name)> read_env;
  // Standard output of `defaults read -g AppleLanguages`, or an error when it cannot be run.
  std::function<std::expected<std::string, std::string>()> read_preferred_languages;
};

// The process's real environment and `defaults` at `defaults_path`.
SystemLanguageProbe system_language_probe(std::string defaults_path = std::string(kDefaultsToolPath));

// True for English: LC_ALL, LC_MESSAGES, LANG (unset, non-UTF-8, empty, "C" and "POSIX" skipped), then
// the first preferred language; Chinese when nothing decides.
bool detect_system_language_with(const SystemLanguageProbe& probe);

// The detection with the real probe, run once per process; later calls give the first answer.
bool detect_system_language();

// True for English. `settings` is the library's settings object; `system_english` is asked only when
// neither the setting nor `ui_locale` decides.
bool resolve_ui_language(std::uint8_t ui_locale, const nlohmann::json& settings,
                         const std::function<bool()>& system_english = detect_system_language);

// The override value `set_ui_locale` stores for a locale text: 2 for "en…", 1 for "zh…", else 0.
std::uint8_t ui_locale_value(std::string_view locale);

}  // namespace zx
