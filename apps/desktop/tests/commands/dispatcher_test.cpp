/*
 * Tests dispatch_frontend_command, which finds a command by its exact name and checks the
 * arguments against the command's spec. It then runs the body the way the spec's RunsAs says, and
 * the answer comes back through the shell's InvocationAnswer. DispatcherTest connects a
 * HeadlessShell to the dispatcher, with a live runtime over a FakeBackend and tool stubs. Other
 * tests build their own shells to swap in bodies, leave out the runtime, or keep workers busy. The
 * cases cover the table's size and run modes, the exact argument error texts, bodies that throw,
 * and commands waiting on the collector or the user without holding task workers.
 */
#include "commands/dispatcher.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>

#include "bridge/bridge_message.hpp"
#include "collector/dongle_command.hpp"
#include "engine/engine_state.hpp"
#include "shell/headless_shell.hpp"
#include "shell/task_edge.hpp"
#include "support/fake_backend.hpp"
#include "support/test_phone_server.hpp"
#include "tool_stubs/tool_stubs.hpp"

namespace zx {
namespace {

using ::testing::HasSubstr;

// A headless shell whose invocations go to the dispatcher, with or without the runtime registered.
class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override { start(true); }

  // The handler keeps a reference to bodies, so the table passed in must outlive every invocation
  // of the shell.
  void start(bool with_runtime, const CommandBodies& bodies = frontend_command_bodies()) {
    if (with_runtime) {
      // Uses the real system clock, and the phone server records what it would write to
      // "phone-remote.json".
      auto runtime = make_live_runtime(EngineState{}, std::make_shared<testing::FakeBackend>(),
                                       testing::recording_phone_server("phone-remote.json"), system_clock());
      // Every command is called: the system tools they run are empty stand-ins, never the machine's.
      runtime->tools = ToolRoot(tools_.root());
      // The shell takes the runtime as managed state; state<LiveRuntime>() later hands it back to
      // tests that build a second shell on it.
      shell_.manage(std::move(runtime));
    }
    ShellHandlers handlers;
    handlers.on_invocation = [this, &bodies](Shell& shell, Invocation invocation) {
      return dispatch_frontend_command(shell, std::move(invocation), pools_, bodies);
    };
    shell_.start(AppContext{}, std::move(handlers));
  }

  // Blocks until the command answers and flattens the result into one InvocationOutcome, so tests
  // compare a single type.
  InvocationOutcome call(std::string name, Invocation::Arguments args = nlohmann::json::object()) {
    auto answer = shell_.invoke(std::move(name), std::move(args));
    auto outcome = answer->wait();
    // An empty optional means the invocation ended without an answer; it is reported as the text
    // "no answer".
    if (!outcome) return std::unexpected(std::string("no answer"));
    return *outcome;
  }

  testing::ToolStubs tools_;
  HeadlessShell shell_;
  // Shared by every invocation of the fixture's shell and by the extra shells that capture this
  // fixture.
  CommandPools pools_{2, 2};
};

// 85 entries with 85 distinct names. 12 run Direct and 10 Blocking, so the other 63 run neither
// way; 14 need no state, a count independent of the run mode.
TEST(CommandTable, HoldsTheEightyFiveCommandsWithTheirWaysOfRunning) {
  const auto table = frontend_commands();
  ASSERT_EQ(table.size(), 85u);
  std::set<std::string_view> names;
  std::size_t direct = 0, blocking = 0, stateless = 0;
  for (const auto& spec : table) {
    names.insert(spec.name);
    direct += spec.runs_as == RunsAs::Direct;
    blocking += spec.runs_as == RunsAs::Blocking;
    stateless += !spec.needs_state;
  }
  EXPECT_EQ(names.size(), 85u);
  EXPECT_EQ(direct, 12u);
  EXPECT_EQ(blocking, 10u);
  EXPECT_EQ(stateless, 14u);
}

TEST(CommandTable, EveryCommandHasABody) {
  const CommandBodies& bodies = frontend_command_bodies();
  for (const auto& spec : frontend_commands()) EXPECT_TRUE(bodies.contains(spec.name)) << spec.name;
  // Every spec has a body and the sizes match, and with unique names that makes the table and the
  // bodies one-to-one.
  EXPECT_EQ(bodies.size(), frontend_commands().size());
}

// Empty arguments make many commands fail their checks, but each must still be dispatched and
// answer rather than hang.
TEST_F(DispatcherTest, EveryNameIsDispatchedAndAnswered) {
  for (const auto& spec : frontend_commands()) {
    auto answer = shell_.invoke(std::string(spec.name), nlohmann::json::object());
    EXPECT_TRUE(answer->dispatched) << spec.name;
    EXPECT_TRUE(answer->wait().has_value()) << spec.name;
  }
}

TEST_F(DispatcherTest, NamesMatchExactly) {
  // Names are compared exactly, case and trailing blank included; the not-found text repeats the
  // name verbatim, hence the double blank.
  EXPECT_EQ(call("Load_library"), std::unexpected(std::string("Command Load_library not found")));
  EXPECT_EQ(call("load_library "), std::unexpected(std::string("Command load_library  not found")));
  // A name that is only a prefix of a real one is never dispatched at all.
  EXPECT_FALSE(shell_.invoke("load_librar", nlohmann::json::object())->dispatched);
  EXPECT_TRUE(call("load_library").has_value());
  const auto snapshot = call("load_library_snapshot");
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_THAT(*snapshot, HasSubstr("\"revision\""));
}

// name becomes the suffix of each instantiated test's name.
struct ArgumentCase {
  std::string name;
  std::string command;
  nlohmann::json args;
  std::string answer;
};

class ArgumentFaults : public DispatcherTest, public ::testing::WithParamInterface<ArgumentCase> {};

TEST_P(ArgumentFaults, AnswerTheDispatcherTextAndTheBodyNeverRuns) {
  const auto answer = call(GetParam().command, GetParam().args);
  ASSERT_FALSE(answer.has_value()) << *answer;
  EXPECT_EQ(answer.error(), GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(
    Dispatcher, ArgumentFaults,
    ::testing::Values(
        ArgumentCase{"MissingBool", "set_autostart", nlohmann::json::object(),
                     "command set_autostart missing required key enabled"},
        ArgumentCase{
            "FractionForU64",
            "scan_ble_remotes",
            {{"durationMs", 2.5}},
            "invalid args `durationMs` for command `scan_ble_remotes`: invalid type: floating point `2.5`, "
            "expected u64"},
        ArgumentCase{"NegativeU64",
                     "scan_ble_remotes",
                     {{"durationMs", -1}},
                     "invalid args `durationMs` for command `scan_ble_remotes`: invalid value: integer `-1`, "
                     "expected u64"},
        ArgumentCase{"U16OutOfRange",
                     "trigger_exclusive_takeover",
                     {{"enable", true}, {"vendor", 70000}},
                     "invalid args `vendor` for command `trigger_exclusive_takeover`: invalid value: integer "
                     "`70000`, expected u16"},
        ArgumentCase{
            "ByteOutOfRange",
            "start_wav_test",
            {{"wav", {1, 2, 256}}},
            "invalid args `wav` for command `start_wav_test`: invalid value: integer `256`, expected u8"},
        ArgumentCase{
            "TextGivenANumber",
            "set_learn_mode",
            {{"enabled", true}, {"targetBleAddress", 5}},
            "invalid args `targetBleAddress` for command `set_learn_mode`: invalid type: integer `5`, "
            "expected a string"},
        ArgumentCase{
            "NullForRequiredBool",
            "set_voice_hud_enabled",
            {{"enabled", nullptr}},
            "invalid args `enabled` for command `set_voice_hud_enabled`: invalid type: null, expected a "
            "boolean"},
        ArgumentCase{
            "FirstFaultDecides",
            "rectify_remote_photo",
            {{"rgba", 5}, {"width", -1}},
            "invalid args `rgba` for command `rectify_remote_photo`: invalid type: integer `5`, expected "
            "a sequence or a base64 text"},
        ArgumentCase{
            "Base64WithABlank",
            "start_wav_test",
            {{"wav", "a b"}},
            "invalid args `wav` for command `start_wav_test`: invalid base64 text: its length 3 is not "
            "a multiple of 4"},
        ArgumentCase{
            "Base64WithABlankInAWholeGroup",
            "start_wav_test",
            {{"wav", "UklG Rg=="}},
            "invalid args `wav` for command `start_wav_test`: invalid base64 text: its length 9 is not "
            "a multiple of 4"},
        ArgumentCase{
            "Base64BlankInPlaceOfALetter",
            "start_wav_test",
            {{"wav", "Ukl Rg=="}},
            "invalid args `wav` for command `start_wav_test`: invalid base64 text: character byte 32 "
            "at offset 3 is not in the standard alphabet"},
        ArgumentCase{"Base64PadInside",
                     "rectify_remote_photo",
                     {{"rgba", "QQ==QUJD"}},
                     "invalid args `rgba` for command `rectify_remote_photo`: invalid base64 text: \"=\" at "
                     "offset 2 before the end"},
        ArgumentCase{
            "Base64MissingPad",
            "start_wav_test",
            {{"wav", "UklGRg"}},
            "invalid args `wav` for command `start_wav_test`: invalid base64 text: its length 6 is not "
            "a multiple of 4"},
        ArgumentCase{"FractionForU32",
                     "rectify_remote_photo",
                     {{"rgba", {0}}, {"width", 2.0}},
                     "invalid args `width` for command `rectify_remote_photo`: invalid type: floating point "
                     "`2.0`, expected u32"}),
    [](const auto& info) { return info.param.name; });

// A null durationMs counts as absent, the unknown "extra" key is ignored, and disconnecting with
// no collector answers "null".
TEST_F(DispatcherTest, OptionalKeysMayBeNullOrAbsentAndUnknownKeysAreIgnored) {
  // No collector runs here: the body is reached and answers that.
  const std::string not_ready = "蓝牙棒后台服务未就绪";
  EXPECT_EQ(call("scan_ble_remotes"), std::unexpected(not_ready));
  EXPECT_EQ(call("scan_ble_remotes", nlohmann::json{{"durationMs", nullptr}}), std::unexpected(not_ready));
  EXPECT_EQ(call("disconnect_ble_remote"), std::string("null"));
  EXPECT_EQ(
      call("set_learn_mode", nlohmann::json{{"enabled", false}, {"targetVendor", nullptr}, {"extra", 1}}),
      std::string("null"));
}

TEST_F(DispatcherTest, ListBtDonglesAnswersTheMachinesDongles) {
  // This machine has no USB Bluetooth dongle, and the body never needs the runtime.
  EXPECT_EQ(call("list_bt_dongles"), InvocationOutcome(std::string("[]")));
}

// What the page sends goes through the bridge's reader first: a key repeated inside the release is
// refused before the command runs, while other commands read repeated keys as before (the last one).
TEST_F(DispatcherTest, ARepeatedKeyInTheReleaseIsRefusedThroughTheBridge) {
  // The message is decoded by the bridge first, which is where the repeated "version" inside
  // release is caught.
  const auto release = decode_bridge_message(
      R"({"name":"download_update","args":{"release":{"version":"9.9.9","published_at":"","notes":"",)"
      R"("release_url":"","asset_name":"a.pkg","download_url":"https://example.invalid/a.pkg",)"
      R"("version":"1.0.0"}}})");
  ASSERT_TRUE(release);
  EXPECT_EQ(call(release->name, release->args),
            std::unexpected(std::string(
                "invalid args `release` for command `download_update`: duplicate field `version`")));

  // Here "enabled" is repeated at the top level of a command with no such check; it is read as the
  // last value, false.
  const auto other = decode_bridge_message(
      R"({"name":"set_learn_mode","args":{"enabled":true,"targetVendor":null,"enabled":false}})");
  ASSERT_TRUE(other);
  EXPECT_EQ(call(other->name, other->args), std::string("null"));
  auto runtime = shell_.state<LiveRuntime>();
  // Learning stays off, which shows the final false was the value applied.
  EXPECT_FALSE(runtime->engine->lock()->learning);
}

// Reading and checking an import (up to 30 MB) happens before the engine lock is taken, so key handling
// never waits for it: a document that does not read is refused while another thread holds the lock.
TEST_F(DispatcherTest, AnImportIsReadOutsideTheEngineLock) {
  auto runtime = shell_.state<LiveRuntime>();
  std::optional<InvocationOutcome> answer;
  {
    // The lock is held for the whole loop; the 20 s bound turns a parse that waits for the lock
    // into a failure instead of a hang.
    auto held = runtime->engine->lock();
    for (const char* name : {"import_backup_json", "import_profile_json"}) {
      // "{" cannot parse, so each import must be refused with the parse-failure text while the
      // lock is still held.
      answer = shell_.invoke(name, nlohmann::json{{"rawJson", "{"}, {"replace", false}})
                   ->wait(std::chrono::seconds(20));
      ASSERT_TRUE(answer.has_value()) << name << " waited for the engine lock";
      ASSERT_FALSE(answer->has_value());
      EXPECT_THAT(answer->error(), ::testing::StartsWith("配置文件解析失败：")) << name;
    }
  }
}

// A bytes payload has no keys, so the check fails at the first required key, enabled.
TEST_F(DispatcherTest, ABytesPayloadFailsAtTheFirstKey) {
  EXPECT_EQ(call("set_autostart", std::vector<std::uint8_t>{1, 2}),
            std::unexpected(std::string(
                "command set_autostart expected a value for key enabled but the IPC call used a bytes "
                "payload")));
}

// No runtime is managed here. A state-needing command is still answered, but with the "state not
// managed" error, while a stateless command succeeds.
TEST(DispatcherWithoutRuntime, StateCommandsFailAndStatelessOnesRun) {
  HeadlessShell shell;
  CommandPools pools{1, 1};
  ShellHandlers handlers;
  handlers.on_invocation = [&pools](Shell& s, Invocation invocation) {
    return dispatch_frontend_command(s, std::move(invocation), pools);
  };
  shell.start(AppContext{}, std::move(handlers));
  // The outer optional shows an answer arrived; the inner result holds the error.
  const auto state = shell.invoke("load_library", nlohmann::json::object())->wait();
  ASSERT_TRUE(state.has_value());
  EXPECT_THAT(state->error(), HasSubstr("state not managed for field `state` on command `load_library`"));
  const auto common = shell.invoke("list_common_actions", nlohmann::json::object())->wait();
  ASSERT_TRUE(common.has_value());
  EXPECT_TRUE(common->has_value());
}

// A second shell on the fixture's runtime with a one-entry body table.
TEST_F(DispatcherTest, ADirectCommandAnswersBeforeTheDispatcherReturns) {
  HeadlessShell shell;
  CommandBodies bodies;
  bodies["phone_remote_restart"] = [](CommandCall&) -> InvocationOutcome { return std::string("null"); };
  shell.manage(shell_.state<LiveRuntime>());
  ShellHandlers handlers;
  handlers.on_invocation = [this, &bodies](Shell& s, Invocation invocation) {
    return dispatch_frontend_command(s, std::move(invocation), pools_, bodies);
  };
  shell.start(AppContext{}, std::move(handlers));
  const auto answer = shell.invoke("phone_remote_restart", nlohmann::json::object());
  // A Direct command has already answered when invoke returns, so a zero-length wait finds the
  // value.
  EXPECT_TRUE(answer->answered());
  EXPECT_EQ(answer->wait(std::chrono::milliseconds(0)), InvocationOutcome(std::string("null")));
  // A command this table lacks still answers, saying so.
  EXPECT_EQ(shell.invoke("phone_remote_status", nlohmann::json::object())->wait(),
            InvocationOutcome(std::unexpected(std::string("command phone_remote_status has no handler"))));
}

// A body that fails still answers its page (also one that had taken its answer for later): the text a
// command gives for a failed job where it has one, else the same form with the command's name; the
// failure is reported like a task's, once.
TEST_F(DispatcherTest, ABodyThatFailsStillAnswersItsPage) {
  // Each body fails differently. A std exception's message is appended. A thrown int or
  // fatal_error gives "unknown failure". scan_ble_remotes uses its own prefix. get_hud_snapshot
  // throws after taking its answer for later.
  struct Case {
    std::string command;
    std::function<void(CommandCall&)> fail;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"load_library", [](CommandCall&) { throw std::runtime_error("boom"); },
       "命令 load_library 任务异常中断：boom"},
      {"scan_ble_remotes", [](CommandCall&) { throw std::length_error("too long"); },
       "蓝牙扫描任务异常中断：too long"},
      {"get_source_status", [](CommandCall&) { throw 7; },
       "命令 get_source_status 任务异常中断：unknown failure"},
      {"phone_remote_restart", [](CommandCall&) { fatal_error("engine lock poisoned"); },
       "命令 phone_remote_restart 任务异常中断：unknown failure"},
      {"get_hud_snapshot",
       [](CommandCall& call) {
         (void)call.answer_later();
         throw std::runtime_error("after");
       },
       "命令 get_hud_snapshot 任务异常中断：after"},
  };
  CommandBodies bodies;
  for (const Case& c : cases) {
    // Each body runs its failure first; the "null" after it is reached only if the failure did not
    // throw.
    bodies[c.command] = [fail = c.fail](CommandCall& call) -> InvocationOutcome {
      fail(call);
      return std::string("null");
    };
  }
  // The current hook is taken out and restored after the calls, so the counting hook affects only
  // this test.
  const PanicHook previous = take_panic_hook();
  std::atomic<int> reported = 0;
  set_panic_hook([&](const PanicInfo&) { ++reported; });
  HeadlessShell shell;
  shell.manage(shell_.state<LiveRuntime>());
  ShellHandlers handlers;
  handlers.on_invocation = [this, &bodies](Shell& s, Invocation invocation) {
    return dispatch_frontend_command(s, std::move(invocation), pools_, bodies);
  };
  shell.start(AppContext{}, std::move(handlers));
  for (const Case& c : cases) {
    const auto answer = shell.invoke(c.command, nlohmann::json::object())->wait();
    EXPECT_EQ(answer, std::optional<InvocationOutcome>(std::unexpected(c.answer))) << c.command;
  }
  set_panic_hook(previous);
  // Every case is reported exactly once, so the count equals the number of cases.
  EXPECT_EQ(reported.load(), static_cast<int>(cases.size()));
}

// Scans and connects await the collector's answer without holding the program's four task workers: with
// four of them pending on a collector that answers late, status and other commands answer first.
TEST_F(DispatcherTest, PendingScansAndConnectsLeaveTheWorkersToOtherCommands) {
  // The runtime's BLE dongle handle is filled with a channel the test reads itself, acting as the
  // collector.
  auto runtime = shell_.state<LiveRuntime>();
  auto collector = std::make_shared<DongleCommandChannel>();
  runtime->ble_dongle.fill(std::make_shared<DongleHostHandle>(
      "zentravox-ble-dongle", std::make_shared<std::atomic<bool>>(false), [] {}, collector));
  HeadlessShell shell;
  CommandPools program_pools;  // destroyed (joined) before the shell its tasks answer through
  shell.manage(runtime);
  ShellHandlers handlers;
  handlers.on_invocation = [&program_pools](Shell& s, Invocation invocation) {
    return dispatch_frontend_command(s, std::move(invocation), program_pools);
  };
  shell.start(AppContext{}, std::move(handlers));

  // The connect arguments; the collector's record later carries the same address.
  const nlohmann::json remote{
      {"address", "AA:BB:CC:DD:EE:FF"}, {"addressType", "public"}, {"name", "Remote"}};
  std::vector<std::shared_ptr<InvocationAnswer>> pending;
  // Scans and connects alternate, so even indices are scans and odd ones connects, as the checks
  // at the end assume.
  for (int i = 0; i < 2; ++i) {
    pending.push_back(shell.invoke("scan_ble_remotes", nlohmann::json{{"durationMs", 12'000}}));
    pending.push_back(shell.invoke("connect_ble_remote", remote));
  }
  std::vector<DongleCommand> requests;
  // Receiving all four requests proves all four jobs have started and are waiting; the 30 s bound
  // reports how many got through.
  while (requests.size() < pending.size()) {
    auto request = collector->receive_for(std::chrono::seconds(30));
    ASSERT_TRUE(request.has_value()) << "the collector got " << requests.size() << " requests";
    requests.push_back(std::move(*request));
  }

  // These commands must answer while the four are pending, which they could not if each pending
  // job held one of the four workers.
  for (const char* name : {"get_source_status", "get_library_revision", "disconnect_ble_remote"}) {
    const auto answer = shell.invoke(name, nlohmann::json::object())->wait(std::chrono::seconds(60));
    ASSERT_TRUE(answer.has_value()) << name;
    EXPECT_TRUE(answer->has_value()) << name;
  }
  for (const auto& waiting : pending) EXPECT_FALSE(waiting->answered());

  // The collector answers now; each waiting command answers with its own reply.
  for (DongleCommand& request : requests) {
    // Requests are answered in the order received; each reply goes back on the request's own
    // channel, so each job gets its own answer.
    if (auto* scan = std::get_if<ScanRequest>(&request)) scan->reply->send(std::vector<ScanResult>{});
    if (auto* connect = std::get_if<ConnectRequest>(&request)) {
      BleBondRecord record;
      record.address = "AA:BB:CC:DD:EE:FF";
      connect->reply->send(record);
    }
  }
  for (std::size_t i = 0; i < pending.size(); ++i) {
    const auto answer = pending[i]->wait(std::chrono::seconds(60));
    ASSERT_TRUE(answer.has_value());
    ASSERT_TRUE(answer->has_value()) << answer->error();
    // Even indices are scans, which reply with an empty list, "[]"; odd ones are connects, whose
    // record JSON carries the address.
    if (i % 2 == 0) {
      EXPECT_EQ(**answer, "[]");
    } else {
      EXPECT_THAT(**answer, HasSubstr(R"("address":"AA:BB:CC:DD:EE:FF")"));
    }
  }
}

// A backend whose pick and path chooser wait, as a user who has not pointed or chosen yet, until the test
// lets them answer.
class WaitingPickBackend final : public testing::FakeBackend {
 public:
  // Blocks in wait_for_user before returning the fake backend's canned pick, so the answer comes
  // only after answer().
  BackendResult<PickedUiElement> pick_ui_element_at_mouse() const override {
    wait_for_user();
    return FakeBackend::pick_ui_element_at_mouse();
  }
  // Blocks the same way before returning the canned path.
  BackendResult<std::optional<std::string>> choose_path(std::string_view kind) const override {
    wait_for_user();
    return FakeBackend::choose_path(kind);
  }
  // Returns false if fewer than count jobs have entered within 30 s.
  bool wait_until_waiting(std::size_t count) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return waiting_ >= count; });
  }
  // The flag is never reset, so the jobs waiting now and any that enter later all pass.
  void answer() {
    std::lock_guard lock(mutex_);
    answered_ = true;
    changed_.notify_all();
  }

 private:
  // Counts each job that enters and wakes wait_until_waiting, then waits under the same mutex
  // until answered_ is set.
  void wait_for_user() const {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return answered_; });
  }

  // mutable because the overrides that wait are const.
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable std::size_t waiting_ = 0;
  bool answered_ = false;
};

// A pick waits up to 10 s for the user to point and the path chooser until the user chooses: neither holds
// one of the program's four task workers meanwhile, so with four of them open status and the other commands
// answer at once.
TEST_F(DispatcherTest, PendingPicksAndPathChoosersLeaveTheWorkersToOtherCommands) {
  // The canned answers the waiting jobs return once released: the picked element and the chosen
  // path.
  auto backend = std::make_shared<WaitingPickBackend>();
  backend->answers().picked = PickedUiElement{"com.a", UiElementSpec{"", "AXButton", "", "sig"}};
  backend->answers().chosen_path = "/Applications/Notes.app";
  auto runtime = make_live_runtime(EngineState{}, backend,
                                   testing::recording_phone_server("phone-remote.json"), system_clock());
  runtime->tools = ToolRoot(tools_.root());
  HeadlessShell shell;
  CommandPools program_pools;  // destroyed (joined) before the shell its tasks answer through
  // Lets the waiting jobs end before the pools are joined, also when an assertion below returns early.
  struct AnswerOnExit {
    WaitingPickBackend& backend;
    // Releasing the jobs here lets them finish before program_pools is joined, also when an
    // assertion returns early.
    ~AnswerOnExit() { backend.answer(); }
  } answer_on_exit{*backend};
  shell.manage(runtime);
  ShellHandlers handlers;
  handlers.on_invocation = [&program_pools](Shell& s, Invocation invocation) {
    return dispatch_frontend_command(s, std::move(invocation), program_pools);
  };
  shell.start(AppContext{}, std::move(handlers));

  std::vector<std::shared_ptr<InvocationAnswer>> pending;
  // Picks and path dialogs alternate; a null delayMs is accepted as absent.
  for (int i = 0; i < 2; ++i) {
    pending.push_back(shell.invoke("pick_ui_element", nlohmann::json{{"delayMs", nullptr}}));
    pending.push_back(shell.invoke("pick_path_dialog", nlohmann::json{{"kind", "app"}}));
  }
  // All four jobs must be blocked inside the backend before the other commands are tried.
  ASSERT_TRUE(backend->wait_until_waiting(pending.size())) << "the four jobs did not all start";

  // These must answer within 60 s while the four jobs are still blocked.
  for (const char* name : {"get_source_status", "get_library_revision", "list_running_apps"}) {
    const auto answer = shell.invoke(name, nlohmann::json::object())->wait(std::chrono::seconds(60));
    ASSERT_TRUE(answer.has_value()) << name;
    EXPECT_TRUE(answer->has_value()) << name;
  }
  for (const auto& waiting : pending) EXPECT_FALSE(waiting->answered());

  // The user points and chooses now; each waiting command answers with its own result.
  backend->answer();
  // Even indices are picks and give the element JSON; odd ones are path dialogs and give the path
  // as a JSON string.
  for (std::size_t i = 0; i < pending.size(); ++i) {
    const auto answer = pending[i]->wait(std::chrono::seconds(60));
    ASSERT_TRUE(answer.has_value());
    ASSERT_TRUE(answer->has_value()) << answer->error();
    EXPECT_EQ(**answer, i % 2 == 0 ? R"({"application":"com.a","spec":{"role":"AXButton","signature":"sig"}})"
                                   : R"("/Applications/Notes.app")");
  }
}

// Both invocations are outstanding at once before either is waited on, and each still gets its own
// answer.
TEST_F(DispatcherTest, TasksRunConcurrentlyAndBothAnswer) {
  auto first = shell_.invoke("get_library_revision", nlohmann::json::object());
  auto second = shell_.invoke("get_library_revision", nlohmann::json::object());
  EXPECT_TRUE(first->wait().has_value());
  EXPECT_TRUE(second->wait().has_value());
}

}  // namespace
}  // namespace zx
