// The Phone page's readers and list rules without a server: the settings patch, the application ids and
// the panel import file.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/json_parse.hpp"
#include "phone_remote/phone_app_list.hpp"
#include "phone_remote/phone_modes_transfer.hpp"
#include "phone_remote/phone_settings_patch.hpp"

namespace zx {
namespace {

using nlohmann::json;

// A blank preferred_ip clears the stored address, while surrounding spaces are trimmed and an
// unknown key such as "extra" is ignored. The array form is positional (address, port, voice):
// null keeps the old value, port 80 comes out as 1024, and false turns voice off.
TEST(PhoneSettingsPatch, ReadsObjectsAndArraysAndAppliesTheRepairs) {
  DesktopConfig config;
  config.preferred_ip = "10.0.0.2";
  apply_settings_patch(config, *read_settings_patch(json{{"preferred_ip", "   "}}));
  EXPECT_EQ(config.preferred_ip, std::nullopt);
  apply_settings_patch(config, *read_settings_patch(json{{"preferred_ip", " 192.168.1.5 "}, {"extra", 1}}));
  EXPECT_EQ(config.preferred_ip, "192.168.1.5");
  apply_settings_patch(config, *read_settings_patch(json::array({nullptr, 80, false})));
  EXPECT_EQ(config.preferred_ip, "192.168.1.5");  // null leaves it
  EXPECT_EQ(config.preferred_port, 1024);
  EXPECT_FALSE(config.voice_enabled);
  // A null voice_enabled keeps the earlier false while the port in the same patch still applies.
  apply_settings_patch(config,
                       *read_settings_patch(json{{"preferred_port", 9000}, {"voice_enabled", nullptr}}));
  EXPECT_EQ(config.preferred_port, 9000);
  EXPECT_FALSE(config.voice_enabled);
}

// Ports outside 0..65535 fail as values, while strings and fractional numbers fail as types. The
// array form takes three slots, so four are refused, and a bare string is not a patch at all.
TEST(PhoneSettingsPatch, RefusesWrongTypesRangesAndRepeatedKeys) {
  const std::vector<std::pair<json, std::string>> cases = {
      {json{{"preferred_port", 70000}}, "invalid value"},
      {json{{"preferred_port", -1}}, "invalid value"},
      {json{{"preferred_port", "80"}}, "invalid type"},
      {json{{"preferred_port", 80.5}}, "invalid type"},
      {json{{"voice_enabled", "yes"}}, "invalid type"},
      {json{{"preferred_ip", 5}}, "invalid type"},
      {json::array({nullptr, nullptr, nullptr, nullptr}), "invalid length"},
      {json("patch"), "invalid type"},
  };
  for (const auto& [patch, fragment] : cases) {
    const auto read = read_settings_patch(patch);
    ASSERT_FALSE(read.has_value()) << patch.dump();
    EXPECT_NE(read.error().find(fragment), std::string::npos) << patch.dump() << ": " << read.error();
  }
  // Parsed this way, the repeated key is kept visible to read_settings_patch, which refuses it
  // with "duplicate field" instead of taking the last value.
  const auto repeated = parse_json_marking_duplicates(R"({"voice_enabled":true,"voice_enabled":false})");
  ASSERT_TRUE(repeated.has_value());
  const auto read = read_settings_patch(*repeated);
  ASSERT_FALSE(read.has_value());
  EXPECT_NE(read.error().find("duplicate field"), std::string::npos) << read.error();
}

// Ids are lower-cased with each run of other characters folded into one underscore and the ends
// trimmed, and clashes get _2, _3. A blank name falls back to the last path part without ".app",
// even with a trailing slash. Non-ASCII letters are dropped ("ÉCOLE Notes" gives "cole_notes"),
// and a name with nothing left gives "app". The path "/" gets the fallback name.
TEST(PhoneAppList, IdsFromNamesAndPaths) {
  std::vector<LaunchableApp> apps;
  EXPECT_EQ(*add_launchable_app(apps, "", "/Applications/Foo Bar.app"),
            (LaunchableApp{"foo_bar", "Foo Bar", "/Applications/Foo Bar.app"}));
  EXPECT_EQ(add_launchable_app(apps, "Foo-Bar", "/Applications/X.app")->id, "foo_bar_2");
  EXPECT_EQ(add_launchable_app(apps, " Foo--Bar! ", "/Applications/Y.app")->id, "foo_bar_3");
  EXPECT_EQ(add_launchable_app(apps, "  ", "/Applications/Z.app/")->name, "Z");
  EXPECT_EQ(add_launchable_app(apps, "微信", "/Applications/WeChat.app")->id, "app");
  EXPECT_EQ(add_launchable_app(apps, "!!!", "/Applications/Other.app")->id, "app_2");
  EXPECT_EQ(add_launchable_app(apps, "ÉCOLE Notes", "/Users/me/notes")->id, "cole_notes");
  EXPECT_EQ(add_launchable_app(apps, "", "/")->name, "未命名");
  const std::size_t size = apps.size();
  // A listed path answers its entry unchanged, whatever the name.
  EXPECT_EQ(*add_launchable_app(apps, "Other", " /Applications/Foo Bar.app "), apps.front());
  EXPECT_EQ(apps.size(), size);
}

// Empty, blank and NUL-containing paths all get the same invalid-path message and add nothing.
TEST(PhoneAppList, RefusesBadPathsAndAFullList) {
  std::vector<LaunchableApp> apps;
  for (const std::string& path :
       {std::string(""), std::string("   "), std::string("/Applications/A\0B.app", 20)}) {
    EXPECT_EQ(add_launchable_app(apps, "x", path).error(), "程序或文件路径无效");
  }
  EXPECT_TRUE(apps.empty());
  for (int i = 0; i < 64; ++i)
    ASSERT_TRUE(add_launchable_app(apps, "", "/p/" + std::to_string(i)).has_value());
  EXPECT_EQ(add_launchable_app(apps, "", "/p/new").error(), "最多添加 64 个可打开项");
  EXPECT_EQ(add_launchable_app(apps, "", "/p/0").error(), "最多添加 64 个可打开项");
  EXPECT_EQ(apps.size(), 64u);
}

// Repeated leading UTF-8 byte-order marks are skipped. Only object entries whose "components" is a
// non-empty array survive: "b" (empty), 5 (not an object) and "c" (no components) are dropped. The
// items inside components are not checked, so "d" with [1, 2] is kept.
TEST(PhoneModesImport, KeepsPanelsWithComponents) {
  const auto panels = read_imported_modes(
      "\xEF\xBB\xBF\xEF\xBB\xBF"
      R"({"v":1,"custom_modes":[{"id":"a","components":[{"type":"button"}]},{"id":"b","components":[]},)"
      R"(5,{"id":"c"},{"id":"d","components":[1,2]}]})");
  ASSERT_TRUE(panels.has_value()) << panels.error();
  ASSERT_EQ(panels->size(), 2u);
  EXPECT_EQ((*panels)[0]["id"], "a");
  EXPECT_EQ((*panels)[1]["id"], "d");
}

// Unparsable, empty and 200-deep nested text all count as not a modes file. "v" must be the
// integer 1, and a top-level array also fails the version check. "custom_modes" must be an array
// holding at least one panel with components.
TEST(PhoneModesImport, RefusesWithTheThreeMessages) {
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  const std::vector<std::pair<std::string, std::string_view>> cases = {
      {"not json", kNotModesFile},
      {"", kNotModesFile},
      {deep, kNotModesFile},
      {R"({"v":2,"custom_modes":[{"components":[1]}]})", kWrongModesVersion},
      {R"({"v":"1","custom_modes":[{"components":[1]}]})", kWrongModesVersion},
      {R"({"v":1.0,"custom_modes":[{"components":[1]}]})", kWrongModesVersion},
      {R"([1])", kWrongModesVersion},
      {R"({"v":1,"custom_modes":[{"components":[]}]})", kNoImportableModes},
      {R"({"v":1,"custom_modes":{"a":{"components":[1]}}})", kNoImportableModes},
      {R"({"v":1})", kNoImportableModes},
  };
  for (const auto& [text, message] : cases) {
    const auto read = read_imported_modes(text);
    ASSERT_FALSE(read.has_value()) << text;
    EXPECT_EQ(read.error(), message) << text;
  }
}

// Export refuses while no panels are stored. add_pending_modes appends across calls (1 + 2 = 3)
// and stamps the app name with a zero update time.
TEST(PhoneModesImport, PendingPanelsAccumulateAndExportNeedsStoredPanels) {
  DesktopConfig config;
  EXPECT_EQ(export_modes_text(config).error(), kNoStoredModes);
  add_pending_modes(config, {json{{"id", "a"}}});
  add_pending_modes(config, {json{{"id", "b"}}, json{{"id", "c"}}});
  ASSERT_TRUE(config.pending_import.has_value());
  EXPECT_EQ(config.pending_import->custom_modes.size(), 3u);
  EXPECT_EQ(config.pending_import->app, "quobble-remote");
  EXPECT_EQ(config.pending_import->updated_at_ms, 0u);

  config.phone_modes = *config.pending_import;
  const auto text = export_modes_text(config);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, modes_bundle_to_text(*config.phone_modes));
  // The exported text passes the format and version checks, so the only refusal left is about the
  // component-less panels.
  EXPECT_EQ(read_imported_modes(*text).error(), kNoImportableModes);  // those panels have no components
}

}  // namespace
}  // namespace zx
