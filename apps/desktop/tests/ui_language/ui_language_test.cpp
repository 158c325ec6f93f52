/*
 * Tests how the UI language is chosen; every result is a bool where true means English.
 * detect_system_language_with reads locale variables and then the system's preferred-language list
 * through an injectable probe. resolve_ui_language weighs the saved "language" setting against the
 * runtime override and the system, and ui_locale_value maps locale text to the stored value.
 * DefaultsTool runs real shell scripts as the preference tool to show that the probe launches only
 * the path it was given.
 */
#include "ui_language/ui_language.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace zx {
namespace {

struct EnvCase {
  const char* name;
  std::map<std::string, std::string> env;
  std::optional<std::string> languages;  // nothing: `defaults` cannot run
  bool english;
};

// Turns a case into a probe that answers variables from the map and returns the language list, or
// a launch error when languages is empty.
SystemLanguageProbe scripted(const EnvCase& c) {
  SystemLanguageProbe probe;
  probe.read_env = [env = c.env](const char* name) -> std::optional<std::string> {
    const auto it = env.find(name);
    return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
  probe.read_preferred_languages = [languages = c.languages]() -> std::expected<std::string, std::string> {
    if (!languages) {
      return std::unexpected("No such file or directory");
    }
    return *languages;
  };
  return probe;
}

class SystemLanguage : public testing::TestWithParam<EnvCase> {};

TEST_P(SystemLanguage, Detects) {
  EXPECT_EQ(detect_system_language_with(scripted(GetParam())), GetParam().english);
}

// LC_ALL is read before LANG. The values "C", "POSIX" (after trimming), blank text and invalid
// UTF-8 are skipped, and the first usable value decides: zh_CN and ZH_tw give Chinese, while
// fr_FR, en_US and even "x" give English. With no usable variable, the first entry of the defaults
// list decides; an invalid UTF-8 list gives English, and an empty list or a tool that cannot run
// gives Chinese.
INSTANTIATE_TEST_SUITE_P(
    Cases, SystemLanguage,
    testing::Values(EnvCase{"LangChinese", {{"LANG", "zh_CN.UTF-8"}}, std::nullopt, false},
                    EnvCase{"CIsSkippedLangFrench", {{"LC_ALL", "C"}, {"LANG", "fr_FR"}}, std::nullopt, true},
                    EnvCase{"PosixAndEmptySkipped",
                            {{"LC_ALL", " POSIX "}, {"LC_MESSAGES", "  "}, {"LANG", "ZH_tw"}},
                            std::nullopt,
                            false},
                    EnvCase{"OneCharacterIsEnglish", {{"LANG", "x"}}, std::nullopt, true},
                    EnvCase{"LcAllBeforeLang", {{"LC_ALL", "en_US"}, {"LANG", "zh_CN"}}, std::nullopt, true},
                    EnvCase{
                        "NonUtf8Skipped", {{"LC_ALL", "en_\xff"}, {"LANG", "zh_CN"}}, std::nullopt, false},
                    EnvCase{"DefaultsChinese", {}, "(\n    \"zh-Hans-CN\",\n    \"en-CN\"\n)\n", false},
                    EnvCase{"DefaultsEnglish", {}, "(\n    \"en-CN\",\n    \"zh-Hans-CN\"\n)\n", true},
                    EnvCase{"DefaultsInvalidUtf8IsEnglish", {}, "(\n \"\xfe\xfezh\"\n)\n", true},
                    EnvCase{"DefaultsEmptyList", {}, "(\n)\n", false},
                    EnvCase{"NothingDecides", {}, std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct ResolveCase {
  const char* name;
  nlohmann::json settings;
  std::uint8_t ui_locale;
  bool system_english;
  bool english;
};

class ResolveLanguage : public testing::TestWithParam<ResolveCase> {};

// The system check is passed as a callable.
TEST_P(ResolveLanguage, Resolves) {
  const auto& c = GetParam();
  EXPECT_EQ(resolve_ui_language(c.ui_locale, c.settings, [&] { return c.system_english; }), c.english);
}

// A setting that trims to en in any case, or that is zh-Hans, overrides ui_locale. "auto", a
// single character or a non-text value defers to ui_locale, and kUiLocaleAuto defers to the
// system.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResolveLanguage,
    testing::Values(
        ResolveCase{"PaddedEnBeatsOverride", {{"language", "  En  "}}, kUiLocaleChinese, false, true},
        ResolveCase{"ZhHansBeatsOverride", {{"language", "zh-Hans"}}, kUiLocaleEnglish, true, false},
        ResolveCase{"AutoFallsToOverride", {{"language", "auto"}}, kUiLocaleEnglish, false, true},
        ResolveCase{"OneCharFallsToSystem", {{"language", "z"}}, kUiLocaleAuto, true, true},
        ResolveCase{"NonTextIgnored", {{"language", 1}}, kUiLocaleChinese, true, false},
        ResolveCase{"NothingIsSystem", nlohmann::json::object(), kUiLocaleAuto, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Case and surrounding spaces are ignored; a single letter, another language or empty text all
// give kUiLocaleAuto.
TEST(UiLocaleValue, FromLocaleText) {
  EXPECT_EQ(ui_locale_value("ZH-cn"), kUiLocaleChinese);
  EXPECT_EQ(ui_locale_value(" en "), kUiLocaleEnglish);
  EXPECT_EQ(ui_locale_value("e"), kUiLocaleAuto);
  EXPECT_EQ(ui_locale_value("fr"), kUiLocaleAuto);
  EXPECT_EQ(ui_locale_value(""), kUiLocaleAuto);
}

class DefaultsTool : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("zx-defaults-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Writes a /bin/sh script into the scratch folder and makes it executable with mode 0755, so it
  // can be launched by path.
  std::filesystem::path script(const std::string& name, const std::string& body) {
    const auto path = dir_ / name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), 0755);
    return path;
  }
  std::filesystem::path dir_;
};

TEST_F(DefaultsTool, RunsTheToolAtItsPathWithItsArguments) {
  // The script prints an English-first list only when its arguments are exactly "read -g
  // AppleLanguages", so a true result proves the probe passed them.
  const auto tool =
      script("tool", "[ \"$*\" = 'read -g AppleLanguages' ] && printf '(\\n    \"en-CN\"\\n)\\n'\n");
  auto probe = system_language_probe(tool.string());
  // Every variable reads as unset, so only the tool decides.
  probe.read_env = [](const char*) { return std::optional<std::string>(); };
  EXPECT_TRUE(detect_system_language_with(probe));
}

TEST_F(DefaultsTool, OneFirstOnThePathNeverRuns) {
  const auto marker = dir_ / "ran";
  script("defaults", "touch '" + marker.string() + "'; echo '(\"en\")'\n");
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (dir_.string() + ":" + old_path).c_str(), 1);
  // The probe points at a path that does not exist, so the launch fails instead of resolving the
  // name through PATH.
  auto probe = system_language_probe((dir_ / "missing" / "defaults").string());
  probe.read_env = [](const char*) { return std::optional<std::string>(); };
  const bool english = detect_system_language_with(probe);
  ::setenv("PATH", old_path.c_str(), 1);
  // A Chinese result and no marker show that the script on PATH never ran and that the failed
  // launch gave no answer.
  EXPECT_FALSE(english);
  EXPECT_FALSE(std::filesystem::exists(marker));
}

}  // namespace
}  // namespace zx
