/*
 * Covers the library gate. check_library rejects libraries in a fixed order, each rejection with a
 * Message error. serialize_library writes a pretty, sorted document up to a 30,000,000-byte limit.
 * active_remote is an exact lookup. A refused save touches nothing on disk. check_message turns
 * each check into one string, empty meaning accepted, so case tables can be compared with a single
 * expectation.
 */
#include "store/library_gate.hpp"

#include "library_fixtures.hpp"
#include "store/config_store.hpp"

#include <gtest/gtest.h>

namespace zx {
namespace {

using test::make_library;
using test::make_remote;

// Besides returning the text, this asserts that every refusal is of the Message kind, so a gate
// error coming back as Io or Json also fails the calling test.
std::string check_message(const RemoteLibrary& library,
                          std::optional<std::string_view> platform = std::nullopt) {
  auto checked = check_library(library, platform);
  if (checked) return "";
  EXPECT_EQ(checked.error().kind, ConfigStoreError::Kind::Message);
  return checked.error().text;
}

TEST(LibraryGate, ChecksInOrder) {
  struct Case {
    std::string name;
    RemoteLibrary library;
    std::string expected;
  };
  // The cases sit in a named vector, and the order of the checks shows in the expected texts. A
  // library with no remotes passes whatever active holds. With two remotes, an empty active and an
  // unknown active give the same message.
  std::vector<Case> cases;
  cases.push_back({"empty library, empty active", RemoteLibrary{}, ""});
  {
    RemoteLibrary library;
    library.active = "whatever";
    cases.push_back({"no remotes, any active", library, ""});
  }
  cases.push_back({"24 remotes", make_library(24), ""});
  cases.push_back({"25 remotes", make_library(25), "最多保存 24 只遥控器"});
  {
    RemoteLibrary library = make_library(1);
    library.version = 1;
    cases.push_back({"version 1", library, "不支持的配置版本"});
  }
  {
    RemoteLibrary library = make_library(2);
    library.active = "";
    cases.push_back({"remotes without active", library, "缺少当前遥控器"});
    library.active = "nope";
    cases.push_back({"active naming no remote", library, "缺少当前遥控器"});
  }
  {
    RemoteLibrary library = make_library(2);
    // Copying r0's id into the second remote makes the ids repeat while each remote on its own
    // stays valid.
    library.remotes[1].id = "r0";
    cases.push_back({"repeated id", library, "遥控器标识无效"});
    // The second remote's own validation comes before the repeated id.
    library.remotes[1].name = "   ";
    cases.push_back({"repeated id, bad name", library, "遥控器名称应为 1–100 字"});
  }
  {
    RemoteLibrary library = make_library(2);
    library.remotes[1].id = "bad id";
    cases.push_back({"remote validation passes through", library, "遥控器标识无效"});
  }
  for (const auto& c : cases) EXPECT_EQ(check_message(c.library), c.expected) << c.name;
}

TEST(LibraryGate, PlatformNameReachesRemoteValidation) {
  RemoteLibrary library = make_library(1);
  library.remotes[0].voice.trigger_keys = {"f21"};
  EXPECT_EQ(check_message(library), "");
  // Without a platform, the key f21 passes. With darwin the same library is refused, which shows
  // that the platform argument reaches per-remote validation.
  EXPECT_EQ(check_message(library, "darwin"), "macOS 不支持这个按键，请选择 F1–F20 或其他按键");
}

TEST(LibraryGate, SerialisesThePrettyDocument) {
  RemoteLibrary library;
  library.settings = nlohmann::json::parse(R"({"theme":"dark","language":"zh","nested":{"b":1,"a":[]}})");
  const auto text = serialize_library(library);
  ASSERT_TRUE(text);
  // The expected text uses two-space indentation and the fixed top-level order version, remotes,
  // active, settings. Settings keys are sorted at every depth (a before b inside nested), and
  // there is no trailing newline.
  EXPECT_EQ(*text,
            "{\n"
            "  \"version\": 2,\n"
            "  \"remotes\": [],\n"
            "  \"active\": \"\",\n"
            "  \"settings\": {\n"
            "    \"language\": \"zh\",\n"
            "    \"nested\": {\n"
            "      \"a\": [],\n"
            "      \"b\": 1\n"
            "    },\n"
            "    \"theme\": \"dark\"\n"
            "  }\n"
            "}");
}

TEST(LibraryGate, SizeLimitIsThirtyMillionBytes) {
  RemoteLibrary library = make_library(1);
  library.settings["padding"] = "";
  // base is the size with an empty padding string. Each 'x' adds exactly one byte, so a padding of
  // 30,000,000 minus base characters hits the limit exactly: that size is accepted, and one byte
  // more is refused.
  const std::size_t base = serialize_library(library)->size();
  library.settings["padding"] = std::string(30'000'000 - base, 'x');
  const auto exact = serialize_library(library);
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->size(), 30'000'000u);
  library.settings["padding"] = std::string(30'000'001 - base, 'x');
  const auto over = serialize_library(library);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), ConfigStoreError::message("配置总量超过 30 MB，请减少图片大小"));
}

// The lookup is case-sensitive (R1 does not find r1), and an empty active gives null rather than
// the first remote.
TEST(LibraryGate, ActiveRemoteIsAnExactLookupWithoutFallback) {
  RemoteLibrary library = make_library(3);
  library.active = "r1";
  ASSERT_NE(active_remote(library), nullptr);
  EXPECT_EQ(active_remote(library)->id, "r1");
  library.active = "R1";
  EXPECT_EQ(active_remote(library), nullptr);
  library.active = "";
  EXPECT_EQ(active_remote(library), nullptr);
}

TEST(LibraryGate, RefusedLibraryTouchesNoFile) {
  test::ScratchDir dir;
  // Twenty-five remotes fail in the gate before any file work begins, so the scratch directory
  // stays empty.
  const auto saved = save_library_checked(dir.path(), make_library(25), "darwin", std::nullopt);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().text, "最多保存 24 只遥控器");
  EXPECT_TRUE(test::list_dir(dir.path()).empty());  // not even the lock file
}

}  // namespace
}  // namespace zx
