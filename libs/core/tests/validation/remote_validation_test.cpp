/*
 * Tests the remote, profile and raw-packet validators by starting from a record that passes,
 * applying one change per case, and comparing the returned message with the expected text. A
 * passing result is written as kOk. valid_remote and valid_profile build the baseline, which is
 * one USB connection and one profile with two buttons on distinct triggers. run_remote_cases and
 * run_profile_cases rebuild that baseline for every case, so no change carries over into the next
 * one. Several cases fix which error is reported when two checks fail at once. The last test
 * validates a realistic remote read from the fuzz corpus and shows that one key rule depends on
 * the platform string.
 */
#include "validation/remote_validation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using zx::Action;
using zx::ActionKind;
using zx::AppLayer;
using zx::Button;
using zx::Connection;
using zx::ConnectionTransport;
using zx::OverrideGesture;
using zx::Profile;
using zx::Remote;

// Marks success in the expected column. outcome returns it for any passing result, so one string
// field can hold either success or an error text.
constexpr const char* kOk = "";

// Turns the result into a single string so that EXPECT_EQ prints the actual error message when a
// case fails.
std::string outcome(const zx::ValidationResult& r) {
  return r ? std::string(kOk) : r.error();
}

// Every button gets the same non-blank name. An empty trigger stands for an unlearned button, and
// two of those do not collide.
Button button(std::string id, std::string trigger) {
  Button b;
  b.id = std::move(id);
  b.name = "按钮";
  b.trigger = std::move(trigger);
  return b;
}

// The two triggers differ, so the baseline never hits the "same trigger twice" rule. The id
// parameter lets tests build several profiles or deliberately duplicate ones.
Profile valid_profile(std::string id = "p1") {
  Profile p;
  p.id = std::move(id);
  p.name = "默认方案";
  p.buttons = {button("b1", "hid:7:40"), button("b2", "hid:12:233")};
  return p;
}

// The id uses only letters, digits, a hyphen and an underscore. active_profile_id names the only
// profile, so the baseline passes and each case differs from it in one respect.
Remote valid_remote() {
  Remote r;
  r.id = "my-remote_01";
  r.name = "客厅遥控器";
  r.connections = {Connection{ConnectionTransport::Usb, 0x0416, 0x0602, {}, std::nullopt}};
  r.profiles = {valid_profile()};
  r.active_profile_id = "p1";
  return r;
}

// Fields left at their defaults are empty strings. The raw-packet table shows that empty transport
// and hex fields are accepted.
zx::RawKeyPacket packet(std::string source, std::string transport = "", std::string press = "",
                        std::string release = "") {
  zx::RawKeyPacket k;
  k.source = std::move(source);
  k.transport = std::move(transport);
  k.press_hex = std::move(press);
  k.release_hex = std::move(release);
  return k;
}

// Short action builders used by the gesture and override tables.
Action of(ActionKind kind) {
  return Action::of_kind(kind);
}
Action mouse(zx::MouseTarget target) {
  Action a = of(ActionKind::Mouse);
  a.mouse_button = target;
  return a;
}
// A Common action targeting "copy", used wherever a case needs some valid action on a second
// gesture or in an override.
Action copy() {
  Action a = of(ActionKind::Common);
  a.target = "copy";
  return a;
}

// Used with the multi-byte character "遥". 100 copies are 300 bytes in UTF-8 and still pass, while
// 101 copies fail, so the name limit counts characters rather than bytes.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// name labels the failure output, and change edits a fresh valid_remote before validation.
struct RemoteCase {
  const char* name;
  std::function<void(Remote&)> change;
  std::string expected;
};

// Every remote case is validated for the "darwin" platform.
void run_remote_cases(const std::vector<RemoteCase>& cases) {
  for (const RemoteCase& c : cases) {
    Remote r = valid_remote();
    c.change(r);
    EXPECT_EQ(outcome(zx::validate_remote(r, "darwin")), c.expected) << c.name;
  }
}

TEST(ValidateRemote, ValidRemotePasses) {
  EXPECT_EQ(outcome(zx::validate_remote(valid_remote(), "darwin")), kOk);
}

// The id cases show that a remote id must be 1 to 64 ASCII bytes with no blank, and that non-ASCII
// text is rejected.
TEST(ValidateRemote, IdentityAndConnections) {
  const std::string units = "接收端标识无效";
  // A 64-character lower-case hex unit is the form USB accepts. The same length in upper case is
  // rejected.
  const std::string hex64(64, 'a');
  run_remote_cases({
      {"blank in id", [](Remote& r) { r.id = "my remote"; }, "遥控器标识无效"},
      {"65-byte id", [](Remote& r) { r.id = std::string(65, 'a'); }, "遥控器标识无效"},
      {"64-byte id", [](Remote& r) { r.id = std::string(64, 'a'); }, kOk},
      {"empty id", [](Remote& r) { r.id = ""; }, "遥控器标识无效"},
      {"Chinese id", [](Remote& r) { r.id = "遥控"; }, "遥控器标识无效"},
      {"100 characters", [](Remote& r) { r.name = repeat("遥", 100); }, kOk},
      {"101 characters", [](Remote& r) { r.name = repeat("遥", 101); }, "遥控器名称应为 1–100 字"},
      {"spaces only", [](Remote& r) { r.name = "   "; }, "遥控器名称应为 1–100 字"},
      {"no connection", [](Remote& r) { r.connections.clear(); }, "每只遥控器接受 1–8 种接收端"},
      {"nine connections",
       [](Remote& r) {
         // The product ids differ, so the nine connections are all distinct and only the count of
         // 9 (limit 8) can fail.
         r.connections.clear();
         for (std::uint16_t i = 0; i < 9; ++i)
           r.connections.push_back({ConnectionTransport::Usb, 1, i, {}, {}});
       },
       "每只遥控器接受 1–8 种接收端"},
      {"USB unit is an address", [](Remote& r) { r.connections[0].units = {"AA:BB:CC:DD:EE:FF"}; }, units},
      {"Bluetooth unit is an address",
       [](Remote& r) {
         // A MAC-style unit that fails on USB is accepted once the transport is Bluetooth.
         r.connections[0].transport = ConnectionTransport::Bluetooth;
         r.connections[0].units = {"AA:BB:CC:DD:EE:FF"};
       },
       kOk},
      {"units differing in case",
       [](Remote& r) {
         // These two units differ only in letter case, and the pair is rejected, so units are
         // compared without regard to case.
         r.connections[0].transport = ConnectionTransport::Bluetooth;
         r.connections[0].units = {"AA:BB:CC:DD:EE:FF", "aa:bb:cc:dd:ee:ff"};
       },
       units},
      {"hex unit", [&](Remote& r) { r.connections[0].units = {hex64}; }, kOk},
      {"upper-case hex unit", [](Remote& r) { r.connections[0].units = {std::string(64, 'A')}; }, units},
      {"17 units",
       [](Remote& r) {
         // Adds 17 units to the baseline's empty list. Each unit is 63 'a' followed by the
         // character at index i of the literal.
         for (int i = 0; i < 17; ++i)
           r.connections[0].units.push_back(std::string(63, 'a') + "0123456789abcdefg"[i]);
       },
       units},
      {"vendor id source on USB", [](Remote& r) { r.connections[0].vendor_id_source = 1; },
       "蓝牙厂商编号来源无效"},
      {"vendor id source 3 on Bluetooth",
       [](Remote& r) {
         // Source 3 is rejected on Bluetooth, while a later case accepts source 2. On USB, setting
         // any source fails.
         r.connections[0].transport = ConnectionTransport::Bluetooth;
         r.connections[0].vendor_id_source = 3;
       },
       "蓝牙厂商编号来源无效"},
      {"same receiver twice",
       [&](Remote& r) {
         // Same transport, vendor and product as the baseline; the different unit list does not
         // make it a second receiver.
         r.connections.push_back({ConnectionTransport::Usb, 0x0416, 0x0602, {hex64}, {}});
       },
       "同一种接收端只能登记一次"},
      {"USB and Bluetooth with the same ids",
       [](Remote& r) {
         // Transport is part of the receiver's identity, so USB and Bluetooth with equal ids may
         // coexist.
         r.connections.push_back({ConnectionTransport::Bluetooth, 0x0416, 0x0602, {}, {}});
       },
       kOk},
      {"Bluetooth with and without source",
       [](Remote& r) {
         // Two Bluetooth entries that differ only in vendor id source count as distinct receivers.
         r.connections = {{ConnectionTransport::Bluetooth, 1, 2, {}, {}},
                          {ConnectionTransport::Bluetooth, 1, 2, {}, 2}};
       },
       kOk},
  });
}

// The gain cases bound the range at 0 to 24 inclusive. -0.0 passes, but 24.01, -0.5, NaN and
// infinity fail.
TEST(ValidateRemote, VoiceProfilesAndActiveProfile) {
  run_remote_cases({
      {"gain 24", [](Remote& r) { r.voice.gain_db = 24.0f; }, kOk},
      {"gain 24.01", [](Remote& r) { r.voice.gain_db = 24.01f; }, "语音增益无效"},
      {"gain -0.5", [](Remote& r) { r.voice.gain_db = -0.5f; }, "语音增益无效"},
      {"gain -0", [](Remote& r) { r.voice.gain_db = -0.0f; }, kOk},
      {"gain NaN", [](Remote& r) { r.voice.gain_db = std::numeric_limits<float>::quiet_NaN(); },
       "语音增益无效"},
      {"gain infinite", [](Remote& r) { r.voice.gain_db = std::numeric_limits<float>::infinity(); },
       "语音增益无效"},
      {"empty trigger keys", [](Remote& r) { r.voice.trigger_keys.clear(); }, "请选择一个按键或组合键"},
      {"f24 trigger key", [](Remote& r) { r.voice.trigger_keys = {"f24"}; },
       "macOS 不支持这个按键，请选择 F1–F20 或其他按键"},
      {"computer mic without protocol", [](Remote& r) { r.voice.mic_source = zx::MicSource::Computer; }, kOk},
      {"remote mic without protocol", [](Remote& r) { r.voice.mic_source = zx::MicSource::Remote; },
       "这只遥控器不支持遥控器麦克风"},
      {"remote mic with protocol",
       [](Remote& r) {
         // A remote microphone is accepted only when the remote also declares a voice protocol.
         r.voice.mic_source = zx::MicSource::Remote;
         r.voice_protocol = zx::VoiceProtocol::Usb04160602;
       },
       kOk},
      {"no profile",
       [](Remote& r) {
         // active_profile_id is cleared as well, so that only the profile count (0, outside 1–24)
         // fails.
         r.profiles.clear();
         r.active_profile_id.clear();
       },
       "每只遥控器保存 1–24 个配置方案"},
      {"25 profiles",
       [](Remote& r) {
         r.profiles.clear();
         // The ids p0 to p24 are distinct, so only the count of 25 can fail.
         for (int i = 0; i < 25; ++i) r.profiles.push_back(valid_profile("p" + std::to_string(i)));
       },
       "每只遥控器保存 1–24 个配置方案"},
      {"duplicate profile id", [](Remote& r) { r.profiles.push_back(valid_profile("p1")); },
       "配置方案标识重复"},
      {"two empty profile ids",
       [](Remote& r) {
         // Two empty ids count as a duplicate, not as two missing ids.
         r.profiles = {valid_profile(""), valid_profile("")};
         r.active_profile_id.clear();
       },
       "配置方案标识重复"},
      {"profile errors come first",
       [](Remote& r) {
         // The added profile both repeats "p1" and has version 2. The version error wins, so each
         // profile is validated before ids are compared.
         r.profiles.push_back(valid_profile("p1"));
         r.profiles[1].version = 2;
       },
       "不支持的配置版本"},
      {"bad key id", [](Remote& r) { r.profiles[0].buttons[0].trigger = "hid:8:1"; }, "遥控器的实体键码无效"},
      {"bad extra key id", [](Remote& r) { r.profiles[0].buttons[0].extra_triggers = {"btle:1A:00"}; },
       "遥控器的实体键码无效"},
      {"fixed role skips the grammar",
       [](Remote& r) {
         // The reported error is the role message, not the key-id one, even though "custom-key"
         // does not follow the hid form.
         r.profiles[0].buttons[0].trigger = "custom-key";
         r.profiles[0].buttons[0].role = "tv-power";
       },
       "按钮角色标识无效"},
      {"accepted key ids",
       [](Remote& r) {
         // A decimal field with leading zeros ("00233") is accepted, as is the "atv:voice" form.
         r.profiles[0].buttons[0].trigger = "hid:12:00233";
         r.profiles[0].buttons[1].trigger = "atv:voice";
       },
       kOk},
      {"empty active profile", [](Remote& r) { r.active_profile_id.clear(); }, kOk},
      {"unknown active profile", [](Remote& r) { r.active_profile_id = "nope"; }, "当前配置方案无效"},
  });
}

struct ProfileCase {
  const char* name;
  std::function<void(Profile&)> change;
  std::string expected;
};

// Same pattern as run_remote_cases, but for a profile checked on its own under "darwin".
void run_profile_cases(const std::vector<ProfileCase>& cases) {
  for (const ProfileCase& c : cases) {
    Profile p = valid_profile();
    c.change(p);
    EXPECT_EQ(outcome(zx::validate_profile(p, "darwin")), c.expected) << c.name;
  }
}

// The button cases bound the count at 128, ids at non-empty and unique, and triggers at 200 bytes.
TEST(ValidateProfile, Buttons) {
  // One message covers every trigger collision, whether it is within a button or across buttons,
  // and between primary triggers and extras.
  const std::string taken = "同一实体键不能绑定两个按钮";
  run_profile_cases({
      {"valid", [](Profile&) {}, kOk},
      {"version 2", [](Profile& p) { p.version = 2; }, "不支持的配置版本"},
      {"blank name", [](Profile& p) { p.name = " \t"; }, "设备名称应为 1–100 字"},
      {"129 buttons",
       [](Profile& p) {
         // The buttons are unlearned with unique ids, so the count of 129 is the only fault.
         p.buttons.clear();
         for (int i = 0; i < 129; ++i) p.buttons.push_back(button("b" + std::to_string(i), ""));
       },
       "每个设备最多 128 个按钮"},
      {"128 buttons",
       [](Profile& p) {
         p.buttons.clear();
         for (int i = 0; i < 128; ++i) p.buttons.push_back(button("b" + std::to_string(i), ""));
       },
       kOk},
      {"empty button id", [](Profile& p) { p.buttons[0].id = ""; }, "按钮标识重复或无效"},
      {"duplicate button id", [](Profile& p) { p.buttons[1].id = "b1"; }, "按钮标识重复或无效"},
      {"blank button name", [](Profile& p) { p.buttons[0].name = " "; }, "按钮名称无效"},
      {"201-byte trigger", [](Profile& p) { p.buttons[0].trigger = std::string(201, 'x'); },
       "实体按键标识无效"},
      {"same trigger twice", [](Profile& p) { p.buttons[1].trigger = "hid:7:40"; }, taken},
      {"two unlearned buttons", [](Profile& p) { p.buttons[0].trigger = p.buttons[1].trigger = ""; }, kOk},
      {"extra repeats own trigger", [](Profile& p) { p.buttons[0].extra_triggers = {"hid:7:40"}; }, taken},
      {"extra repeats earlier extra",
       [](Profile& p) {
         // An extra repeated inside the same button collides with itself.
         p.buttons[0].extra_triggers = {"hid:7:41", "hid:7:41"};
       },
       taken},
      {"extra repeats earlier button", [](Profile& p) { p.buttons[1].extra_triggers = {"hid:7:40"}; }, taken},
      {"trigger repeats earlier extra",
       [](Profile& p) {
         // An earlier extra blocks a later button's primary trigger, just as an earlier primary
         // blocks a later extra.
         p.buttons[0].extra_triggers = {"hid:7:50"};
         p.buttons[1].trigger = "hid:7:50";
       },
       taken},
      {"16 extras",
       [](Profile& p) {
         // Sixteen extras are rejected with the extras message, which puts the limit below 16.
         for (int i = 0; i < 16; ++i)
           p.buttons[0].extra_triggers.push_back("hid:7:" + std::to_string(100 + i));
       },
       "附加实体按键标识无效"},
      {"extras without trigger",
       [](Profile& p) {
         // Extras are rejected when the button has no primary trigger.
         p.buttons[0].trigger = "";
         p.buttons[0].extra_triggers = {"hid:7:41"};
       },
       "附加实体按键标识缺少主键码"},
      {"empty extra", [](Profile& p) { p.buttons[0].extra_triggers = {""}; }, "实体按键标识无效"},
      {"unknown role", [](Profile& p) { p.buttons[0].role = "menu"; }, "按钮角色标识无效"},
      {"known roles",
       [](Profile& p) {
         // "star" and "voice" are accepted roles. The voice-role button also gets a voice action.
         p.buttons[0].role = "star";
         p.buttons[1].role = "voice";
         p.buttons[1].action = Action::voice();
       },
       kOk},
      {"raw packet source learned", [](Profile& p) { p.buttons[0].raw_packet = packet("learned"); },
       "按键原始报文来源标识无效"},
      {"empty raw packet", [](Profile& p) { p.buttons[0].raw_packet = zx::RawKeyPacket{}; },
       "按键原始报文来源标识无效"},
      {"rect half",
       [](Profile& p) {
         // The fields read as left, top, width and height. Here the right and bottom edges land
         // exactly on 1.0, which passes.
         p.buttons[0].rect = {0.5, 0.5, 0.5, 0.5};
       },
       kOk},
      {"rect a bit wide",
       [](Profile& p) {
         // The right edge is 1.0000001, an overshoot of 1e-7, which is beyond the allowed
         // tolerance.
         p.buttons[0].rect = {0.5, 0.5, 0.5000001, 0.5};
       },
       "按钮区域超出图片范围"},
      {"rect within the tolerance",
       [](Profile& p) {
         // An overshoot of 5e-10 is within the tolerance and passes.
         p.buttons[0].rect = {0.5, 0.5, 0.5000000005, 0.5};
       },
       kOk},
      {"rect left 1",
       [](Profile& p) {
         // A left edge of 1.0 puts the right edge at 1.1, outside the image.
         p.buttons[0].rect = {1.0, 0, 0.1, 0.1};
       },
       "按钮区域超出图片范围"},
      {"rect zero width",
       [](Profile& p) {
         // Zero width is rejected, so an area must have positive size.
         p.buttons[0].rect = {0.1, 0.1, 0, 0.1};
       },
       "按钮区域超出图片范围"},
      {"rect negative top",
       [](Profile& p) {
         p.buttons[0].rect = {0.1, -0.1, 0.1, 0.1};
       },
       "按钮区域超出图片范围"},
      {"rect NaN",
       [](Profile& p) {
         // A NaN coordinate fails the bounds check.
         p.buttons[0].rect = {0.1, std::nan(""), 0.1, 0.1};
       },
       "按钮区域超出图片范围"},
      {"action error passes through",
       [](Profile& p) { p.buttons[0].double_action = Action::of_kind(ActionKind::Shortcut); },
       "请选择一个按键或组合键"},
  });
}

// The gesture cases show that repeat_single and hold_single belong only on long press. Voice and
// mouse actions belong only on single press, only left, right or middle mouse is allowed, and a
// mouse binding excludes double and long actions.
TEST(ValidateProfile, GestureRules) {
  run_profile_cases({
      {"repeat_single on action", [](Profile& p) { p.buttons[0].action = of(ActionKind::RepeatSingle); },
       "「连发单击动作」只能用于长按手势"},
      {"repeat_single on long", [](Profile& p) { p.buttons[0].long_action = of(ActionKind::RepeatSingle); },
       kOk},
      {"hold_single on double", [](Profile& p) { p.buttons[0].double_action = of(ActionKind::HoldSingle); },
       "「按住不放」只能用于长按手势"},
      {"voice on long", [](Profile& p) { p.buttons[0].long_action = Action::voice(); },
       "双击和长按不支持语音动作"},
      {"mouse on double", [](Profile& p) { p.buttons[0].double_action = mouse(zx::MouseTarget::Left); },
       "双击和长按不支持鼠标按键"},
      {"left mouse alone", [](Profile& p) { p.buttons[0].action = mouse(zx::MouseTarget::Left); }, kOk},
      {"left_double mouse", [](Profile& p) { p.buttons[0].action = mouse(zx::MouseTarget::LeftDouble); },
       "实体按键只支持绑定鼠标左键、右键或中键"},
      {"mouse with a double action",
       [](Profile& p) {
         p.buttons[0].action = mouse(zx::MouseTarget::Right);
         p.buttons[0].double_action = copy();
       },
       "绑定鼠标按键后不能同时设置双击或长按"},
      {"mouse-move bound to its own button",
       [](Profile& p) {
         // Binding "ok" to the very button that opens mouse-move mode is rejected.
         Action a = of(ActionKind::MouseMove);
         a.mouse_move_spec.bindings = {{"ok", "b1"}};
         p.buttons[0].action = a;
       },
       "打开鼠标移动模式的按键不能同时作为方向键或确定键，否则无法退出"},
      {"mouse-move back on its own button",
       [](Profile& p) {
         // "back" on the opening button passes, so only the direction and ok bindings are checked
         // against it.
         Action a = of(ActionKind::MouseMove);
         a.mouse_move_spec.bindings = {{"back", "b1"}, {"ok", "b2"}};
         p.buttons[0].long_action = a;
       },
       kOk},
  });
}

// Every layer gets the same non-blank name. Only the id and app id vary between cases.
AppLayer layer(std::string id, std::string app) {
  AppLayer l;
  l.id = std::move(id);
  l.app_id = std::move(app);
  l.name = "微信";
  return l;
}

// Layer limits are 32 layers, ids of 1 to 100 bytes that are unique, and unique app ids without
// paths. The image may be at most 12,000,000 bytes.
TEST(ValidateProfile, AppLayersAndImage) {
  run_profile_cases({
      {"valid layer",
       [](Profile& p) {
         // An app id with surrounding blanks and mixed case is accepted.
         p.app_layers = {layer("l1", " EXE:WeChat.exe ")};
         // overrides map a button id to a gesture and then to an action.
         p.app_layers[0].overrides["b1"][OverrideGesture::Single] = copy();
       },
       kOk},
      {"33 layers",
       [](Profile& p) {
         // Layer ids and app ids are all distinct, so the count of 33 is the only fault.
         for (int i = 0; i < 33; ++i)
           p.app_layers.push_back(layer("l" + std::to_string(i), "com.app" + std::to_string(i)));
       },
       "每个设备最多 32 个应用层"},
      {"empty layer id", [](Profile& p) { p.app_layers = {layer("", "com.a")}; }, "应用层标识重复或无效"},
      {"101-byte layer id", [](Profile& p) { p.app_layers = {layer(std::string(101, 'l'), "com.a")}; },
       "应用层标识重复或无效"},
      {"duplicate layer id",
       [](Profile& p) {
         p.app_layers = {layer("l", "com.a"), layer("l", "com.b")};
       },
       "应用层标识重复或无效"},
      {"bad app id", [](Profile& p) { p.app_layers = {layer("l", "/Applications/X.app")}; },
       "应用标识不能包含路径"},
      {"own app id", [](Profile& p) { p.app_layers = {layer("l", "ORG.ZENTRAVOX.DESKTOP")}; },
       "不能为当前遥控器软件自身创建应用层"},
      {"same app twice",
       [](Profile& p) {
         // These two app ids differ only in blanks and case, and they are rejected as the same
         // app.
         p.app_layers = {layer("l1", "exe:WeChat.exe"), layer("l2", " exe:wechat.EXE")};
       },
       "同一应用不能重复创建应用层"},
      {"blank layer name",
       [](Profile& p) {
         p.app_layers = {layer("l1", "com.a")};
         p.app_layers[0].name = "";
       },
       "应用层名称应为 1–100 字"},
      {"unknown button",
       [](Profile& p) {
         p.app_layers = {layer("l1", "com.a")};
         p.app_layers[0].overrides["nope"][OverrideGesture::Single] = copy();
       },
       "应用层引用了不存在的按钮"},
      {"voice button",
       [](Profile& p) {
         // A button with the "voice" role cannot be overridden by a layer.
         p.buttons[1].role = "voice";
         p.app_layers = {layer("l1", "com.a")};
         p.app_layers[0].overrides["b2"][OverrideGesture::Single] = copy();
       },
       "固定按键不支持应用层覆盖"},
      {"fixed tv button",
       [](Profile& p) {
         // The role "tv-tv" is itself invalid, and the button's own role check is reported before
         // the layer's fixed-key rule.
         p.buttons[1].role = "tv-tv";
         p.app_layers = {layer("l1", "com.a")};
         p.app_layers[0].overrides["b2"][OverrideGesture::Single] = copy();
       },
       "按钮角色标识无效"},  // the button's own role check comes first
      {"fixed key by id: power",
       [](Profile& p) {
         // Fixed keys are also recognized by the button id "tv-power" or "tv-tv", with no role
         // set.
         p.buttons[1].id = "tv-power";
         p.app_layers = {layer("l1", "com.a")};
         p.app_layers[0].overrides["tv-power"][OverrideGesture::Single] = copy();
       },
       "固定按键不支持应用层覆盖"},
      {"fixed key by id: tv",
       [](Profile& p) {
         p.buttons[1].id = "tv-tv";
         p.app_layers = {layer("l1", "com.a")};
         p.app_layers[0].overrides["tv-tv"][OverrideGesture::Long] = copy();
       },
       "固定按键不支持应用层覆盖"},
      {"empty override",
       [](Profile& p) {
         p.app_layers = {layer("l1", "com.a")};
         // operator[] creates an empty gesture map for b1, and an empty map is rejected.
         p.app_layers[0].overrides["b1"];
       },
       "应用层按键覆盖不能为空"},
      {"override action error",
       [](Profile& p) {
         p.app_layers = {layer("l1", "com.a")};
         p.app_layers[0].overrides["b1"][OverrideGesture::Long] = of(ActionKind::Shortcut);
       },
       "请选择一个按键或组合键"},
      {"voice on double override",
       [](Profile& p) {
         p.app_layers = {layer("l1", "com.a")};
         p.app_layers[0].overrides["b1"][OverrideGesture::Double] = Action::voice();
       },
       "双击和长按不支持语音动作"},
      {"repeat_single on single override",
       [](Profile& p) {
         p.app_layers = {layer("l1", "com.a")};
         p.app_layers[0].overrides["b1"][OverrideGesture::Single] = of(ActionKind::RepeatSingle);
       },
       "「连发单击动作」只能用于长按手势"},
      {"mouse override with long none",
       [](Profile& p) {
         p.app_layers = {layer("l1", "com.a")};
         p.app_layers[0].overrides["b1"][OverrideGesture::Single] = mouse(zx::MouseTarget::Middle);
         // A Long override set to none does not count as a second gesture beside the mouse
         // binding.
         p.app_layers[0].overrides["b1"][OverrideGesture::Long] = Action::none();
       },
       kOk},
      {"mouse override with a double",
       [](Profile& p) {
         p.app_layers = {layer("l1", "com.a")};
         p.app_layers[0].overrides["b1"][OverrideGesture::Single] = mouse(zx::MouseTarget::Middle);
         p.app_layers[0].overrides["b1"][OverrideGesture::Double] = copy();
       },
       "绑定鼠标按键后不能同时设置双击或长按"},
      {"left_double override",
       [](Profile& p) {
         p.app_layers = {layer("l1", "com.a")};
         p.app_layers[0].overrides["b1"][OverrideGesture::Single] = mouse(zx::MouseTarget::LeftDouble);
       },
       "实体按键只支持绑定鼠标左键、右键或中键"},
      {"mouse-move override on its button",
       [](Profile& p) {
         // Binding the direction "up" to b2 while b2's own long override opens mouse-move mode is
         // rejected.
         Action a = of(ActionKind::MouseMove);
         a.mouse_move_spec.bindings = {{"up", "b2"}};
         p.app_layers = {layer("l1", "com.a")};
         p.app_layers[0].overrides["b2"][OverrideGesture::Long] = a;
       },
       "打开鼠标移动模式的按键不能同时作为方向键或确定键，否则无法退出"},
      {"image of 12,000,000 bytes", [](Profile& p) { p.image = std::string(12'000'000, 'A'); }, kOk},
      {"image of 12,000,001 bytes", [](Profile& p) { p.image = std::string(12'000'001, 'A'); },
       "设备图片过大"},
      {"image checked last",
       [](Profile& p) {
         // The layer error is reported instead of the size error, so the image is checked after
         // the layers.
         p.image = std::string(12'000'001, 'A');
         p.app_layers = {layer("l1", "com.a"), layer("l1", "com.b")};
       },
       "应用层标识重复或无效"},
  });
}

// The table shows that the source is case-sensitive ("derived", "captured"), the transport may be
// up to 32 bytes, and hex fields need an even length of mixed-case digits. 256 hex characters
// pass, while 258 fail.
TEST(ValidateRawKeyPacket, Table) {
  struct Case {
    zx::RawKeyPacket packet;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {packet("derived"), kOk},
      {packet("captured", std::string(32, 't'), "0A0b", ""), kOk},
      {packet("Captured"), "按键原始报文来源标识无效"},
      {packet("captured", std::string(33, 't')), "按键原始报文通道标识无效"},
      {packet("captured", "", "0a0"), "按键原始报文十六进制数据无效"},
      {packet("captured", "", "", "0g"), "按键原始报文十六进制数据无效"},
      {packet("captured", "", std::string(256, 'f')), kOk},
      {packet("captured", "", std::string(258, 'f')), "按键原始报文十六进制数据无效"},
  };
  // The index labels the failing row, since packets have no printable name.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(outcome(zx::validate_raw_key_packet(cases[i].packet)), cases[i].expected) << "case " << i;
  }
}

}  // namespace

namespace {

// A whole remote as the front end sends it, read by the record readers and validated.
TEST(ValidateRemote, RealisticDocumentPasses) {
  // The path is built from ZX_SOURCE_DIR, so the test depends on that macro pointing at the source
  // tree.
  std::ifstream in(std::string(ZX_SOURCE_DIR) + "/libs/core/fuzz/corpus/zx_fuzz_validation/remote.json");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Stops the test if the file is missing or empty, so parse never runs on nothing.
  ASSERT_FALSE(text.empty());
  // read_remote returns a value or an error; the error text is printed if reading fails.
  auto remote = zx::read_remote(nlohmann::json::parse(text));
  ASSERT_TRUE(remote.has_value()) << remote.error();
  EXPECT_EQ(outcome(zx::validate_remote(*remote, "darwin")), kOk);
  // After these keys are set, the same remote is rejected for "darwin" and accepted for "linux",
  // so this key check depends on the platform argument.
  remote->profiles[0].buttons[0].action.keys = {"cmd", "f+21"};
  EXPECT_EQ(outcome(zx::validate_remote(*remote, "darwin")),
            "macOS 不支持这个按键，请选择 F1–F20 或其他按键");
  EXPECT_EQ(outcome(zx::validate_remote(*remote, "linux")), kOk);
}

}  // namespace
