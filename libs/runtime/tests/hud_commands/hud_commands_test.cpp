/*
 * Tests HudSizes, which stores one window size per HUD kind, and the HUD commands, which check
 * their JSON arguments before running and answer "null" on success. HudFixture gives the commands
 * an engine with the dispatch pipeline installed, a lock-checking publisher, sources and a fake
 * clock set to 5000.
 */
#include "hud_commands/hud_commands.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/engine_fixture.hpp"
#include "key_dispatch/key_dispatch.hpp"
#include "support/fake_clock.hpp"

namespace zx {
namespace {

using engine_test::LockCheckingPublisher;
using engine_test::notification_json;
using engine_test::shortcut;
using ::testing::ElementsAre;

TEST(HudReportSizeTest, StoresRoundedClampedSizesAndIgnoresTheRest) {
  HudSizes sizes;
  EXPECT_FALSE(sizes.report("grid", 39.9, 100));
  EXPECT_FALSE(sizes.report("grid", std::nan(""), 100));
  EXPECT_FALSE(sizes.report("hidden", 100, 100));
  EXPECT_FALSE(sizes.size_of("grid"));
  EXPECT_FALSE(sizes.size_of("hidden"));
  EXPECT_TRUE(sizes.report("grid", 40, 24));
  EXPECT_EQ(sizes.size_of("grid"), (HudSize{40, 24}));
  EXPECT_TRUE(sizes.report("grid", 1000.2, 800));
  EXPECT_EQ(sizes.size_of("grid"), (HudSize{900, 760}));
  EXPECT_FALSE(sizes.report("grid", 900, 760));  // unchanged: the window is not placed again
  EXPECT_TRUE(sizes.report("toast", 120.2, 50.01));
  EXPECT_EQ(sizes.size_of("toast"), (HudSize{121, 51}));
}

struct HudFixture {
  testing::FakeBackend backend;
  testing::FakeClock clock{5000};
  SharedEngine engine{EngineState{}};
  LockCheckingPublisher publisher{engine};
  SourceHandles sources;
  HudCommandRuntime runtime{engine, publisher, sources, backend, clock};
  HudFixture() {
    engine.with_lock([](EngineState& e) { install_engine_pipeline(e.hooks); });
  }
};

TEST(HudCommandsTest, ArgumentsAreCheckedBeforeTheBodyRuns) {
  HudFixture h;
  int reported = 0;
  const HudSizeReport report = [&](std::string_view, double, double) { ++reported; };
  // A non-numeric width, a missing kind and a negative index each fail before the body runs, so
  // reported stays 0.
  EXPECT_FALSE(hud_report_size({{"kind", "grid"}, {"width", "wide"}, {"height", 40}}, report));
  EXPECT_FALSE(hud_report_size({{"width", 50}, {"height", 40}}, report));
  EXPECT_FALSE(hud_click_grid_cell({{"index", -1}}, h.runtime));
  EXPECT_EQ(reported, 0);
  EXPECT_EQ(hud_report_size({{"kind", "grid"}, {"width", 50}, {"height", 40}}, report).value(), "null");
  EXPECT_EQ(reported, 1);
}

TEST(HudCommandsTest, ClickingACellClosesTheGridThenPerformsTheCell) {
  HudFixture h;
  Action sheet = Action::of_kind(ActionKind::Grid);
  sheet.target = "inner";
  h.engine.with_lock([&](EngineState& e) {
    e.overlay = GridOverlay{
        "G", {GridCell{"a", shortcut({"a"})}, GridCell{"b", sheet}, GridCell{"c", Action::none()}}, 0};
  });
  // Indices start at 0. Index 3 is past the three cells and index 2 holds no action, so both
  // succeed without publishing anything.
  EXPECT_EQ(hud_click_grid_cell({{"index", 3}}, h.runtime).value(), "null");
  EXPECT_EQ(hud_click_grid_cell({{"index", 2}}, h.runtime).value(), "null");
  EXPECT_TRUE(h.publisher.published.empty());
  // Cell 1 holds a grid action, so the open grid is first hidden and then the inner grid is shown;
  // the snapshot then reports that inner grid.
  EXPECT_EQ(hud_click_grid_cell({{"index", 1}}, h.runtime).value(), "null");
  EXPECT_THAT(notification_json(h.publisher.published),
              ElementsAre(R"({"type":"hud_changed","kind":"hidden"})",
                          R"({"type":"hud_changed","kind":"grid","title":"inner","cells":[],"selected":0})"));
  EXPECT_EQ(get_hud_snapshot({}, h.runtime).value(),
            R"({"kind":"grid","title":"inner","cells":[],"selected":0})");
}

TEST(HudCommandsTest, EmergencyStopWithoutATakeSendsNothingAndSucceeds) {
  HudFixture h;
  std::vector<std::string> log;
  h.sources.set_helper_client(std::make_shared<engine_test::RecordingSwitch>("helper", log));
  // With no voice take running, the stop reaches no source switch and still returns null.
  EXPECT_EQ(emergency_stop_voice({}, h.runtime).value(), "null");
  EXPECT_TRUE(log.empty());
}

}  // namespace
}  // namespace zx
