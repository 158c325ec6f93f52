// The Phone page's commands through the dispatcher on the headless shell, with the phone server running for
// real on loopback over the recording hosts, phones as WebSocket clients, and the tray the shell records.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "base/clock.hpp"
#include "commands/command_pools.hpp"
#include "commands/dispatcher.hpp"
#include "input/input_handlers.hpp"
#include "json/json_parse.hpp"
#include "phone_remote/phone_modes_transfer.hpp"
#include "phone_remote/phone_status.hpp"
#include "server/test_client.hpp"
#include "shell/headless_shell.hpp"
#include "shell/live_runtime.hpp"
#include "store/store_test_support.hpp"
#include "support/fake_backend.hpp"
#include "support/recording_hosts.hpp"
#include "tray/tray_actions.hpp"
#include "tray/tray_menu.hpp"
#include "tray/tray_refresh.hpp"

namespace zx {
namespace {

using nlohmann::json;
using testing::TestClient;

// Set as the server's token in SetUp and used by paired_phone to pair; the token test checks that
// regenerating replaces it.
constexpr char kToken[] = "0123456789abcdef";

template <typename Predicate>
bool eventually(Predicate predicate, int timeout_ms = 10000) {
  // Polls every 20 ms until the deadline, then checks once more, so a condition met during the
  // last sleep still counts.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    if (predicate()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return predicate();
}

class PhoneRemoteCommandsTest : public ::testing::Test {
 protected:
  // Builds the phone server on loopback with recording hosts that share calls_, wraps it in a live
  // runtime over the fake backend, and starts the headless shell so commands go through the real
  // dispatcher.
  void SetUp() override {
    DesktopConfig config;
    config.token = kToken;
    config.preferred_port = 0;  // repaired to the first free port of the range
    auto state = std::make_shared<PhoneServerState>(
        config, settings_path(), std::make_shared<zx::testing::RecordingInputHost>(calls_),
        std::make_shared<zx::testing::RecordingVoiceHost>(calls_), system_clock(), "test-host");
    state->bind_addr = "127.0.0.1";
    state->lan_sources = LanSources{};
    state->input_handlers = phone_input_handlers();
    runtime_ =
        make_live_runtime(EngineState{}, backend_, std::make_shared<PhoneServer>(state), system_clock());
    // The Chinese locale is set so tray texts can be compared with the Chinese strings below.
    runtime_->ui_locale.store(static_cast<std::uint8_t>(UiLocaleOverride::Chinese));
    shell_.manage(runtime_);
    ShellHandlers handlers;
    // Every invoke is dispatched on pools_, a fixture member that lives as long as the shell.
    handlers.on_invocation = [this](Shell& shell, Invocation invocation) {
      return dispatch_frontend_command(shell, std::move(invocation), pools_);
    };
    shell_.start(AppContext{}, std::move(handlers));
    // What setup installs: the page and the tray hear of every change.
    state->set_status_listener([this](const PhoneStatusChange&) {
      emit_phone_status(shell_);
      request_tray_refresh(shell_);
    });
    TrayIconSpec tray;
    tray.id = std::string(kTrayIconId);
    // The tray must exist for tray_text to find entries; without it tray_text returns empty text.
    ASSERT_TRUE(shell_.create_tray(std::move(tray)));
  }

  void TearDown() override {
    // Stopping the server first ends its sessions; the wait then lets any tray refresh queued by
    // the last status change finish before the fixture is destroyed.
    stop_phone_server(*runtime_->phone);
    wait_for_tray_refreshes(shell_);
  }

  std::filesystem::path settings_path() const { return scratch_.path() / "phone-remote.json"; }
  PhoneServerState& state() { return *runtime_->phone->state(); }

  InvocationOutcome call(const std::string& name, json args = json::object()) {
    const auto answer = shell_.invoke(name, std::move(args))->wait();
    // A call that produced no answer is reported as the error text no answer, kept apart from the
    // command's own errors.
    if (!answer) return std::unexpected(std::string("no answer"));
    return *answer;
  }
  json call_json(const std::string& name, json args = json::object()) {
    const auto answer = call(name, std::move(args));
    // A failed command adds a failure and yields null, so the test carries on and later
    // expectations fail instead of a throw.
    if (!answer) {
      ADD_FAILURE() << name << ": " << answer.error();
      return nullptr;
    }
    return json::parse(*answer);
  }

  json saved() const {
    std::ifstream in(settings_path());
    // Parsing without exceptions returns a discarded value for a missing or broken file, which
    // compares unequal to any expected JSON.
    return json::parse(std::string(std::istreambuf_iterator<char>(in), {}), nullptr, false);
  }

  std::size_t status_events() const {
    std::size_t n = 0;
    // Counts only phone status events among everything the shell emitted.
    for (const auto& e : shell_.events()) n += e.event == kPhoneStatusEvent ? 1 : 0;
    return n;
  }

  std::uint16_t start() {
    const json status = call_json("phone_remote_set_enabled", {{"enabled", true}});
    EXPECT_EQ(status["running"], true);
    // Returns port 0 if the answer lacks one.
    return status.value("port", std::uint16_t{0});
  }

  TestClient paired_phone(std::uint16_t port, const std::string& client = "ios",
                          json features = json::array()) {
    // Connects, upgrades to WebSocket and pairs with the fixture token, the client kind and any
    // feature list; a reply other than ack fails the test, but the client is still returned.
    TestClient phone = TestClient::connect_to(port);
    EXPECT_TRUE(phone.upgrade());
    EXPECT_EQ(phone.pair(kToken, client, std::move(features))["type"], "ack");
    return phone;
  }

  std::string tray_text(std::string_view id) {
    // Waits for queued refreshes so the text reflects the latest status; a missing tray or entry
    // reads as empty.
    wait_for_tray_refreshes(shell_);
    const auto tray = shell_.tray(kTrayIconId);
    if (!tray) return "";
    const MenuEntry* entry = find_tray_entry(tray->menu, id);
    return entry == nullptr ? "" : entry->text;
  }

  test::ScratchDir scratch_;
  std::shared_ptr<zx::testing::HostCallLog> calls_ = std::make_shared<zx::testing::HostCallLog>();
  std::shared_ptr<zx::testing::FakeBackend> backend_ = std::make_shared<zx::testing::FakeBackend>();
  std::shared_ptr<LiveRuntime> runtime_;
  HeadlessShell shell_;
  CommandPools pools_{2, 2};
};

TEST_F(PhoneRemoteCommandsTest, StatusHasItsKeysInOrderAndListsPhonesButNotThePanelEditor) {
  const json stopped = call_json("phone_remote_status");
  std::vector<std::string> keys;
  for (const auto& [key, value] : stopped.items()) keys.push_back(key);
  // nlohmann keeps objects sorted, so the order is read from the text itself.
  const std::string text = *call("phone_remote_status");
  std::vector<std::string> order;
  for (const std::string key : {"enabled",
                                "running",
                                "version",
                                "os",
                                "hostname",
                                "host_ip",
                                "all_ips",
                                "port",
                                "preferred_port",
                                "token",
                                "pair_uri",
                                "qr_svg",
                                "clients",
                                "paired",
                                "apps",
                                "voice_enabled",
                                "voice_ready",
                                "phone_modes",
                                "pending_import",
                                "last_error",
                                "permission_granted",
                                "virtual_mic_installed",
                                "preferred_ip"}) {
    order.push_back(key);
  }
  // 23 keys in all, so the list above names every one.
  ASSERT_EQ(keys.size(), 23u);
  std::size_t at = 0;
  for (const auto& key : order) {
    // Each key is searched for from where the previous one was found, so a key printed earlier
    // than its place in the list is not found and fails.
    const auto found = text.find("\"" + key + "\":", at);
    ASSERT_NE(found, std::string::npos) << key;
    at = found;
  }
  // While stopped, the status shows running false, no phone modes, nothing pending and the
  // configured token.
  EXPECT_EQ(stopped["running"], false);
  EXPECT_EQ(stopped["phone_modes"], nullptr);
  EXPECT_EQ(stopped["pending_import"], 0);
  EXPECT_EQ(stopped["token"], kToken);
  EXPECT_EQ(stopped["permission_granted"], true);  // the fake backend grants access

  const std::uint16_t port = start();
  // Three phones pair but only two are listed: the desktop-kind client is left out, and the others
  // appear in pairing order.
  TestClient editor = paired_phone(port, "desktop");
  TestClient first = paired_phone(port, "ios");
  TestClient second = paired_phone(port, "android");
  // The server registers paired clients on its own threads, so the list is polled.
  ASSERT_TRUE(eventually([&] { return call_json("phone_remote_status")["clients"].size() == 2; }));
  const json clients = call_json("phone_remote_status")["clients"];
  EXPECT_EQ(clients[0]["client_kind"], "ios");
  EXPECT_EQ(clients[1]["client_kind"], "android");
  EXPECT_EQ(clients[0]["authed"], true);
}

TEST_F(PhoneRemoteCommandsTest, SwitchingOnStartsAndSavesAndSwitchingOffStops) {
  const std::size_t before = status_events();
  const std::uint16_t port = start();
  // The port repaired from 0 is at least 8765.
  EXPECT_GE(port, 8765);
  EXPECT_EQ(saved()["enabled"], true);
  EXPECT_GT(status_events(), before);
  // Once running with no phone, the tray's phone entry shows the waiting text; after switching off
  // the entry is gone and reads as empty.
  EXPECT_EQ(tray_text("tray_phone"), "微信扫码遥控（等待手机连接）");

  const json off = call_json("phone_remote_set_enabled", {{"enabled", false}});
  EXPECT_EQ(off["running"], false);
  EXPECT_EQ(off["enabled"], false);
  EXPECT_EQ(saved()["enabled"], false);
  EXPECT_EQ(tray_text("tray_phone"), "");
}

TEST_F(PhoneRemoteCommandsTest, SettingsPatchesSaveAndAPortChangeRestartsOnlyARunningServer) {
  // The address is trimmed and port 80 is raised to 1024; while the server is stopped the patch is
  // only saved.
  json status = call_json("phone_remote_update_settings",
                          {{"patch", {{"preferred_ip", " 192.168.1.5 "}, {"preferred_port", 80}}}});
  EXPECT_EQ(status["preferred_ip"], "192.168.1.5");
  EXPECT_EQ(status["preferred_port"], 1024);
  EXPECT_EQ(status["running"], false);  // stopped: only saved
  EXPECT_EQ(saved()["preferred_port"], 1024);
  // An address of only spaces clears the preferred address to null.
  status = call_json("phone_remote_update_settings", {{"patch", {{"preferred_ip", "   "}}}});
  EXPECT_EQ(status["preferred_ip"], nullptr);

  call_json("phone_remote_update_settings", {{"patch", {{"preferred_port", 8765}}}});
  const std::uint16_t port = start();
  TestClient phone = paired_phone(port);
  // With the server running, a new port restarts it: the paired phone's session ends and the new
  // port accepts upgrades.
  status = call_json("phone_remote_update_settings", {{"patch", {{"preferred_port", 8780}}}});
  EXPECT_EQ(status["running"], true);
  EXPECT_EQ(status["preferred_port"], 8780);
  EXPECT_TRUE(phone.ends());  // the restart closed the old listener's sessions
  TestClient again = TestClient::connect_to(status["port"].get<std::uint16_t>());
  EXPECT_TRUE(again.upgrade());

  // A port above 65535 or below 0, a port given as a string, and a non-boolean voice flag are each
  // refused.
  for (const json& patch : {json{{"preferred_port", 70000}}, json{{"preferred_port", -1}},
                            json{{"preferred_port", "80"}}, json{{"voice_enabled", "no"}}}) {
    const auto answer = call("phone_remote_update_settings", {{"patch", patch}});
    EXPECT_FALSE(answer.has_value()) << patch.dump();
  }
  // A patch naming preferred_port twice is refused as a duplicate field, and the saved port stays
  // 8780.
  const auto repeated =
      parse_json_marking_duplicates(R"({"patch":{"preferred_port":9000,"preferred_port":9001}})");
  const auto answer = call("phone_remote_update_settings", *repeated);
  ASSERT_FALSE(answer.has_value());
  EXPECT_THAT(answer.error(), ::testing::HasSubstr("duplicate field"));
  EXPECT_EQ(saved()["preferred_port"], 8780);
}

TEST_F(PhoneRemoteCommandsTest, AppsAreAddedAndRemovedAndPhonesHearOfIt) {
  const std::uint16_t port = start();
  TestClient phone = paired_phone(port);
  // Reads up to 20 messages, skipping everything but the named event; a null message ends the
  // search early.
  const auto next_event = [&phone](const std::string& name) {
    for (int i = 0; i < 20; ++i) {
      const json message = phone.message();
      if (message.is_null()) return json();
      if (message["type"] == "event" && message["data"]["name"] == name) return message;
    }
    return json();
  };
  // An empty name is taken from the bundle's file name, and the id is that name lower-cased with
  // the space turned into an underscore: Foo Bar gives foo_bar.
  json added = call_json("phone_remote_add_app", {{"name", ""}, {"path", "/Applications/Foo Bar.app"}});
  EXPECT_EQ(added, (json{{"id", "foo_bar"}, {"name", "Foo Bar"}, {"path", "/Applications/Foo Bar.app"}}));
  // Adding the same path again returns the same app, compared as raw text so the key order id,
  // name, path is checked too.
  EXPECT_EQ(*call("phone_remote_add_app", {{"name", ""}, {"path", "/Applications/Foo Bar.app"}}),
            R"({"id":"foo_bar","name":"Foo Bar","path":"/Applications/Foo Bar.app"})");
  EXPECT_EQ(next_event("apps_changed")["data"]["apps"].size(), 1u);
  EXPECT_EQ(next_event("apps_changed")["data"]["apps"].size(), 1u);  // the listed path is announced too
  // An empty path is refused and nothing more is saved.
  EXPECT_EQ(call("phone_remote_add_app", {{"name", "x"}, {"path", ""}}).error(), "程序或文件路径无效");
  EXPECT_EQ(saved()["apps"].size(), 1u);

  // Removing answers JSON null and announces the shorter list to the phone.
  EXPECT_EQ(*call("phone_remote_remove_app", {{"id", "foo_bar"}}), "null");
  EXPECT_EQ(next_event("apps_changed")["data"]["apps"].size(), 0u);
  EXPECT_EQ(saved()["apps"].size(), 0u);
  // The file is deleted so the next lines can show that removing an unknown id still writes the
  // settings.
  std::filesystem::remove(settings_path());
  EXPECT_EQ(*call("phone_remote_remove_app", {{"id", "unknown"}}), "null");
  EXPECT_TRUE(std::filesystem::exists(settings_path()));  // saved all the same
}

TEST_F(PhoneRemoteCommandsTest, ImportsWaitForAPhoneThatTakesThem) {
  const std::string file =
      R"({"v":1,"custom_modes":[{"id":"a","components":[1]},{"id":"b","components":[]}]})";
  // Of the file's two modes only the one with components is counted; with no paired phone nothing
  // is delivered.
  EXPECT_EQ(call_json("phone_remote_import_modes_json", {{"jsonText", file}}),
            (json{{"count", 1}, {"delivered", 0}}));
  // A copy of the file with three leading bytes prepended is accepted as well, and each import
  // adds to the waiting list, so two imports leave 2 pending.
  EXPECT_EQ(call_json("phone_remote_import_modes_json", {{"jsonText", "\xEF\xBB\xBF" + file}}),
            (json{{"count", 1}, {"delivered", 0}}));
  EXPECT_EQ(call_json("phone_remote_status")["pending_import"], 2);
  EXPECT_EQ(saved()["pending_import"]["custom_modes"].size(), 2u);
  const json before = saved();
  // A version other than 1 is refused, and the saved file stays as it was.
  EXPECT_EQ(call("phone_remote_import_modes_json", {{"jsonText", R"({"v":2})"}}).error(),
            "这不是Quobble的配置文件，或者版本不对");
  EXPECT_EQ(saved(), before);  // a failed import changes nothing
  // Waiting panels are saved with the settings; what the file could not hold is refused up front.
  const std::string huge = R"({"v":1,"custom_modes":[{"id":"big","components":[")" +
                           std::string(kMaxPhoneConfigBytes, 'x') + R"("]}]})";
  // A mode whose text alone reaches kMaxPhoneConfigBytes is refused before anything is saved,
  // leaving both the file and the pending count unchanged.
  EXPECT_EQ(call("phone_remote_import_modes_json", {{"jsonText", huge}}).error(), kImportTooLarge);
  EXPECT_EQ(saved(), before);
  EXPECT_EQ(call_json("phone_remote_status")["pending_import"], 2);

  const std::uint16_t port = start();
  // A paired phone without the feature does not take them.
  TestClient plain = paired_phone(port, "ios");
  TestClient taker = paired_phone(port, "android", json::array({"modes_import"}));
  // The phone announcing the feature gets the waiting import when it pairs; the next import is sent.
  EXPECT_EQ(call_json("phone_remote_import_modes_json", {{"jsonText", file}}),
            (json{{"count", 1}, {"delivered", 1}}));
  // The phone that announced modes_import takes this import and the plain phone does not; the loop
  // reads up to 20 messages for its event, stopping at the first null message.
  json event;
  for (int i = 0; i < 20 && event.is_null(); ++i) {
    const json message = taker.message();
    if (message.is_null()) break;
    if (message["type"] == "event" && message["data"]["name"] == "modes_import") event = message;
  }
  ASSERT_FALSE(event.is_null());
  EXPECT_GE(event["data"]["count"].get<int>(), 1);
  EXPECT_EQ(call_json("phone_remote_status")["pending_import"], 0);

  // Delivered imports do not count as a saved phone configuration, so export still has nothing to
  // give; clearing leaves phone_modes null.
  EXPECT_EQ(call("phone_remote_export_modes_json").error(), "当前还没有保存过手机自定义配置");
  const json cleared = call_json("phone_remote_clear_modes");
  EXPECT_EQ(cleared["phone_modes"], nullptr);
}

TEST_F(PhoneRemoteCommandsTest, AnImportNoPhoneReceivedStaysPendingAheadOfLaterOnes) {
  const std::uint16_t port = start();
  TestClient taker = paired_phone(port, "android", json::array({"modes_import"}));
  // Waiting until the server lists the phone makes sure its writer is registered before it is
  // closed.
  ASSERT_TRUE(eventually([&] { return call_json("phone_remote_status")["clients"].size() == 1; }));
  // Every send fails: the socket no longer writes while the connection is still registered.
  {
    std::lock_guard lock(state().writers_mutex);
    // Closing every registered writer under writers_mutex keeps the connections listed while any
    // send to them fails.
    for (auto& [id, writer] : state().writers) writer->close_without_waiting();
  }
  const std::string file = R"({"v":1,"custom_modes":[{"id":"a","components":[1]}]})";
  const auto answer = call_json("phone_remote_import_modes_json", {{"jsonText", file}});
  // With the send failed, the import stays pending and is saved for a later phone.
  EXPECT_EQ(answer["delivered"], 0);
  EXPECT_EQ(call_json("phone_remote_status")["pending_import"], 1);
  EXPECT_EQ(saved()["pending_import"]["custom_modes"][0]["id"], "a");
}

TEST_F(PhoneRemoteCommandsTest, SwitchingVoiceOffEndsAPhonesDictationOnce) {
  const std::uint16_t port = start();
  TestClient phone = paired_phone(port);
  // A voice_down with a session and a 16 kHz mono format starts dictation on the recording voice
  // host.
  phone.send_json({{"type", "voice_down"},
                   {"id", "v"},
                   {"data", {{"session", "s"}, {"format", {{"sample_rate", 16000}, {"channels", 1}}}}}});
  const auto count = [this](const std::string& op) {
    std::size_t n = 0;
    for (const auto& call : calls_->calls()) n += call[0] == op ? 1 : 0;
    return n;
  };
  ASSERT_TRUE(eventually([&] { return count("begin_voice") == 1; }));
  // Switching voice off through the settings ends the running dictation.
  call_json("phone_remote_update_settings", {{"patch", {{"voice_enabled", false}}}});
  EXPECT_TRUE(eventually([&] { return count("end_voice") == 1; }));
  // The pause gives a second end_voice time to arrive, so the count shows the dictation ends only
  // once.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(count("end_voice"), 1u);
}

TEST_F(PhoneRemoteCommandsTest, AFailedSaveShowsInTheStatusWithoutFailingTheCommand) {
  // Creating a directory inside the settings path makes that path a directory, so the settings
  // file cannot be written there.
  std::filesystem::create_directories(settings_path() / "in-the-way");
  // The command still succeeds and applies the change, reporting the failed save in last_error.
  const json status = call_json("phone_remote_update_settings", {{"patch", {{"voice_enabled", false}}}});
  EXPECT_EQ(status["voice_enabled"], false);
  EXPECT_TRUE(status["last_error"].is_string()) << status["last_error"];
}

TEST_F(PhoneRemoteCommandsTest, ANewTokenEndsEverySessionAndRefusesTheOldOne) {
  const std::uint16_t port = start();
  TestClient phone = paired_phone(port);
  const auto started = std::chrono::steady_clock::now();
  // Regenerating ends the paired session within 3 seconds, returns a different token and saves it.
  const json status = call_json("phone_remote_regenerate_token");
  EXPECT_TRUE(phone.ends());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  const std::string token = status["token"];
  EXPECT_NE(token, kToken);
  EXPECT_EQ(saved()["token"], token);

  // On the same port the old token no longer pairs, while the new one does.
  TestClient old = TestClient::connect_to(port);
  ASSERT_TRUE(old.upgrade());
  EXPECT_NE(old.pair(kToken)["type"], "ack");
  TestClient renewed = TestClient::connect_to(port);
  ASSERT_TRUE(renewed.upgrade());
  EXPECT_EQ(renewed.pair(token)["type"], "ack");
}

TEST_F(PhoneRemoteCommandsTest, TheTrayShowsPairedPhonesAndDisconnectsThem) {
  const std::uint16_t port = start();
  TestClient phone = paired_phone(port);
  // The tray text follows the paired count, and a disconnect entry is offered.
  ASSERT_TRUE(eventually([&] { return tray_text("tray_phone") == "微信扫码遥控（已连接 1 台）"; }));
  EXPECT_EQ(tray_text("tray_phone_disconnect"), "断开所有手机");

  const auto clicked = std::chrono::steady_clock::now();
  // The disconnect menu entry ends the phone's session within 3 seconds; the tray then returns to
  // the waiting text and the disconnect entry is gone.
  handle_tray_menu_event(shell_, "tray_phone_disconnect");
  EXPECT_TRUE(phone.ends());
  EXPECT_LT(std::chrono::steady_clock::now() - clicked, std::chrono::seconds(3));
  EXPECT_TRUE(eventually([&] { return tray_text("tray_phone") == "微信扫码遥控（等待手机连接）"; }));
  EXPECT_EQ(tray_text("tray_phone_disconnect"), "");
}

}  // namespace
}  // namespace zx
