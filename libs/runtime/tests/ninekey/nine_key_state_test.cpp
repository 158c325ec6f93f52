/*
 * Exercises the nine-key pad logic. refresh_nine_key_candidates builds candidate lists from a
 * parsed pinyin dictionary, and handle_nine_key_control applies one named control to a
 * NineKeyState and returns the effect to perform. open_nine_key, the trigger hold timer and
 * nine_key_take_key link a remote's buttons to those controls. The Pad fixture keeps one state and
 * a dictionary pointer across presses, so tests can trace whole control sequences.
 */
#include "ninekey/nine_key_state.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ninekey/pad_buttons.hpp"
#include "support/expected_matchers.hpp"

namespace zx {

void PrintTo(const NineKeyCandidate& c, std::ostream* os) {
  *os << "{" << c.word << ", " << c.pinyin << ", " << c.consumed << ", " << c.frequency << "}";
}

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::Eq;
using zx::testing::IsErr;
using zx::testing::IsOk;

using Kind = NineKeyEffect::Kind;

// Fails the test when parsing fails but still returns an empty dictionary, so the test keeps
// running.
PinyinDictionary dictionary_of(std::string_view text) {
  auto dictionary = parse_pinyin_dictionary(text);
  EXPECT_THAT(dictionary, IsOk());
  return dictionary ? std::move(*dictionary) : PinyinDictionary{};
}

// "e00".."e17": words that sort and read in their order.
std::string numbered(char prefix, int i) {
  // Zero-pads values below ten, so numbered('e', 7) is "e07" and sorts before "e10".
  return prefix + std::string(i < 10 ? "0" : "") + std::to_string(i);
}

std::vector<std::string> words(const NineKeyState& state) {
  std::vector<std::string> out;
  for (const auto& c : state.candidates) out.push_back(c.word);
  return out;
}

// A pad with the dictionary at hand, fed control by control.
class Pad : public ::testing::Test {
 protected:
  NineKeyEffect press(std::string_view control, std::uint64_t now_ms = 0) {
    return handle_nine_key_control(state_, dictionary_, control, now_ms);
  }
  void press_all(std::string_view controls, std::uint64_t now_ms = 0) {
    // Each character becomes its own one-character control, all at the same time. In Letters mode,
    // repeated digits therefore form one multi-tap sequence: "444" gives i.
    for (char c : controls) press(std::string_view(&c, 1), now_ms);
  }
  NineKeyState state_;
  const PinyinDictionary* dictionary_ = nullptr;
};

// Two digits "64" with 18 exact entries, a one-digit prefix "6" with 5 and a longer key "646" with 4 (one of
// them repeating an exact word).
TEST(NineKeyCandidates, MergeExactHeadShorterPrefixLongerKeysThenExactTail) {
  std::string text;
  // Each line is word, pinyin and frequency separated by tabs. "ni" spells 64, "m" spells 6 and
  // "nin" spells 646, and e00 has the top frequency, 1000.
  for (int i = 0; i < 18; ++i) text += numbered('e', i) + "\tni\t" + std::to_string(1000 - i) + "\n";
  for (int i = 0; i < 5; ++i) text += "p" + std::to_string(i) + "\tm\t" + std::to_string(500 - i) + "\n";
  text += "l0\tnin\t90\ne01\tnin\t80\nl2\tnin\t70\nl3\tnin\t70\n";
  const PinyinDictionary dictionary = dictionary_of(text);

  NineKeyState state;
  state.selection = 5;
  state.notice = "old";
  refresh_nine_key_candidates(state, &dictionary, "64");

  std::vector<std::string> expected;
  for (int i = 0; i < 16; ++i) expected.push_back(numbered('e', i));
  // The list is 16 exact entries, 4 of the 5 one-digit-prefix entries, the three distinct
  // longer-key words, then exact entries again from e16. That is 16 + 4 + 3 + 1 = 24 places, so p4
  // and e17 are left out.
  expected.insert(expected.end(), {"p0", "p1", "p2", "p3", "l0", "l2", "l3", "e16"});
  EXPECT_THAT(words(state), ElementsAreArray(expected));  // 24: e17 falls off, e01 appears once
  EXPECT_EQ(state.selection, 0u);
  EXPECT_EQ(state.notice, "");
  EXPECT_EQ(state.candidates[0].consumed, 2u);   // exact
  EXPECT_EQ(state.candidates[16].consumed, 1u);  // shorter prefix covers one digit
  EXPECT_EQ(state.candidates[20].consumed, 2u);  // longer key replaces the whole input
  EXPECT_EQ(state.candidates[20].pinyin, "nin");
}

TEST(NineKeyCandidates, LongerKeysAreRankedByFrequencyAcrossKeysWithTiesInKeyOrder) {
  // nia, nie, nin and ni spell 642, 643, 646 and 64. Input "6" has no exact entry, so every word
  // comes from a longer key, ranked by frequency. a and c share 642 and keep their line order; d's
  // 646 follows them.
  const PinyinDictionary dictionary = dictionary_of("a\tnia\t5\nb\tnie\t9\nc\tnia\t5\nd\tnin\t5\nx\tni\t1\n");
  NineKeyState state;
  refresh_nine_key_candidates(state, &dictionary, "6");
  EXPECT_THAT(words(state), ElementsAre("b", "a", "c", "d", "x"));  // "642", "643", "646", "64" by frequency
}

TEST(NineKeyCandidates, LettersAndDigitsOfferTheInputItself) {
  NineKeyState state;
  state.mode = NineKeyMode::Letters;
  refresh_nine_key_candidates(state, nullptr, "ni hao");
  // The only candidate is the input itself, with no pinyin, consumed equal to its 6 characters and
  // frequency 0.
  EXPECT_THAT(state.candidates, ElementsAre(NineKeyCandidate{"ni hao", "", 6, 0}));
  refresh_nine_key_candidates(state, nullptr, "");
  EXPECT_TRUE(state.candidates.empty());
}

TEST_F(Pad, WithoutDictionaryPinyinSaysSoAndTheOtherModesWork) {
  auto opened = open_nine_key({}, {}, "", false);
  ASSERT_THAT(opened, IsErr(Eq("请从实体遥控器上唤起九键输入")));
  const std::vector<Button> buttons = {make_button("b1", "返回", "", "back")};
  // Opening succeeds with one back-role button, even though "overlay" names no button.
  opened = open_nine_key({}, buttons, "overlay", false);
  ASSERT_THAT(opened, IsOk());
  state_ = *opened;
  EXPECT_EQ(state_.notice, "九键词库未加载（可正常使用 ABC 和数字模式）");

  press("mode");  // the first control clears the notice
  EXPECT_EQ(state_.notice, "");
  // Three mode presses in all cycle pinyin, letters, digits and back to pinyin.
  press("mode");
  press("mode");  // back to pinyin
  press("6");
  // In pinyin, a digit with no dictionary gives no candidates and sets a different notice.
  EXPECT_TRUE(state_.candidates.empty());
  EXPECT_EQ(state_.notice, "无法加载九键词库");
  press("mode");
  press_all("44");
  // Two taps of 4 at the same moment pick the second letter of ghi.
  EXPECT_EQ(state_.input(), "h");
  EXPECT_THAT(words(state_), ElementsAre("h"));
}

TEST_F(Pad, ADictionaryArrivingLaterIsUsedAtTheNextControlWithTheSelectionClamped) {
  const PinyinDictionary dictionary = dictionary_of("你\tni\t9\n呢\tne\t5\n");
  state_.inputs[0] = "6";
  state_.selection = 7;
  dictionary_ = &dictionary;
  press("right");  // rebuilds ["你", "呢"], clamps 7 to 1, then steps to 0 (wrapping)
  EXPECT_THAT(words(state_), ElementsAre("你", "呢"));
  EXPECT_EQ(state_.selection, 0u);
}

TEST_F(Pad, ConfirmingAShorterPrefixKeepsTheUncoveredDigits) {
  const PinyinDictionary dictionary = dictionary_of("你\tni\t900\n好\thao\t800\n");
  dictionary_ = &dictionary;
  // 好 spells 426, which 6442 neither starts with nor extends, so only the prefix 64 matches.
  press_all("6442");
  ASSERT_THAT(words(state_), ElementsAre("你"));
  press("right");
  EXPECT_EQ(state_.selection, 0u);  // one candidate: "right" wraps onto itself

  EXPECT_EQ(press("confirm"), (NineKeyEffect{Kind::TypeText, "你"}));
  // 你 consumed two of the four digits. The remaining 42 starts 426, so 好 comes back as a longer
  // key.
  EXPECT_EQ(state_.input(), "42");
  EXPECT_THAT(words(state_), ElementsAre("好"));
  EXPECT_EQ(state_.selection, 0u);
}

// One Letters-mode scenario: controls with their times in milliseconds, and the input expected
// afterwards.
struct TapCase {
  std::string name;
  std::vector<std::pair<std::string, std::uint64_t>> presses;  // control, time
  std::string input;
};

void PrintTo(const TapCase& c, std::ostream* os) {
  *os << c.name;
}

class MultiTap : public ::testing::TestWithParam<TapCase> {};

TEST_P(MultiTap, BuildsLetters) {
  NineKeyState state;
  state.mode = NineKeyMode::Letters;
  for (const auto& [control, at] : GetParam().presses) handle_nine_key_control(state, nullptr, control, at);
  EXPECT_EQ(state.input(), GetParam().input);
}

// Here 7 cycles p, q, r, s. Gaps of 100, 699 and 699 ms stay under 700 and reach s, while exactly
// 700 ms appends a letter. A clock going from 5000 back to 10 counts as no gap, so d advances to
// e. back removes d and ends the sequence, so the next 2 appends another a.
INSTANTIATE_TEST_SUITE_P(
    Presses, MultiTap,
    ::testing::Values(
        TapCase{"FourPressesCycleToS", {{"7", 0}, {"7", 100}, {"7", 799}, {"7", 1498}}, "s"},
        TapCase{"FifthPressWrapsToP", {{"7", 0}, {"7", 100}, {"7", 200}, {"7", 300}, {"7", 400}}, "p"},
        TapCase{"SevenHundredMsLaterAppends", {{"7", 0}, {"7", 700}}, "pp"},
        TapCase{"SpaceEndsTheSequence", {{"2", 0}, {"0", 10}, {"2", 20}}, "a a"},
        TapCase{"OtherControlEndsTheSequence", {{"2", 0}, {"right", 10}, {"2", 20}}, "aa"},
        TapCase{"ClockGoingBackCountsAsNoTime", {{"3", 5000}, {"3", 10}}, "e"},
        TapCase{"OneDoesNothing", {{"1", 0}}, ""},
        TapCase{"BackDeletesAndEndsTheSequence", {{"2", 0}, {"3", 10}, {"back", 20}, {"2", 30}}, "aa"}),
    [](const auto& info) { return info.param.name; });

TEST_F(Pad, MultiTapReplacesTheLastLetterEvenAtTheLengthLimit) {
  state_.mode = NineKeyMode::Letters;
  // 47 letters leave room for exactly one more before kNineKeyMaxInput, which is 48.
  state_.inputs[1] = std::string(47, 'x');
  press("9", 0);
  // The same key within 700 ms replaces w with x even though the input is now full.
  press("9", 10);
  EXPECT_EQ(state_.input(), std::string(47, 'x') + "x");
  press("2", 20);  // full: nothing appended
  EXPECT_EQ(state_.input().size(), kNineKeyMaxInput);
}

TEST_F(Pad, AFullInputIgnoresADigitButStillResetsTheSelection) {
  const PinyinDictionary dictionary = dictionary_of("你\tni\t9\n尼\tni\t5\n");
  dictionary_ = &dictionary;
  state_.inputs[0] = "64" + std::string(46, '6');  // 48 digits; "64" is the longest known prefix
  press("right");
  ASSERT_THAT(words(state_), ElementsAre("你", "尼"));
  ASSERT_EQ(state_.selection, 1u);
  press("6");
  // Already 48 digits long, so the 6 is dropped, yet the selection still returns to 0.
  EXPECT_EQ(state_.input(), "64" + std::string(46, '6'));
  EXPECT_EQ(state_.selection, 0u);

  state_.mode = NineKeyMode::Digits;
  state_.inputs[2] = std::string(48, '1');
  press("5");
  EXPECT_EQ(state_.input(), std::string(48, '1'));
}

TEST_F(Pad, SymbolsAfterACompleteWordAreTypedWithItAndAloneOtherwise) {
  state_.mode = NineKeyMode::Letters;
  press_all("66", 0);
  press_all("444", 100);
  ASSERT_EQ(state_.input(), "ni");
  press("symbols");
  // In Letters mode the candidate covers the whole input. Confirm types the word followed by the
  // symbol, clears the input and closes the page.
  EXPECT_EQ(press("confirm"), (NineKeyEffect{Kind::TypeText, "ni，"}));
  EXPECT_EQ(state_.input(), "");
  EXPECT_FALSE(state_.symbols_open);

  const PinyinDictionary dictionary = dictionary_of("你\tni\t900\n");
  dictionary_ = &dictionary;
  press("mode");
  press("mode");  // pinyin
  press_all("6442");
  ASSERT_THAT(words(state_), ElementsAre("你"));  // a shorter-prefix candidate
  press("symbols");
  press("right");
  // 你 covers only 2 of the 4 digits, so the symbol is typed alone and the input is kept.
  EXPECT_EQ(press("confirm"), (NineKeyEffect{Kind::TypeText, "。"}));
  EXPECT_EQ(state_.input(), "6442");
  EXPECT_EQ(press("confirm"), (NineKeyEffect{Kind::TypeText, "你"}));  // one symbol per opening of the page
}

TEST_F(Pad, SelectionsWrapBothWays) {
  press("symbols");
  // left from the first symbol wraps to the last, index 21 of 22.
  press("left");
  EXPECT_EQ(state_.symbol_index, 21u);
  // With the page open, the commit text is the symbol, with empty pinyin and zero consumed and
  // frequency.
  EXPECT_EQ(nine_key_commit_text(state_), (NineKeyCandidate{"*", "", 0, 0}));
  press("symbols");
  press("symbols");
  EXPECT_EQ(state_.symbol_index, 0u);  // reopening starts at the first symbol

  state_ = {};
  const PinyinDictionary dictionary = dictionary_of("你\tni\t9\n呢\tne\t5\n");
  dictionary_ = &dictionary;
  press("6");
  press("right");
  press("right");
  EXPECT_EQ(state_.selection, 0u);
  press("1");  // "1" steps forward in pinyin
  EXPECT_EQ(state_.selection, 1u);
  // From 1, a step of -5 over two candidates lands on 0.
  move_nine_key_selection(state_, -5);
  EXPECT_EQ(state_.selection, 0u);
}

TEST_F(Pad, BackClosesThePageThenDeletesThenClosesThePad) {
  state_.mode = NineKeyMode::Digits;
  press("7");
  press("symbols");
  // Each back does the first that applies: close the symbol page, delete the last character, or
  // close the pad. Only the last of these returns an effect.
  EXPECT_EQ(press("back"), NineKeyEffect{});
  EXPECT_FALSE(state_.symbols_open);
  EXPECT_EQ(state_.input(), "7");
  EXPECT_EQ(press("back"), NineKeyEffect{});
  EXPECT_EQ(state_.input(), "");
  EXPECT_EQ(press("back"), (NineKeyEffect{Kind::Close, ""}));
}

TEST_F(Pad, EachModeKeepsItsInputAndANewOpeningStartsEmpty) {
  press("6");
  press("mode");
  press("2");
  press("mode");
  press_all("123");
  press("mode");
  EXPECT_EQ(state_.mode, NineKeyMode::Pinyin);
  EXPECT_EQ(state_.input(), "6");
  press("mode");
  EXPECT_EQ(state_.input(), "a");
  // One input slot per mode, in the order pinyin, letters, digits.
  EXPECT_THAT(state_.inputs, ElementsAre("6", "a", "123"));

  const std::vector<Button> buttons = {make_button("b1", "返回", "", "back")};
  // The result equals a default state plus the back key name, so a new opening carries over no
  // input, mode or selection.
  auto fresh = open_nine_key({}, buttons, "b1", true);
  ASSERT_THAT(fresh, IsOk());
  NineKeyState expected;
  expected.key_names = {{"back", "返回"}};
  EXPECT_EQ(*fresh, expected);
}

TEST_F(Pad, ControlsWithNothingToDoChangeNothingButTheHighlight) {
  EXPECT_EQ(press("confirm"), NineKeyEffect{});
  press("0");  // nothing in pinyin
  EXPECT_EQ(state_.input(), "");
  // Though nothing is typed, the digit is still highlighted and remembered as last_digit.
  EXPECT_EQ(state_.highlight, '0');
  EXPECT_EQ(state_.last_digit, '0');
  press("left");
  EXPECT_EQ(state_.highlight, std::nullopt);
  EXPECT_EQ(state_.last_digit, std::nullopt);
  const NineKeyState before = state_;
  EXPECT_EQ(press("up"), NineKeyEffect{});  // no pad control: swallowed
  EXPECT_EQ(state_, before);
  // A non-digit character is ignored entirely, highlight included.
  press_nine_key_digit(state_, nullptr, 'x', 5);
  EXPECT_EQ(state_, before);
}

TEST(NineKeyOpening, RefusesIncompleteBindingsNamingWhatIsMissing) {
  KeyBindings bindings;
  for (std::string control : {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "symbols", "left", "right"}) {
    bindings[control] = "id-" + control;
  }
  // The message names the missing mode and confirm keys as # and 确定. back is also unbound but is
  // not listed.
  EXPECT_THAT(open_nine_key({bindings}, {}, "x", true),
              IsErr(Eq("九键键位不完整（还缺 #、确定），请在「设置九键键位」里登记全部键位。")));
  bindings["mode"] = "id-mode";
  bindings["confirm"] = "id-confirm";
  // With mode and confirm bound, the refusal becomes the one seen for an opening with no buttons.
  // The opener x names no button.
  EXPECT_THAT(open_nine_key({bindings}, {}, "x", true), IsErr(Eq("请从实体遥控器上唤起九键输入")));
  bindings["back"] = "id-back";
  EXPECT_THAT(open_nine_key({bindings}, {}, "x", true), IsOk());
}

TEST(NineKeyOpening, WithoutABackKeyTheOpeningButtonIsTheExit) {
  // ok's trigger maps to confirm, as its key name below shows; menu's trigger maps to no control.
  const std::vector<Button> buttons = {make_button("ok", "确认键", "hid:7:40"),
                                       make_button("menu", "菜单", "hid:12:64")};
  auto tap = open_nine_key({}, buttons, "menu", true);
  ASSERT_THAT(tap, IsOk());
  EXPECT_EQ(tap->trigger_key, "menu");
  // Opening from a button with no control makes that button a tap exit named after it.
  EXPECT_EQ(tap->key_names, (NineKeyNames{{"confirm", "确认键"}, {"exit", "菜单"}, {"exit_mode", "tap"}}));

  auto hold = open_nine_key({}, buttons, "ok", true);
  ASSERT_THAT(hold, IsOk());
  // ok is itself a pad key, so as the opener it must be held to exit.
  EXPECT_EQ(hold->key_names.at("exit_mode"), "hold");
}

TEST(NineKeyOpening, HoldingTheOpeningKeyFiveHundredFiftyMsCloses) {
  NineKeyState state;
  EXPECT_EQ(nine_key_trigger_released(state, 10), NineKeyTriggerRelease::Ignore);
  nine_key_trigger_pressed(state, 1000);
  // A release 549 ms after the press acts as the key's control and clears trigger_held; at 550 ms
  // it closes.
  EXPECT_EQ(nine_key_trigger_released(state, 1549), NineKeyTriggerRelease::ActAsControl);
  EXPECT_FALSE(state.trigger_held);
  nine_key_trigger_pressed(state, 2000);
  EXPECT_EQ(nine_key_trigger_released(state, 2550), NineKeyTriggerRelease::Close);
}

struct KeyStep {
  std::string button_id;
  bool pressed;
  std::uint64_t at;
};

// One scenario: the opening button, timed presses and releases, the effect of the last step and
// the Letters input at the end.
struct TakeKeyCase {
  std::string name;
  std::string opener;  // button that opened the pad (no back key on this remote)
  std::vector<KeyStep> steps;
  NineKeyEffect last_effect;
  std::string letters_input;
};

void PrintTo(const TakeKeyCase& c, std::ostream* os) {
  *os << c.name;
}

class TakeKey : public ::testing::TestWithParam<TakeKeyCase> {};

// Buttons: "two" plays "2", "ok" confirms, "menu" is no pad key, "up" has no control either.
TEST_P(TakeKey, RoutesKeysToTheExitOrToTheirControls) {
  const TakeKeyCase& c = GetParam();
  const std::vector<Button> buttons = {
      make_button("two", "二", "hid:7:31"), make_button("ok", "OK", "hid:7:40"),
      make_button("menu", "菜单", "hid:12:64"), make_button("up", "上", "hid:7:82")};
  auto opened = open_nine_key({}, buttons, c.opener, true);
  ASSERT_THAT(opened, IsOk());
  NineKeyState state = *opened;
  state.mode = NineKeyMode::Letters;
  NineKeyEffect effect;
  for (const KeyStep& step : c.steps) {
    const Button& button = *std::find_if(buttons.begin(), buttons.end(),
                                         [&](const Button& b) { return b.id == step.button_id; });
    effect = nine_key_take_key(state, nullptr, button, step.pressed, step.at);
  }
  EXPECT_EQ(effect, c.last_effect);
  EXPECT_EQ(state.input(), c.letters_input);
}

// With menu as opener, a button with no control, it is a tap exit that closes on press. With two
// as opener, a pad key, it must be held: released 549 ms after its press it types a, and at 550 ms
// it closes. In the confirm case, the release of two does nothing, and the ok press types the
// pending a and clears the input.
INSTANTIATE_TEST_SUITE_P(
    Keys, TakeKey,
    ::testing::Values(
        TakeKeyCase{"TapExitClosesOnPress", "menu", {{"menu", true, 0}}, {Kind::Close, ""}, ""},
        TakeKeyCase{"TapExitReleaseDoesNothing", "menu", {{"menu", false, 0}}, {}, ""},
        TakeKeyCase{
            "HoldExitShortPressActsOnRelease", "two", {{"two", true, 0}, {"two", false, 549}}, {}, "a"},
        TakeKeyCase{"HoldExitPressAloneWaits", "two", {{"two", true, 0}}, {}, ""},
        TakeKeyCase{
            "HoldExitLongPressCloses", "two", {{"two", true, 0}, {"two", false, 550}}, {Kind::Close, ""}, ""},
        TakeKeyCase{"HoldExitReleaseWithoutPressIsIgnored", "two", {{"two", false, 5}}, {}, ""},
        TakeKeyCase{"OtherKeysPlayTheirControlOnPress",
                    "menu",
                    {{"two", true, 0}, {"two", false, 9}, {"ok", true, 20}},
                    {Kind::TypeText, "a"},
                    ""},
        TakeKeyCase{"KeyWithoutControlIsSwallowed", "menu", {{"two", true, 0}, {"up", true, 10}}, {}, "a"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace zx
