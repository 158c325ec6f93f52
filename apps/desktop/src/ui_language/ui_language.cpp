/*
 * Decides whether the interface is English or Chinese. An explicit "language" setting wins, then
 * the stored locale choice, and only then the system. The system is checked through LC_ALL,
 * LC_MESSAGES and LANG in that order, and last through the first entry of the AppleLanguages list
 * read with the defaults tool. The system answer is worked out once per process and cached. A
 * source that does not clearly name a language passes the decision on, and when every source is
 * undecided the result is Chinese.
 */
#include "ui_language/ui_language.hpp"

#include <array>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "process/process_runner.hpp"
#include "util/utf8.hpp"

namespace zx {
namespace {

enum class Verdict { Chinese, English, Undecided };

// "en…" English, "zh…" Chinese, anything else (shorter than two bytes included) undecided.
Verdict language_prefix(std::string_view text) {
  const std::string lowered = ascii_lower(trim_white_space(text));
  if (lowered.size() < 2) {
    return Verdict::Undecided;
  }
  if (lowered.starts_with("en")) {
    return Verdict::English;
  }
  if (lowered.starts_with("zh")) {
    return Verdict::Chinese;
  }
  return Verdict::Undecided;
}

// A set locale that is not C, POSIX or a "zh" one counts as English, e.g. "fr_FR.UTF-8"; a single
// letter does too. Unset or invalid UTF-8 values are undecided.
Verdict locale_variable_verdict(const std::optional<std::string>& raw) {
  if (!raw || !is_valid_utf8(*raw)) {
    return Verdict::Undecided;
  }
  const std::string value = ascii_lower(trim_white_space(*raw));
  if (value.empty() || value == "c" || value == "posix") {
    return Verdict::Undecided;
  }
  if (value.size() == 1) {
    return Verdict::English;
  }
  return value.starts_with("zh") ? Verdict::Chinese : Verdict::English;
}

// Strips quotes, parentheses and commas from both ends, so a list line such as "zh-Hans-CN",
// becomes zh-Hans-CN; a line of punctuation only becomes empty.
std::string_view strip_list_punctuation(std::string_view line) {
  constexpr std::string_view kPunctuation = "\"(),";
  const auto first = line.find_first_not_of(kPunctuation);
  if (first == std::string_view::npos) {
    return {};
  }
  const auto last = line.find_last_not_of(kPunctuation);
  return line.substr(first, last - first + 1);
}

// Only the first non-empty entry counts: the list's opening "(" strips to nothing and is skipped,
// and the first language then decides.
Verdict preferred_languages_verdict(std::string_view output) {
  const std::string text = decode_utf8_lossy(output);
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    const std::string_view entry = strip_list_punctuation(trim_white_space(line));
    if (entry.empty()) {
      continue;
    }
    const std::string lowered = ascii_lower(entry);
    return lowered.size() >= 2 && lowered.starts_with("zh") ? Verdict::Chinese : Verdict::English;
  }
  return Verdict::Undecided;
}

}  // namespace

SystemLanguageProbe system_language_probe(std::string defaults_path) {
  SystemLanguageProbe probe;
  probe.read_env = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  };
  probe.read_preferred_languages =
      [path = std::move(defaults_path)]() -> std::expected<std::string, std::string> {
    auto output = run_process(path, {"read", "-g", "AppleLanguages"});
    if (!output) {
      return std::unexpected(output.error());
    }
    return std::move(output->stdout_bytes);
  };
  return probe;
}

// The first variable that is decided wins, e.g. an unset LC_ALL and LC_MESSAGES "C" fall through
// to LANG.
bool detect_system_language_with(const SystemLanguageProbe& probe) {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const Verdict verdict = locale_variable_verdict(probe.read_env(name));
    if (verdict != Verdict::Undecided) {
      return verdict == Verdict::English;
    }
  }
  const auto output = probe.read_preferred_languages();
  return output && preferred_languages_verdict(*output) == Verdict::English;
}

bool detect_system_language() {
  // Computed once per process, so a later change of the system language is not seen.
  static std::once_flag once;
  static bool english = false;
  std::call_once(once, [] { english = detect_system_language_with(system_language_probe()); });
  return english;
}

bool resolve_ui_language(std::uint8_t ui_locale, const nlohmann::json& settings,
                         const std::function<bool()>& system_english) {
  // An explicit language setting that starts with en or zh wins over everything; any other value
  // is ignored.
  if (settings.is_object()) {
    const auto it = settings.find("language");
    if (it != settings.end() && it->is_string()) {
      const Verdict verdict = language_prefix(it->get_ref<const std::string&>());
      if (verdict != Verdict::Undecided) {
        return verdict == Verdict::English;
      }
    }
  }
  if (ui_locale == kUiLocaleChinese) {
    return false;
  }
  if (ui_locale == kUiLocaleEnglish) {
    return true;
  }
  return system_english();
}

// Maps a locale string to the stored value: "en-US" gives English, "zh_CN" gives Chinese, anything
// else automatic.
std::uint8_t ui_locale_value(std::string_view locale) {
  switch (language_prefix(locale)) {
    case Verdict::English:
      return kUiLocaleEnglish;
    case Verdict::Chinese:
      return kUiLocaleChinese;
    case Verdict::Undecided:
      break;
  }
  return kUiLocaleAuto;
}

}  // namespace zx
