/*
 * Checks build_tray_menu_model as a pure function from a remote library, the paused flag, the
 * language flag and the phone status to a menu tree, with no shell involved. Entries are located
 * by id with find_tray_entry, which also reaches entries inside submenus, such as the placeholders
 * that are absent from the top level. Tests that depend on language run once for each language
 * through a bool parameter.
 */
#include "tray/tray_menu.hpp"

#include <gtest/gtest.h>

namespace zx {
namespace {

// Builds a remote with no connections and an explicitly given active profile, so a test can mark a
// profile other than the first, or leave it empty.
Remote remote(std::string id, std::string name, std::vector<std::pair<std::string, std::string>> profiles,
              std::string active_profile) {
  Remote r;
  r.id = std::move(id);
  r.name = std::move(name);
  for (auto& [pid, pname] : profiles) {
    Profile p;
    p.id = pid;
    p.name = pname;
    r.profiles.push_back(p);
  }
  r.active_profile_id = std::move(active_profile);
  return r;
}

// The argument order differs from build_tray_menu_model: english comes before paused here. Both
// default to false, so build(library) returns the Chinese menu in the running state.
Menu build(const RemoteLibrary& library, bool english = false, bool paused = false,
           PhoneRemoteStatus phone = {}) {
  return build_tray_menu_model(library, paused, english, phone);
}

// Flattens one menu level into ids, writing "-" for each separator, so a whole layout, separators
// included, compares as a single vector.
std::vector<std::string> ids(const std::vector<MenuEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.kind == MenuEntry::Kind::Separator ? "-" : e.id);
  return out;
}

class TrayMenuModel : public testing::TestWithParam<bool> {};

TEST_P(TrayMenuModel, NoRemotesShowsDisabledPlaceholders) {
  const bool en = GetParam();
  RemoteLibrary library;
  const auto menu = build(library, en);
  const std::string text = en ? "No remote added" : "未添加遥控器";
  for (const char* id : {"tray_no_remote", "tray_no_profile"}) {
    const auto* entry = find_tray_entry(menu, id);
    ASSERT_NE(entry, nullptr) << id;
    EXPECT_EQ(entry->text, text);
    EXPECT_FALSE(entry->enabled);
  }
  // Top-level order for an empty library; the two placeholders are not at this level, so
  // find_tray_entry above must have found them inside submenus.
  EXPECT_EQ(ids(menu.entries),
            (std::vector<std::string>{"tray_show", "tray_remotes", "tray_profiles", "-", "tray_settings",
                                      "tray_perms", "tray_onboarding", "tray_update", "-", "tray_stop_voice",
                                      "tray_pause", "tray_cycle_profile", "-", "tray_quit"}));
  EXPECT_EQ(find_tray_entry(menu, "tray_pause")->text, en ? "Pause Remotes" : "暂停遥控器");
  EXPECT_EQ(find_tray_entry(menu, "tray_quit")->text, en ? "Quit" : "退出");
}

TEST_P(TrayMenuModel, PhoneSection) {
  const bool en = GetParam();
  RemoteLibrary library;
  PhoneRemoteStatus phone;
  phone.enabled = true;
  // Three clients, two of them authed: the label counts only the authed ones, giving 2.
  for (const bool authed : {true, false, true}) {
    PhoneClientEntry client;
    client.authed = authed;
    phone.clients.push_back(client);
  }
  auto menu = build(library, en, false, phone);
  EXPECT_EQ(find_tray_entry(menu, "tray_phone")->text,
            en ? "Phone QR Remote (2 connected)" : "微信扫码遥控（已连接 2 台）");
  EXPECT_EQ(find_tray_entry(menu, "tray_phone_disconnect")->text,
            en ? "Disconnect All Phones" : "断开所有手机");
  // With the phone section shown, index 3 is still the separator that closes the first block.
  EXPECT_EQ(ids(menu.entries)[3], "-");

  // With a single unauthed client the label switches to waiting, and the disconnect entry is left
  // out.
  phone.clients.resize(1);
  phone.clients[0].authed = false;
  menu = build(library, en, false, phone);
  EXPECT_EQ(find_tray_entry(menu, "tray_phone")->text,
            en ? "Phone QR Remote (Waiting)" : "微信扫码遥控（等待手机连接）");
  EXPECT_EQ(find_tray_entry(menu, "tray_phone_disconnect"), nullptr);
}

TEST_P(TrayMenuModel, PausedSaysResume) {
  RemoteLibrary library;
  const auto menu = build(library, GetParam(), true);
  EXPECT_EQ(find_tray_entry(menu, "tray_pause")->text, GetParam() ? "Resume Remotes" : "恢复遥控器");
}

// Names each instance after its language instead of the bool value.
INSTANTIATE_TEST_SUITE_P(Languages, TrayMenuModel, testing::Bool(),
                         [](const auto& info) { return info.param ? "English" : "Chinese"; });

// Labels are copied literally, so "_" and "&" stay as written. The profile list comes from the
// active remote, and its check mark follows active_profile_id rather than the first profile.
TEST(TrayMenuModel, RemotesAndProfilesWithMarksAndLiteralLabels) {
  RemoteLibrary library;
  library.remotes = {remote("a", "A_B", {{"p1", "Day"}, {"p2", "&Night"}}, "p2"),
                     remote("b", "Other", {}, "")};
  library.active = "a";
  const auto menu = build(library);
  const auto* remotes = find_tray_entry(menu, "tray_remotes");
  ASSERT_EQ(remotes->children.size(), 2u);
  EXPECT_EQ(remotes->children[0].id, "tray_remote:a");
  EXPECT_EQ(remotes->children[0].kind, MenuEntry::Kind::Check);
  EXPECT_EQ(remotes->children[0].text, "A_B");
  EXPECT_TRUE(remotes->children[0].checked);
  EXPECT_FALSE(remotes->children[1].checked);
  const auto* profiles = find_tray_entry(menu, "tray_profiles");
  EXPECT_EQ(ids(profiles->children), (std::vector<std::string>{"tray_profile:p1", "tray_profile:p2"}));
  EXPECT_FALSE(profiles->children[0].checked);
  EXPECT_TRUE(profiles->children[1].checked);
  EXPECT_EQ(profiles->children[1].text, "&Night");

  // Both an active remote with no profiles and an active id that matches no remote fall back to
  // the no-profile placeholder.
  library.active = "b";  // active remote without profiles
  EXPECT_NE(find_tray_entry(build(library), "tray_no_profile"), nullptr);
  library.active = "gone";
  EXPECT_NE(find_tray_entry(build(library), "tray_no_profile"), nullptr);
}

// Both helpers take the english flag directly and need no library.
TEST(TrayTexts, TooltipAndTitle) {
  EXPECT_EQ(tray_tooltip(false), "Zentravox · 遥控器后台运行中");
  EXPECT_EQ(tray_tooltip(true), "Zentravox · Running in background");
  EXPECT_EQ(main_window_title(true), "Zentravox · Remotes & Voice");
  EXPECT_EQ(main_window_title(false), "Zentravox · 遥控器与语音");
}

}  // namespace
}  // namespace zx
