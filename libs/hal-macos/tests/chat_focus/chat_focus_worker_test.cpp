/*
 * Drives ChatFocusWorker through fake accessibility trees, a fake workspace, event poster and
 * clock. A request goes to handle, and then tick_focus_session and flush move a focus session
 * forward until busy() turns false. Each test reads back three things: the status kept per
 * application in the shared ChatFocusStatusList, the log lines the worker writes, and the actions
 * recorded on the tree. The scrolling tests call scroll_chat_history_now directly with the same
 * ports and a fresh ComposerCache, and check the log line it returns and the events it posts.
 */
#include "chat_focus/chat_focus_worker.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../accessibility/ax_test_tree.hpp"
#include "chat_focus/history_scroll.hpp"

namespace zx::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr std::string_view kApp = "com.tencent.xinWeChat";

// The chat application in front with its window; `inputs` go into the window's bottom group.
std::string chat_app(std::string_view inputs,
                     std::string_view app_attrs = R"("AXFocusedWindow": {"ref": "win"})",
                     bool search_field = true) {
  // The optional search field is a second focusable element above the group, so a test with empty
  // inputs and no search field has no focusable input at all.
  const std::string search =
      search_field
          ? R"({"name": "search", "role": "AXSearchField", "frame": [10, 10, 100, 20], "settable": ["AXFocused"]},)"
          : "";
  // app_attrs lands inside the application's attrs object, so passing one without AXFocusedWindow
  // builds an application that has no focused window.
  return std::string(R"({"applications": [{"name": "app", "pid": 7, "attrs": {)") + std::string(app_attrs) +
         R"(}, "children": [{"name": "win", "role": "AXWindow", "frame": [0, 0, 800, 1000], "children": [)" +
         search + R"({"name": "group", "role": "AXGroup", "frame": [0, 800, 800, 200], "children": [)" +
         std::string(inputs) + "]}]}]}]}";
}

// The composer is a text area with the placeholder the keyword search looks for, placed at the
// bottom of the 800 by 1000 window.
constexpr std::string_view kComposer =
    R"({"name": "box", "role": "AXTextArea", "placeholder": "发消息", "frame": [10, 900, 700, 40],
        "settable": ["AXFocused"]})";

class ChatFocusWorkerTest : public AxTreeTest {
 protected:
  // Registers the chat application under pid 7, the pid that every tree built here uses.
  void SetUp() override { run_app(7, std::string(kApp), "WeChat"); }

  ChatFocusPorts worker_ports() {
    // Natural scrolling and the wall clock are read through lambdas on each use, so setting
    // natural after the worker exists still changes the scroll sign; log lines are appended to
    // lines.
    return {ports, KeyOutput{events, keys, clock}, [this] { return natural; },
            [this] { return clock.now_ms(); }, [this](std::string_view line) { lines.emplace_back(line); }};
  }
  ChatFocusWorker& worker() {
    // The worker is built on first use and kept for the rest of the test, sharing statuses with
    // the fixture.
    if (!worker_) worker_ = std::make_unique<ChatFocusWorker>(worker_ports(), statuses);
    return *worker_;
  }
  // Ticks every 50 ms from `from` to `to`, flushing after each.
  void run_until(std::uint64_t from, std::uint64_t to) {
    // Both ends are inclusive, so run_until(50, 6000) ticks 120 times.
    for (std::uint64_t t = from; t <= to; t += 50) {
      worker().tick_focus_session(t);
      worker().flush();
    }
  }
  std::string status_of(std::string_view app) {
    // The worker writes entries under the same mutex; an application with no entry reads as an
    // empty code.
    std::lock_guard lock(statuses->mutex);
    auto it = statuses->entries.find(std::string(app));
    return it == statuses->entries.end() ? "" : it->second.code;
  }
  std::vector<std::string> lines_with(std::string_view part) {
    std::vector<std::string> out;
    for (const auto& line : lines)
      if (line.find(part) != std::string::npos) out.push_back(line);
    return out;
  }
  void TearDown() override {
    // The worker, built from this fixture's ports, is destroyed before the base teardown runs.
    worker_.reset();
    AxTreeTest::TearDown();
  }

  KeyOutputState keys;
  bool natural = false;
  std::vector<std::string> lines;
  // Shared with the worker, which records a status and its time for each application here.
  std::shared_ptr<ChatFocusStatusList> statuses = std::make_shared<ChatFocusStatusList>();
  std::unique_ptr<ChatFocusWorker> worker_;
};

constexpr std::string_view kFocusedWindow = R"("AXFocusedWindow": {"ref": "win"})";

TEST_F(ChatFocusWorkerTest, ComposerNeverFoundRetriesThenAsksForManual) {
  load(chat_app("", kFocusedWindow, false));
  std::vector<std::uint64_t> attempts;
  std::vector<std::string> codes;
  worker().handle(FocusRequest{std::string(kApp), std::nullopt}, 0);
  worker().flush();
  attempts.push_back(0);
  codes.push_back(status_of(kApp));
  // Ticks until the session ends or 6000 ms pass, noting each tick that adds a lookup line and the
  // status at that moment.
  for (std::uint64_t t = 50; t <= 6000 && worker().busy(); t += 50) {
    const std::size_t before = lines_with("lookup").size();
    worker().tick_focus_session(t);
    worker().flush();
    if (lines_with("lookup").size() > before) {
      attempts.push_back(t);
      codes.push_back(status_of(kApp));
    }
  }
  // The retries follow gaps of 450, 750, 1100 and 1500 ms, each longer than the last, and the
  // fifth failed lookup ends the session.
  EXPECT_THAT(attempts, ElementsAre(0, 450, 1200, 2300, 3800));
  EXPECT_THAT(codes, ElementsAre("loading", "loading", "loading", "loading", "manual_needed"));
  EXPECT_EQ(lines_with("lookup").front(),
            "lookup app=com.tencent.xinWeChat learned=false failed=\"no unique composer by id/placeholder\" "
            "inputs=0");
  EXPECT_EQ(lines.back(), "result app=com.tencent.xinWeChat status=manual_needed elapsed_ms=3800");
  // A composer that is never found is never acted on.
  EXPECT_THAT(tree.actions(), IsEmpty());
}

TEST_F(ChatFocusWorkerTest, LearnedComposerMissingAsksToRebind) {
  load(chat_app("", kFocusedWindow, false));
  // The spec carries a learned structural signature that matches nothing in this tree.
  worker().handle(FocusRequest{std::string(kApp), UiElementSpec{"", "AXTextArea", "", "struct:a:b:c"}}, 0);
  run_until(50, 6000);
  // With a learned spec, the final status is rebind instead of manual_needed.
  EXPECT_EQ(status_of(kApp), "rebind");
  EXPECT_EQ(lines_with("attempt").front(), "attempt app=com.tencent.xinWeChat learned=true");
}

TEST_F(ChatFocusWorkerTest, UserActivityFirstYieldsWithoutFocusing) {
  // The application has no focused window yet, so the first pass leaves the status at loading.
  load(chat_app(kComposer, R"("AXTitle": "no window yet")"));
  worker().handle(FocusRequest{std::string(kApp), std::nullopt}, 0);
  worker().flush();
  EXPECT_EQ(status_of(kApp), "loading");
  // A key press counted after the request, followed by the window appearing, ends the session as
  // changed with no focus action.
  events.bump_counter(kEventKeyDown);
  tree.set_attribute(tree.node("app"), "AXFocusedWindow", SimAxNodeRef{tree.node("win")});
  run_until(150, 300);
  EXPECT_EQ(status_of(kApp), "changed");
  EXPECT_THAT(tree.actions(), IsEmpty());
}

TEST_F(ChatFocusWorkerTest, FocusPlaces) {
  struct Case {
    std::string name;
    std::string focused;  // node the application's focus is on, "" for none
    bool unconfirmed;
    std::string code;
    std::size_t actions;
  };
  // The columns are the case name, the node focused beforehand, whether setting focus goes
  // unconfirmed, the expected status and the number of actions the tree records. Focus is set once
  // when nothing holds it, and left alone when the composer or the search field already has it.
  const Case cases[] = {
      {"restored", "", false, "restored", 1},
      {"already", "box", false, "already", 0},
      {"editing", "search", false, "editing", 0},
      {"unconfirmed", "", true, "unconfirmed", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own tree on the shared clock, so no tree state carries from one case into
    // the next.
    SimAccessibilityTree fresh{true, &clock};
    ASSERT_TRUE(fresh.load_json(chat_app(kComposer)).has_value());
    if (!c.focused.empty())
      fresh.set_attribute(fresh.node("app"), "AXFocusedUIElement", SimAxNodeRef{fresh.node(c.focused)});
    if (c.unconfirmed) fresh.set_focus_unconfirmed(fresh.node("box"));
    auto list = std::make_shared<ChatFocusStatusList>();
    {
      ChatFocusPorts base = worker_ports();
      // The worker swaps in the fresh tree's ports but keeps the fixture's keys, scroll setting,
      // wall clock and log.
      ChatFocusWorker w(ChatFocusPorts{AxPorts{fresh, workspace, events, clock}, base.keys,
                                       base.natural_scroll, base.wall_ms, base.log},
                        list);
      w.handle(FocusRequest{std::string(kApp), std::nullopt}, 0);
      w.flush();
      // Only an unconfirmed focus keeps the session busy through the ticks every 150 ms below
      // 1600; the tick at 1600 ends it in every case.
      for (std::uint64_t t = 150; t < 1600 && w.busy(); t += 150) w.tick_focus_session(t);
      EXPECT_EQ(w.busy(), c.unconfirmed);
      w.tick_focus_session(1600);
      w.flush();
      EXPECT_FALSE(w.busy());
    }
    // These are read after the worker's scope has closed, when all of its handles must also be
    // released.
    EXPECT_EQ(list->entries.at(std::string(kApp)).code, c.code);
    EXPECT_EQ(fresh.actions().size(), c.actions);
    EXPECT_EQ(fresh.live_references(), 0);
  }
}

TEST_F(ChatFocusWorkerTest, FocusForAnotherFrontApplicationChangesAtOnce) {
  load(chat_app(kComposer));
  // A request for an application other than the frontmost one ends at once as changed, with
  // elapsed_ms=0.
  worker().handle(FocusRequest{"com.other", std::nullopt}, 0);
  worker().flush();
  EXPECT_THAT(lines, ElementsAre("attempt app=com.other learned=false",
                                 "result app=com.other status=changed elapsed_ms=0"));
}

TEST_F(ChatFocusWorkerTest, UntrustedFocusOnlyLogs) {
  load(chat_app(kComposer));
  // Without accessibility trust, only the unavailable line is logged and no status entry is
  // written.
  tree.set_trusted(false);
  worker().handle(FocusRequest{std::string(kApp), std::nullopt}, 0);
  worker().flush();
  EXPECT_THAT(lines,
              ElementsAre("result app=com.tencent.xinWeChat status=unavailable reason=no_ax_permission"));
  EXPECT_EQ(status_of(kApp), "");
}

TEST_F(ChatFocusWorkerTest, FocusNowFocusesAndAbandonedDoesNot) {
  load(chat_app(kComposer));
  auto reply = std::make_shared<Channel<bool>>();
  auto abandoned = std::make_shared<std::atomic<bool>>(false);
  // No application is named here, and the composer of the frontmost chat application gets focus
  // while a reply is received.
  worker().handle(FocusNowRequest{reply, std::nullopt, std::nullopt, abandoned}, 0);
  worker().flush();
  EXPECT_TRUE(reply->try_receive());
  EXPECT_THAT(lines, ElementsAre("voice app=com.tencent.xinWeChat status=restored"));
  EXPECT_EQ(tree.actions().size(), 1u);

  // Moving focus away means a new focus action would be needed, but with abandoned set the request
  // still replies and the action count stays at one.
  tree.set_attribute(tree.node("app"), "AXFocusedUIElement", SimAxNodeRef{tree.node("win")});
  abandoned->store(true);
  worker().handle(FocusNowRequest{reply, std::string(kApp), std::nullopt, abandoned}, 10);
  worker().flush();
  EXPECT_TRUE(reply->try_receive());
  EXPECT_EQ(tree.actions().size(), 1u);
}

TEST_F(ChatFocusWorkerTest, ForgetDropsTheCachedComposer) {
  load(chat_app(kComposer));
  worker().handle(FocusRequest{std::string(kApp), std::nullopt}, 0);
  // The composer is cached per application as soon as the request is handled, before any flush.
  EXPECT_EQ(worker().cached_apps(), 1u);
  worker().handle(ForgetRequest{std::string(kApp)}, 10);
  EXPECT_EQ(worker().cached_apps(), 0u);
}

TEST_F(ChatFocusWorkerTest, IdenticalStatusesKeepTheFirstTime) {
  load(chat_app(kComposer));
  tree.set_attribute(tree.node("app"), "AXFocusedUIElement", SimAxNodeRef{tree.node("box")});
  worker().handle(FocusRequest{std::string(kApp), std::nullopt}, 0);
  worker().flush();
  // The composer already holds focus, so both requests end with the same status, and the second
  // must not move at_ms.
  const std::uint64_t first = statuses->entries.at(std::string(kApp)).at_ms;
  clock.advance(5000);
  worker().handle(FocusRequest{std::string(kApp), std::nullopt}, 5000);
  worker().flush();
  EXPECT_EQ(statuses->entries.at(std::string(kApp)).at_ms, first);
}

// ---- Scrolling ----

std::string plain_window(std::string_view children) {
  // Unlike chat_app, the window starts at (100, 50), so the scroll coordinates below are offset
  // from the screen origin.
  return std::string(
             R"({"applications": [{"name": "app", "pid": 7, "attrs": {"AXFocusedWindow": {"ref": "win"}},
    "children": [{"name": "win", "role": "AXWindow", "frame": [100, 50, 800, 1000], "children": [)") +
         std::string(children) + "]}]}]}";
}

class HistoryScrollTest : public ChatFocusWorkerTest {
 protected:
  std::string scroll(bool up, std::optional<UiElementSpec> history = std::nullopt) {
    // A fresh cache is used per call, so no composer from an earlier scroll is reused.
    ComposerCache cache;
    return scroll_chat_history_now(worker_ports(), cache,
                                   ScrollRequest{std::string(kApp), std::move(history), std::nullopt, up});
  }
};

TEST_F(HistoryScrollTest, WindowRegionSignFollowsNaturalScrolling) {
  load(plain_window(R"({"name": "small", "role": "AXScrollArea", "frame": [100, 100, 140, 400]})"));
  // The pointer's starting place, where it is warped back to after the scroll.
  events.set_pointer({5, 5});
  // The 140-wide scroll area is not used, so the scroll goes to a point in the window itself; x
  // 500 is the window's centre, 100 plus half of 800.
  EXPECT_EQ(scroll(true),
            "scroll app=com.tencent.xinWeChat method=window up=true px=480 learned_missing=false");
  ASSERT_EQ(events.posted().size(), 1u);
  const PostedEvent posted = events.posted().front();
  EXPECT_EQ(posted.event.integer_field(kFieldScrollWheelPointDeltaAxis1), 480);
  EXPECT_EQ(posted.event.location, (ScreenPoint{500, 410}));
  const auto warps = events.warps();
  ASSERT_EQ(warps.size(), 2u);
  EXPECT_EQ(warps[0].first, (ScreenPoint{500, 410}));
  EXPECT_EQ(warps[1].first, (ScreenPoint{5, 5}));
  // The pointer stays at the scroll point for 40 ms before going back.
  EXPECT_EQ(warps[1].second - warps[0].second, 40u);
  natural = true;
  // With natural scrolling, the same upward scroll posts the opposite sign.
  EXPECT_THAT(scroll(true), HasSubstr("method=window up=true px=-480 "));
}

TEST_F(HistoryScrollTest, LargestScrollAreaThenStaleLearnedHistory) {
  load(plain_window(R"({"name": "msgs", "role": "AXScrollArea", "frame": [100, 110, 800, 500]},
                       {"name": "side", "role": "AXScrollArea", "frame": [100, 110, 200, 200]})"));
  // The 800 by 500 area is chosen over the 200 by 200 one, and scrolling down gives a negative
  // delta.
  EXPECT_EQ(scroll(false),
            "scroll app=com.tencent.xinWeChat method=scroll_area up=false px=-400 learned_missing=false");
  // A learned history spec that matches nothing is reported as learned_missing, and the largest
  // area is still used.
  EXPECT_THAT(scroll(true, UiElementSpec{"", "AXScrollArea", "聊天记录区域", std::string(64, 'e')}),
              HasSubstr("method=scroll_area up=true px=400 learned_missing=true"));
}

TEST_F(HistoryScrollTest, NotInFrontPressesPageUp) {
  load(plain_window(""));
  // With no frontmost application, the scroll falls back to a page key and posts a key-down.
  workspace.set_frontmost(std::nullopt);
  EXPECT_EQ(scroll(true),
            "scroll app=com.tencent.xinWeChat method=page_key reason=not_front_or_no_permission");
  ASSERT_FALSE(events.posted().empty());
  EXPECT_EQ(events.posted().front().event.type, kEventKeyDown);
}

}  // namespace
}  // namespace zx::testing
