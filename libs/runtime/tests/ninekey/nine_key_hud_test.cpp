/*
 * Checks that build_nine_key_hud turns a NineKeyState into the display fields that
 * write_nine_key_hud_fields emits. Whole compact JSON strings are compared, so field order and
 * values are both pinned. typing_state is a pinyin draft "64" with two candidates and the second
 * one selected.
 */
#include "ninekey/nine_key_hud.hpp"

#include <gtest/gtest.h>

namespace zx {
namespace {

std::string hud_json(const NineKeyState& state) {
  JsonWriter out(JsonStyle::Compact);
  out.begin_object();
  out.entry_string("kind", "nine_key");
  write_nine_key_hud_fields(build_nine_key_hud(state), out);
  out.end_object();
  return out.take();
}

NineKeyState typing_state() {
  NineKeyState state;
  state.inputs[0] = "64";
  state.candidates = {{"你", "ni", 2, 9}, {"米", "mi", 2, 5}};
  state.selection = 1;
  state.highlight = '4';
  // Given out of order; the expected JSON lists them as back, exit, exit_mode.
  state.key_names = {{"exit", "菜单"}, {"back", "返回"}, {"exit_mode", "tap"}};
  return state;
}

TEST(NineKeyHud, CandidatesWithTheSelectedPinyin) {
  EXPECT_EQ(hud_json(typing_state()),
            R"({"kind":"nine_key","mode_label":"拼音","draft":"64","candidates":["你","米"],"selected":1,)"
            R"("symbol_mode":false,"notice":"","pinyin":"mi","highlight":"4",)"
            R"("key_names":{"back":"返回","exit":"菜单","exit_mode":"tap"}})");
}

TEST(NineKeyHud, SymbolPageShowsTheSymbolsAndNoPinyin) {
  NineKeyState state = typing_state();
  state.symbols_open = true;
  // 21 is the last of the 22 symbols shown; with the page open it is reported as the selection in
  // place of the candidate index.
  state.symbol_index = 21;
  state.highlight.reset();
  state.key_names.clear();
  EXPECT_EQ(
      hud_json(state),
      R"({"kind":"nine_key","mode_label":"标点","draft":"64","candidates":["，","。","？","！","、","：",)"
      R"("；","…","（","）","「","」",",",".","?","!",":","/","-","@","#","*"],"selected":21,)"
      R"("symbol_mode":true,"notice":"","pinyin":"","highlight":"","key_names":{}})");
}

TEST(NineKeyHud, ModeLabelsAndASelectionPastTheEnd) {
  NineKeyState state = typing_state();
  // There are only two candidates, so index 2 is past the end and the pinyin comes back empty.
  state.selection = 2;
  state.notice = "无法加载九键词库";
  EXPECT_EQ(build_nine_key_hud(state).pinyin, "");
  EXPECT_EQ(build_nine_key_hud(state).notice, "无法加载九键词库");
  state.mode = NineKeyMode::Letters;
  EXPECT_EQ(build_nine_key_hud(state).mode_label, "ABC");
  state.mode = NineKeyMode::Digits;
  EXPECT_EQ(build_nine_key_hud(state).mode_label, "123");
  // Digits mode reads its own input slot, which is empty, so the pinyin draft "64" does not show.
  EXPECT_EQ(build_nine_key_hud(state).draft, "");
}

}  // namespace
}  // namespace zx
