/*
 * Pins the JSON the engine sends to the UI and the texts behind it: every notification type and
 * HUD snapshot kind, each with its exact key order. It also covers grid and mouse-move snapshots
 * built from overlay state, action descriptions, cheat-sheet entries and rectangles, the notes
 * that voice outputs produce, and which overlays may replace others. Expected JSON is compared as
 * whole strings, so field order, omitted fields and null handling are all part of the contract. A
 * HudChanged note is the snapshot's own JSON with a type field placed first.
 */
#include "engine/ui_notification.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "engine/action_description.hpp"
#include "engine/cheat_sheet.hpp"
#include "engine/voice_outputs.hpp"
#include "engine_fixture.hpp"

namespace zx {
namespace {

using engine_test::shortcut;

TEST(UiNotificationJson, EveryTypeInItsKeyOrder) {
  RawKeyPacket packet;
  packet.source = "captured";
  packet.transport = "usb_direct";
  packet.vendor = 1046;
  packet.product = 1538;
  packet.press_hex = "0400";
  const SourceStatus status{"usb:0416:0602", SourceTransport::UsbDirect,
                            Readiness::unavailable(StatusCode::WaitingForDevice, "等"), Readiness::ready(),
                            true};
  // An absent optional is handled per field: learned_key leaves out raw_packet entirely, while
  // key_pressed writes layer_name as null and battery writes percent as null. Vendor and product
  // are written in decimal.
  const std::vector<std::pair<UiNotification, std::string>> cases = {
      {ToastNote{"已保存", false}, R"({"type":"toast","message":"已保存","is_error":false})"},
      {HudChanged{HudHidden{}}, R"({"type":"hud_changed","kind":"hidden"})"},
      {StatusChanged{status},
       R"({"type":"status_changed","source_id":"usb:0416:0602","transport":"usb_direct",)"
       R"("keys":{"state":"unavailable","code":"waiting_for_device","hint":"等"},"voice":{"state":"ready"},)"
       R"("exclusive_keys":true})"},
      {LearnedKey{"hid:7:40", true, std::nullopt},
       R"({"type":"learned_key","trigger":"hid:7:40","down":true})"},
      {LearnedKey{"hid:7:40", false, packet},
       R"({"type":"learned_key","trigger":"hid:7:40","down":false,"raw_packet":{"source":"captured",)"
       R"("transport":"usb_direct","vendor":1046,"product":1538,"press_hex":"0400"}})"},
      {KeyPressed{"btn", "确定", true, false, std::nullopt},
       R"({"type":"key_pressed","button_id":"btn","button_name":"确定","down":true,"configured":false,"layer_name":null})"},
      {KeyPressed{"btn", "OK", false, true, "微信"},
       R"({"type":"key_pressed","button_id":"btn","button_name":"OK","down":false,"configured":true,"layer_name":"微信"})"},
      {LibraryChanged{}, R"({"type":"library_changed"})"},
      {KeysDropped{0x0416, 0x0602}, R"({"type":"keys_dropped","vendor":1046,"product":1538})"},
      {VoiceActive{false}, R"({"type":"voice_active","active":false})"},
      {VoiceLevelNote{42}, R"({"type":"voice_level","level":42})"},
      {BatteryNote{"r1", 80}, R"({"type":"battery","remote_id":"r1","percent":80})"},
      {BatteryNote{"r1", std::nullopt}, R"({"type":"battery","remote_id":"r1","percent":null})"},
  };
  for (const auto& [note, json] : cases) EXPECT_EQ(ui_notification_to_json(note), json);
}

TEST(HudSnapshotJson, EveryKind) {
  NineKeyHud nine;
  nine.mode_label = "拼音";
  nine.draft = "64";
  nine.candidates = {"你", "米"};
  nine.selected = 1;
  nine.notice = "";
  nine.pinyin = "mi";
  nine.highlight = "4";
  nine.key_names = {{"confirm", "OK"}, {"back", "返回"}};
  // Some values never reach the JSON: the cheat sheet's trailing number and the toast's expiry are
  // dropped. key_names comes out sorted by key, back before confirm, and symbol_mode is written
  // even though it was never set.
  const std::vector<std::pair<HudSnapshot, std::string>> cases = {
      {HudHidden{}, R"({"kind":"hidden"})"},
      {HudGrid{"面板", {HudCell{1, "复制", "⌘/Win+C", false}, HudCell{2, "格位 2", "", true}}, 0},
       R"({"kind":"grid","title":"面板","cells":[{"index":1,"title":"复制","action_kind":"⌘/Win+C","empty":false},)"
       R"({"index":2,"title":"格位 2","action_kind":"","empty":true}],"selected":0})"},
      {nine,
       R"({"kind":"nine_key","mode_label":"拼音","draft":"64","candidates":["你","米"],"selected":1,)"
       R"("symbol_mode":false,"notice":"","pinyin":"mi","highlight":"4","key_names":{"back":"返回","confirm":"OK"}})"},
      {CheatSheetOverlay{"客厅",
                         "默认",
                         {CheatSheetEntry{"OK", "A", "", "按住 cmd", {350, 400, 300, 120}}},
                         "r",
                         "p",
                         "",
                         5},
       R"({"kind":"cheat_sheet","remote_name":"客厅","profile_name":"默认","entries":[{"name":"OK","tap":"A",)"
       R"("double":"","hold":"按住 cmd","rect":[350,400,300,120]}],"remote_id":"r","profile_id":"p","layer_id":""})"},
      {HudAppSwitcher{}, R"({"kind":"app_switcher"})"},
      {VoiceStatusOverlay{"正在收音 · 遥控器麦克风", true, 7},
       R"({"kind":"voice_status","label":"正在收音 · 遥控器麦克风","remote_mic":true,"level":7})"},
      {HudMouseMove{"up_left", true, "鼠标", "确定", ""},
       R"({"kind":"mouse_move","active_dir":"up_left","left_held":true,"opener_label":"鼠标","ok_label":"确定","back_label":""})"},
      {ToastOverlay{"出错了", 9999, true}, R"({"kind":"toast","message":"出错了","is_error":true})"},
  };
  for (const auto& [snapshot, json] : cases) {
    EXPECT_EQ(hud_snapshot_to_json(snapshot), json);
    // The hud_changed form must equal the snapshot JSON with the type field inserted right after
    // its opening brace.
    EXPECT_EQ(ui_notification_to_json(HudChanged{snapshot}), R"({"type":"hud_changed",)" + json.substr(1));
  }
}

// An empty title becomes a numbered placeholder from the one-based index, and a single-space title
// is kept as is. action_kind holds the action's description. Only the cell with no action is
// empty; the third cell has an empty title but is not empty.
TEST(HudSnapshot, GridCellsAndTheMouseMoveFallback) {
  GridOverlay grid;
  grid.title = "G";
  grid.cells = {GridCell{"", Action::none()}, GridCell{" ", shortcut({"a"})},
                GridCell{"", shortcut({"cmd", "c"})}};
  grid.selected = 2;
  const auto snapshot = std::get<HudGrid>(hud_snapshot_of(grid, std::nullopt));
  EXPECT_EQ(snapshot.cells[0], (HudCell{1, "格位 1", "", true}));
  EXPECT_EQ(snapshot.cells[1], (HudCell{2, " ", "A", false})) << "a title of one space stays";
  EXPECT_EQ(snapshot.cells[2], (HudCell{3, "格位 3", "⌘/Win+C", false}));

  // With right, up and down all set, the direction is right, not up_right or down_right, so the
  // opposing vertical flags cancel.
  MouseMoveMode mode;
  mode.moving_right = true;
  mode.moving_up = true;
  mode.moving_down = true;
  const auto mouse = hud_snapshot_of(IdleOverlay{}, mode);
  ASSERT_TRUE(std::holds_alternative<HudMouseMove>(mouse));
  EXPECT_EQ(std::get<HudMouseMove>(mouse).active_dir, "right");
  EXPECT_TRUE(std::holds_alternative<HudHidden>(hud_snapshot_of(IdleOverlay{}, std::nullopt)));
  EXPECT_TRUE(std::holds_alternative<HudGrid>(hud_snapshot_of(grid, mode))) << "an open overlay wins";
}

Action with_target(ActionKind kind, std::string target) {
  Action action = Action::of_kind(kind);
  action.target = std::move(target);
  return action;
}

TEST(DescribeAction, EveryKind) {
  Action hold = Action::of_kind(ActionKind::Hold);
  hold.keys = {"cmd", "shift"};
  Action text = Action::of_kind(ActionKind::Text);
  text.text = "你好世界abcdefghij";
  Action macro = Action::of_kind(ActionKind::Macro);
  macro.steps.resize(3);
  Action ui = Action::of_kind(ActionKind::UiElement);
  ui.op = UiElementOp::Focus;
  ui.ui_element_spec.label = "  发送 ";
  Action ui_blank = Action::of_kind(ActionKind::UiElement);
  Action menu = Action::of_kind(ActionKind::AppMenu);
  menu.app_menu_spec.path = {"文件", "新建"};
  Action mouse = Action::of_kind(ActionKind::Mouse);
  mouse.mouse_button = MouseTarget::Middle;
  // Worked cases: modifier names map to fixed labels and other key names are upper-cased, so Cmd
  // becomes CMD and f5 becomes F5. A Common target missing from the catalog is shown raw, and a
  // file shows its base name while / stays whole. Text is cut to 12 characters, four Chinese ones
  // plus abcdefgh. A blank grid target or UI label falls back to a generic label, and a padded
  // label is trimmed.
  const std::vector<std::pair<Action, std::string>> cases = {
      {Action::none(), ""},
      {shortcut({"ctrl", "shift", "alt", "cmd", "rctrl", "rshift", "ralt", "rcmd", "f5", "Cmd"}),
       "Ctrl+Shift+Alt/⌥+⌘/Win+右Ctrl+右Shift+右Alt/⌥+右⌘/Win+F5+CMD"},
      {with_target(ActionKind::Common, "no_such_target"), "no_such_target"},
      {hold, "按住 cmd+shift"},
      {with_target(ActionKind::ToggleApp, "/Applications/Safari.app"), "应用: Safari"},
      {with_target(ActionKind::File, "/Users/me/报告.pdf"), "打开 报告.pdf"},
      {with_target(ActionKind::File, "/"), "打开 /"},
      {Action::of_kind(ActionKind::MinimizeWindow), "最小化窗口"},
      {Action::of_kind(ActionKind::CloseWindow), "关闭窗口"},
      {Action::of_kind(ActionKind::QuitApp), "退出应用"},
      {Action::voice(), "语音输入"},
      {text, "输入「你好世界abcdefgh」"},
      {with_target(ActionKind::Grid, " "), "九宫格面板"},
      {with_target(ActionKind::Grid, "常用"), "九宫格 · 常用"},
      {Action::of_kind(ActionKind::NineKey), "九键输入"},
      {Action::of_kind(ActionKind::CheatSheet), "键位速查"},
      {macro, "动作链 (3 步)"},
      {with_target(ActionKind::Macro, "晨间"), "动作链 · 晨间"},
      {Action::of_kind(ActionKind::CycleProfile), "切换配置方案"},
      {ui, "聚焦 发送"},
      {ui_blank, "点击 控件"},
      {menu, "菜单 文件/新建"},
      {mouse, "鼠标中键"},
      {Action::of_kind(ActionKind::MouseMove), "鼠标移动模式"},
      {with_target(ActionKind::MacShortcut, "晚安"), "快捷指令 · 晚安"},
      {Action::of_kind(ActionKind::RepeatSingle), "连发单击"},
      {Action::of_kind(ActionKind::HoldSingle), "按住不放"},
  };
  for (const auto& [action, text_expected] : cases) {
    EXPECT_EQ(describe_action(action), text_expected) << action_kind_name(action);
  }
  const auto common_name = describe_action(with_target(ActionKind::Common, "volume_up"));
  EXPECT_NE(common_name, "volume_up") << "a catalog target shows its label";
}

TEST(CheatSheet, RectanglesInThousandths) {
  EXPECT_EQ(rect_thousandths(0.25), 250);
  EXPECT_EQ(rect_thousandths(0.0125), 13);
  EXPECT_EQ(rect_thousandths(-0.0125), -13);
  EXPECT_EQ(rect_thousandths(3000000.0), 2147483647);
  EXPECT_EQ(rect_thousandths(-3000000.0), -2147483648);
  EXPECT_EQ(rect_thousandths(std::nan("")), 0);

  // Only ok gets an entry, because the button with id tv-power is left out. Its tap shows the
  // layer's override as B, and its hold column describes the cheat-sheet action.
  Button power = engine_test::button("tv-power", "hid:12:48", shortcut({"a"}));
  Button ok = engine_test::button("ok", "hid:7:40", shortcut({"a"}), Action::none(),
                                  Action::of_kind(ActionKind::CheatSheet));
  AppLayer layer;
  layer.overrides["ok"][OverrideGesture::Single] = shortcut({"b"});
  const std::vector<Button> buttons{power, ok};
  const auto entries = build_cheat_sheet_entries(buttons, &layer);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0], (CheatSheetEntry{"ok", "B", "", "键位速查", {350, 400, 300, 120}}));
}

TEST(VoiceOutputs, LevelRefreshAndTheTakesEnd) {
  EngineState engine;
  UiNotifications notes;
  // Starting a take on the remote mic shows the voice status overlay and sends two notes.
  apply_voice_outputs(engine, {VoiceStarted{true}}, 0, notes);
  ASSERT_TRUE(std::holds_alternative<VoiceStatusOverlay>(engine.overlay));
  EXPECT_EQ(notes.size(), 2u);

  struct Step {
    std::uint8_t level;
    bool refreshes;
  };
  // Each level sends one note. A second, refresh note comes only when the level moved far enough:
  // 52 after 50 adds none, while 54, 5 and the first 0 refresh, and a repeated 0 does not.
  for (const Step& step :
       std::vector<Step>{{50, true}, {52, false}, {54, true}, {5, true}, {0, true}, {0, false}}) {
    notes.clear();
    apply_voice_outputs(engine, {VoiceLevel{step.level}}, 0, notes);
    EXPECT_EQ(notes.size(), step.refreshes ? 2u : 1u) << int(step.level);
  }

  // Ending the take sets the level to 0, marks voice inactive, hides the HUD and records the take
  // in the event log.
  notes.clear();
  apply_voice_outputs(engine, {VoiceStopped{}}, 0, notes);
  EXPECT_EQ(engine_test::notification_json(notes),
            (std::vector<std::string>{R"({"type":"voice_level","level":0})",
                                      R"({"type":"voice_active","active":false})",
                                      R"({"type":"hud_changed","kind":"hidden"})"}));
  ASSERT_NE(engine.event_log.last_take_record(), nullptr);

  // With show_voice_hud off, starting sends no overlay. The limit then ends the take, and its
  // message arrives both as a toast note and as a toast HUD.
  engine.library.settings["show_voice_hud"] = false;
  notes.clear();
  apply_voice_outputs(engine, {VoiceStarted{false}, VoiceLimitReached{}}, 100, notes);
  EXPECT_EQ(
      engine_test::notification_json(notes),
      (std::vector<std::string>{
          R"({"type":"voice_active","active":true})", R"({"type":"voice_level","level":0})",
          R"({"type":"voice_active","active":false})",
          R"({"type":"toast","message":"已达到单次 60 秒录音上限，自动结束本次语音","is_error":false})",
          R"({"type":"hud_changed","kind":"toast","message":"已达到单次 60 秒录音上限，自动结束本次语音","is_error":false})"}));
}

// A toast or a voice status never replaces an open grid, and show_voice_status_overlay returns
// false when refused. Over a voice status, a toast shown at UINT64_MAX - 5 clamps its expiry at
// UINT64_MAX. A voice status replaces a toast and resets the level to 0. read_show_voice_hud turns
// the HUD off only for a boolean false; a string value or a missing key leaves it on.
TEST(OverlayState, ToastsAndTheVoiceStatusNeverDisplaceAKeyTakingOverlay) {
  OverlayState overlay = GridOverlay{};
  show_toast_overlay(overlay, "x", true, 0);
  EXPECT_TRUE(std::holds_alternative<GridOverlay>(overlay));
  EXPECT_FALSE(show_voice_status_overlay(overlay, "v", true));
  overlay = VoiceStatusOverlay{"v", true, 9};
  show_toast_overlay(overlay, "x", true, UINT64_MAX - 5);
  EXPECT_EQ(overlay, OverlayState{(ToastOverlay{"x", UINT64_MAX, true})});
  EXPECT_TRUE(show_voice_status_overlay(overlay, "v", false));
  EXPECT_EQ(overlay, OverlayState{(VoiceStatusOverlay{"v", false, 0})});
  EXPECT_FALSE(read_show_voice_hud(nlohmann::json{{"show_voice_hud", false}}));
  EXPECT_TRUE(read_show_voice_hud(nlohmann::json{{"show_voice_hud", "no"}}));
  EXPECT_TRUE(read_show_voice_hud(nlohmann::json::object()));
}

}  // namespace
}  // namespace zx
