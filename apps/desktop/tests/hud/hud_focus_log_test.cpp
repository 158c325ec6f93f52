/*
 * Checks how the HUD focus log describes the frontmost application, how it formats one line from
 * focus geometry, a placement and a probe text, and how it appends that line to logs/hud.log under
 * a given directory. ScriptedProbe returns fixed answers, so each text variant can be produced on
 * demand.
 */
#include "hud/hud_focus_log.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace zx {
namespace {

struct ScriptedProbe final : HudFocusProbe {
  bool trusted = true;
  std::optional<FrontApplication> front;
  // An empty outer value adds nothing to the text; an empty inner value means no focused element
  // and prints focused=none.
  std::optional<std::optional<FocusedElementRole>> element;
  bool process_trusted() override { return trusted; }
  std::optional<FrontApplication> front_application() override { return front; }
  std::optional<std::optional<FocusedElementRole>> focused_element(std::int32_t) override { return element; }
};

TEST(HudFocusLog, FrontTexts) {
  ScriptedProbe probe;
  EXPECT_EQ(hud_front_text(probe), "front=? trusted=true");
  probe.front = FrontApplication{412, "com.apple.TextEdit"};
  EXPECT_EQ(hud_front_text(probe), "front=com.apple.TextEdit pid=412 trusted=true");
  probe.element = std::optional<FocusedElementRole>{};
  EXPECT_EQ(hud_front_text(probe), "front=com.apple.TextEdit pid=412 trusted=true focused=none");
  probe.element = FocusedElementRole{"AXTextArea", ""};
  EXPECT_EQ(hud_front_text(probe), "front=com.apple.TextEdit pid=412 trusted=true role=AXTextArea subrole=");
  // Once untrusted, the focused element is left out even though the probe still reports one.
  probe.trusted = false;
  EXPECT_EQ(hud_front_text(probe), "front=com.apple.TextEdit pid=412 trusted=false");
}

TEST(HudFocusLog, LineAndFile) {
  FocusGeometry focus;
  // Coordinates are rounded, not truncated: 500.4 gives 500 and 300.6 gives 301.
  focus.caret = ScreenRect{500.4, 300.6, 1, 18};
  EXPECT_EQ(
      hud_focus_log_line(1718000000.1234, "nine_key", focus, HudPoint{500, 326}, "front=? trusted=false"),
      "1718000000.123 nine_key field=- caret=500,301,1x18 window=- placed=500,326 front=? trusted=false\n");
  EXPECT_EQ(hud_focus_log_line(1.0, "voice_status", {}, std::nullopt, "x"),
            "1.000 voice_status field=- caret=- window=- placed=center x\n");
  // A huge but finite frame is written whole, not cut off mid-line.
  FocusGeometry huge;
  huge.window = ScreenRect{1e300, 0, 1e300, 1e300};
  std::string big(400, '\0');
  // Sized from snprintf's own count: 1e300 printed with no decimals is 301 characters.
  big.resize(static_cast<std::size_t>(std::snprintf(big.data(), big.size(), "%.0f", 1e300)));
  ASSERT_EQ(big.size(), 301u);
  EXPECT_EQ(hud_focus_log_line(1.0, "nine_key", huge, std::nullopt, "x"),
            "1.000 nine_key field=- caret=- window=" + big + ",0," + big + "x" + big + " placed=center x\n");

  // The process id keeps separate test processes from sharing one directory.
  const auto dir = std::filesystem::temp_directory_path() / ("zx-hudlog-" + std::to_string(::getpid()));
  // No probe is given, so the line ends with the unknown-front, untrusted text; 2.0 is the
  // timestamp written.
  run_hud_focus_log(focus, std::nullopt, dir, "nine_key", nullptr, 2.0);
  std::ifstream in(dir / "logs" / "hud.log");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "2.000 nine_key field=- caret=500,301,1x18 window=- placed=center front=? trusted=false\n");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zx
