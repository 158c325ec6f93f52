/*
 * Checks the handler table from phone_input_handlers() by sending it JSON messages through
 * handle_input_message and reading the host calls it causes. The fixture wires a recording input
 * host and a recording voice host to one shared HostCallLog and wraps them in a PhoneServerState
 * and an InputWorkerState. send builds a version-2 message, and ops filters the cumulative log by
 * operation name, so each test can check both the reply and the ordered host calls. clamp_json_int
 * and truncate_text are also tested directly as free functions.
 */
#include "input/input_handlers.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "server/phone_server_state.hpp"
#include "support/fake_clock.hpp"
#include "support/recording_hosts.hpp"

namespace zx {
namespace {

using nlohmann::json;

class InputHandlersTest : public ::testing::Test {
 protected:
  // Both recording hosts append to the same calls_ log, so input and voice calls interleave in the
  // order they happened. host_ is kept so tests can change typing_supported, frontmost, clipboard
  // and failing_keys between sends.
  InputHandlersTest()
      : calls_(std::make_shared<testing::HostCallLog>()),
        host_(std::make_shared<testing::RecordingInputHost>(calls_)),
        state_(config(), {}, host_, std::make_shared<testing::RecordingVoiceHost>(calls_), clock_, "host"),
        worker_{state_, *host_, true, nullptr},
        handlers_(phone_input_handlers()) {}

  // a1's path ends in upper-case ".APP" and still resolves as toggle_app in
  // ActResolvesAppsToToggleOrFile, while a2's text file turns a toggle_app into a file action.
  static DesktopConfig config() {
    DesktopConfig c;
    c.apps = {LaunchableApp{"a1", "Editor", "/Applications/Editor.APP"},
              LaunchableApp{"a2", "Notes", "/Users/me/notes.txt"}};
    return c;
  }

  // The id is set only when one is given, which lets tests show that refusals sent without an id
  // get no reply. The connection id is always 1.
  PhoneReply send(const std::string& type, json data, std::optional<std::string> id = {}) {
    json message{{"v", 2}, {"type", type}, {"data", std::move(data)}};
    if (id) message["id"] = *id;
    return handle_input_message(worker_, handlers_, message, 1);
  }

  // Keeps each logged call whose first element, the op name, is in names, in log order. The log is
  // never cleared inside a test, so counts include every earlier send.
  std::vector<json> ops(std::initializer_list<std::string> names) {
    std::vector<json> out;
    for (const auto& call : calls_->calls())
      if (std::ranges::find(names, call[0].get<std::string>()) != names.end()) out.push_back(call);
    return out;
  }

  // Builds the data object that error replies carry, as code plus msg.
  static json error(std::string code, std::string msg) { return json{{"code", code}, {"msg", msg}}; }

  // clock_ is declared before state_ because members initialize in declaration order and state_'s
  // constructor takes clock_. calls_ likewise precedes host_.
  testing::FakeClock clock_;
  std::shared_ptr<testing::HostCallLog> calls_;
  std::shared_ptr<testing::RecordingInputHost> host_;
  PhoneServerState state_;
  InputWorkerState worker_;
  PhoneInputHandlers handlers_;
};

TEST(ClampJsonInt, ClampsRoundsAndFallsBack) {
  const json data = {{"big", 1e300},
                     {"neg", -1e300},
                     {"half", 2.5},
                     {"nhalf", -2.5},
                     {"nan", NAN},
                     {"int", -20000},
                     {"u", 18446744073709551615ULL},
                     {"text", "5"},
                     {"zero", 0},
                     {"frac", 0.4}};
  // A value past either end of the range clamps to that end instead of falling back to the
  // default.
  EXPECT_EQ(clamp_json_int(data, "big", 0, -10000, 10000), 10000);
  EXPECT_EQ(clamp_json_int(data, "neg", 0, -10000, 10000), -10000);
  // 2.5 becomes 3 and -2.5 becomes -3, so halves round away from zero before the range is applied.
  EXPECT_EQ(clamp_json_int(data, "half", 1, 1, 20), 3);
  EXPECT_EQ(clamp_json_int(data, "nhalf", 0, -10, 10), -3);
  EXPECT_EQ(clamp_json_int(data, "int", 0, -10000, 10000), -10000);
  // The largest unsigned 64-bit value clamps to the maximum rather than wrapping to a negative
  // number.
  EXPECT_EQ(clamp_json_int(data, "u", 0, -10000, 10000), 10000);
  // A string is not parsed: "5" yields the fallback 7, the same as a missing key.
  EXPECT_EQ(clamp_json_int(data, "text", 7, 1, 20), 7);
  EXPECT_EQ(clamp_json_int(data, "missing", 7, 1, 20), 7);
  // Both 0 and 0.4 (which rounds to 0) end at 1, the minimum of the range.
  EXPECT_EQ(clamp_json_int(data, "zero", 1, 1, 20), 1);
  EXPECT_EQ(clamp_json_int(data, "frac", 1, 1, 20), 1);
  // NaN yields 0, which lies inside -3..3, not the fallback 5.
  EXPECT_EQ(clamp_json_int(json{{"n", std::numeric_limits<double>::quiet_NaN()}}, "n", 5, -3, 3), 0);
}

// The limit is 32768 bytes. For three-byte characters, 32768 / 3 = 10922.67, so 10922 whole
// characters (32766 bytes) are kept and no character is split.
TEST(TruncateText, CutsAtACharacterBoundary) {
  EXPECT_EQ(truncate_text(std::string(32768, 'a')).size(), 32768u);
  EXPECT_EQ(truncate_text(std::string(40000, 'a')).size(), 32768u);
  std::string chinese;
  while (chinese.size() < 40000) chinese += "字";  // three bytes each
  EXPECT_EQ(truncate_text(chinese).size(), 32766u);
}

TEST_F(InputHandlersTest, TextIsTypedCutOrPastedWhenTypingIsUnsupported) {
  send("text", {{"text", std::string(40000, 'x')}});
  // The 40000-byte text is typed after being cut to 32768 bytes.
  EXPECT_EQ(ops({"type_text"}).at(0)[1].get<std::string>().size(), 32768u);
  // Empty text is acknowledged but never typed, so the type_text count stays at 1.
  EXPECT_EQ(send("text", {{"text", ""}}, "e")->at("type"), "ack");
  EXPECT_EQ(ops({"type_text"}).size(), 1u);
  host_->typing_supported = false;
  send("text", {{"text", "你好"}});
  // Without typing support, the text goes to the clipboard and is pasted with cmd+v. The last
  // field of each key_event lists the modifiers still held, and it is empty once cmd is released.
  EXPECT_EQ(
      ops({"write_clipboard", "key_event"}),
      (std::vector<json>{
          json::array({"write_clipboard", "你好"}), json::array({"key_event", "cmd", true, {"cmd"}}),
          json::array({"key_event", "v", true, {"cmd"}}), json::array({"key_event", "v", false, {"cmd"}}),
          json::array({"key_event", "cmd", false, json::array()})}));
}

TEST_F(InputHandlersTest, PointerFieldsAreClamped) {
  // dx of 1e9 clamps to 10000, and the string dy falls back to 0.
  send("mouse_move", {{"dx", 1e9}, {"dy", "x"}});
  send("mouse_click", {{"clicks", 2.5}});
  send("mouse", {{"action", "click"}, {"clicks", 0}, {"button", "middle"}});
  // A wheel event with both deltas 0 makes no scroll call, so only the later dy -7 shows up in the
  // log.
  send("mouse_wheel", {{"dx", 0}, {"dy", 0}});
  send("mouse_wheel", {{"dy", -7}});
  EXPECT_EQ(ops({"move_pointer"}), (std::vector<json>{json::array({"move_pointer", 10000, 0, 255})}));
  // Each click logs one press and one release. clicks 2.5 rounds to 3 and clicks 0 clamps up to 1,
  // so four clicks give eight entries.
  const auto presses = ops({"press_pointer_button"});
  ASSERT_EQ(presses.size(), 8u);  // 3 clicks of left, 1 of middle
  EXPECT_EQ(presses.back(), json::array({"press_pointer_button", 2, false, 1}));
  EXPECT_EQ(ops({"scroll_pointer"}), (std::vector<json>{json::array({"scroll_pointer", 0, -7})}));
}

TEST_F(InputHandlersTest, WindowAndAppRefusalsAreAnsweredOnlyWithAnId) {
  // An unknown window op is refused with an error reply when an id is present, and is dropped
  // silently without one.
  EXPECT_EQ(send("window", {{"op", "maximize"}}, "w")->at("data"), error("BAD_REQUEST", "未知的窗口操作"));
  EXPECT_EQ(send("window", {{"op", "maximize"}}), std::nullopt);
  send("window", {{"op", "close"}});
  send("window", {{"op", "quit"}});
  EXPECT_EQ(ops({"window_op"}),
            (std::vector<json>{json::array({"window_op", 0}), json::array({"window_op", 2})}));
  EXPECT_EQ(send("launch_app", {{"app_id", "zz"}}, "l")->at("data"),
            error("APP_NOT_ALLOWED", "未授权的 app: zz"));
  EXPECT_EQ(send("launch_app", {{"app_id", "zz"}}), std::nullopt);
  // Success is acknowledged even without an id; only refusals depend on the id. The ack carries no
  // id field.
  EXPECT_EQ(send("launch_app", {{"app_id", "a1"}}),
            (json{{"v", 2}, {"type", "ack"}, {"data", {{"ok", true}}}}));
  EXPECT_EQ(ops({"open_target"}),
            (std::vector<json>{json::array({"open_target", "/Applications/Editor.APP"})}));
}

TEST_F(InputHandlersTest, ShortcutNamesAreChecked) {
  // Empty, whitespace-only, control-character and 256-character names are all refused.
  for (const std::string& bad : std::vector<std::string>{"", "   ", "a\x01", std::string(256, 'n')})
    EXPECT_EQ(send("run_shortcut", {{"name", bad}}, "r")->at("data"),
              error("BAD_REQUEST", "快捷指令名称无效"));
  EXPECT_EQ(send("run_shortcut", {{"name", "Morning"}})->at("type"), "ack");
  // The act path runs mac_shortcut targets through the same name check, so an embedded newline is
  // refused.
  EXPECT_EQ(send("act", {{"kind", "mac_shortcut"}, {"target", "x\ny"}}, "m")->at("data"),
            error("BAD_REQUEST", "快捷指令名称无效"));
  // Refused names never reach the host: the only call logged is the one valid shortcut.
  EXPECT_EQ(ops({"run_user_shortcut", "run_action"}),
            (std::vector<json>{json::array({"run_user_shortcut", "Morning"})}));
}

TEST_F(InputHandlersTest, ActResolvesAppsToToggleOrFile) {
  // Each app id is replaced by its configured path. a1 stays toggle_app, and a2 becomes a file
  // action.
  send("act", {{"kind", "toggle_app"}, {"target", "a1"}});
  send("act", {{"kind", "toggle_app"}, {"target", "a2"}});
  send("act", {{"kind", "shortcut"}, {"keys", {"cmd", "c"}}});
  // A file act still needs a configured app id; an unknown target is refused as APP_NOT_ALLOWED.
  EXPECT_EQ(send("act", {{"kind", "file"}, {"target", "nope"}}, "f")->at("data"),
            error("APP_NOT_ALLOWED", "未授权的 app: nope"));
  EXPECT_EQ(send("act", {{"kind", "teleport"}}, "t")->at("data"),
            error("UNSUPPORTED", "不支持的动作：teleport"));
  EXPECT_EQ(ops({"run_action"}),
            (std::vector<json>{
                json::array({"run_action", {{"kind", "toggle_app"}, {"target", "/Applications/Editor.APP"}}}),
                json::array({"run_action", {{"kind", "file"}, {"target", "/Users/me/notes.txt"}}}),
                json::array({"run_action", {{"kind", "shortcut"}, {"keys", {"cmd", "c"}}}})}));
}

TEST_F(InputHandlersTest, CommonActionsByKind) {
  send("common", {{"name", "scroll_up"}});
  send("common", {{"name", "volume_down"}});
  send("common", {{"name", "system_settings"}});
  // With system_shortcut_set off, screenshot_full is still logged below as a system_shortcut
  // request.
  host_->system_shortcut_set = false;
  send("common", {{"name", "screenshot_full"}});
  // An unsupported common action is refused as UNSUPPORTED, and its name is quoted in the message.
  EXPECT_EQ(send("common", {{"name", "task_manager"}}, "c")->at("data"),
            error("UNSUPPORTED", "这台电脑不支持「task_manager」"));
  EXPECT_EQ(ops({"scroll_pointer", "media_key", "open_target", "system_shortcut"}),
            (std::vector<json>{json::array({"scroll_pointer", 0, 3}), json::array({"media_key", 1}),
                               json::array({"open_target", "x-apple.systempreferences:"}),
                               json::array({"system_shortcut", "screenshot_full"})}));
  const auto keys = ops({"key_event"});
  ASSERT_EQ(keys.size(), 6u);  // cmd, shift down, 3 tapped, shift, cmd up
  // While the 3 key goes down, both shift and cmd are listed as held.
  EXPECT_EQ(keys[2], json::array({"key_event", "3", true, {"shift", "cmd"}}));
}

TEST_F(InputHandlersTest, PresentationStartFollowsTheFrontApplication) {
  // When the front application is Keynote, ppt_start presses alt+cmd+p; for any other application
  // it presses f5.
  host_->frontmost = "com.apple.iWork.Keynote";
  send("media", {{"action", "ppt_start"}});
  host_->frontmost = "com.other";
  send("media", {{"action", "ppt_start"}});
  EXPECT_EQ(send("media", {{"action", "ppt_rewind"}}, "m")->at("type"), "ack");
  // Collects only key-down events, so the result shows which keys each start pressed.
  std::vector<std::string> downs;
  for (const auto& call : ops({"key_event"}))
    if (call[2].get<bool>()) downs.push_back(call[1].get<std::string>());
  // ppt_rewind is acknowledged but adds no key-down after f5.
  EXPECT_EQ(downs, (std::vector<std::string>{"alt", "cmd", "p", "f5"}));
}

TEST_F(InputHandlersTest, ClipboardPullAnswersWithTheText) {
  host_->clipboard = "剪贴板";
  EXPECT_EQ(send("clipboard_pull", {}, "p"),
            (json{{"v", 2}, {"type", "clipboard_data"}, {"id", "p"}, {"data", {{"text", "剪贴板"}}}}));
  // A non-string text is written to the clipboard as an empty string.
  send("clipboard_push", {{"text", 12}});
  EXPECT_EQ(ops({"write_clipboard"}), (std::vector<json>{json::array({"write_clipboard", ""})}));
}

TEST_F(InputHandlersTest, SemanticActionsAreCaseSensitive) {
  // The lower-case name "pageup" matches no action: it is acknowledged, but no key is sent.
  EXPECT_EQ(send("action", {{"name", "pageup"}}, "a")->at("type"), "ack");
  EXPECT_TRUE(ops({"key_event"}).empty());
  send("action", {{"name", "redo"}});
  EXPECT_EQ(ops({"key_event"}).size(), 6u);
}

TEST_F(InputHandlersTest, AHostFailureEndsOnlyThatMessage) {
  host_->failing_keys = {"v"};
  // The failure is returned as an INTERNAL error that quotes the failing key.
  EXPECT_EQ(send("shortcut", {{"keys", {"cmd", "v"}}}, "s")->at("data"), error("INTERNAL", "key failed: v"));
  // cmd is still released after v fails, so no modifier is left held down.
  EXPECT_EQ(ops({"key_event"}).back(), json::array({"key_event", "cmd", false, json::array()}));
  // The next message is handled normally, so one failure does not affect later messages.
  EXPECT_EQ(send("keyboard", {{"key", "a"}}, "k")->at("type"), "ack");
}

}  // namespace
}  // namespace zx
