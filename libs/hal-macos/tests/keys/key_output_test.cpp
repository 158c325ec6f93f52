/*
 * Checks how key names become posted keyboard events through KeyOutput. post_key_combo taps keys,
 * post_key_transitions presses or releases them, and repeat_keys posts one autorepeat key-down per
 * key. A KeyOutputState shared by these calls keeps one bit per held modifier. Each event's flags
 * combine the held modifiers with the class flags of the key itself. A fake clock and a simulated
 * event poster record every sleep and when each event went out, so the tests check codes, flags
 * and timing to the millisecond.
 */
#include "keys/key_output.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "events/sim_event_poster.hpp"
#include "keys/mac_key_codes.hpp"
#include "support/fake_clock.hpp"
#include "validation/action_validation.hpp"

namespace zx {
namespace {

using testing::FakeClock;

// One posted key event, with its time since the start of the test.
struct Key {
  std::uint16_t code;
  bool down;
  std::uint64_t flags;
  std::uint64_t at;
  bool operator==(const Key&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Key& k) {
  // Flags print in hex, and std::dec is restored so the time prints in decimal.
  return os << "{" << k.code << (k.down ? " down" : " up") << " flags 0x" << std::hex << k.flags << std::dec
            << " at " << k.at << "}";
}

class KeyOutputTest : public ::testing::Test {
 protected:
  std::vector<Key> keys_posted() const {
    std::vector<Key> out;
    for (const PostedEvent& p : events.posted()) {
      // Times are taken relative to start, the clock's reading when the fixture was built.
      out.push_back(Key{p.event.key_code, p.event.type == kEventKeyDown, p.event.flags, p.at_ms - start});
    }
    return out;
  }
  BackendStatus tap(std::vector<std::string> keys) { return post_key_combo(out, keys); }
  BackendStatus hold(std::vector<std::string> keys, bool down) {
    return post_key_transitions(out, keys, down);
  }

  // Members initialize in declaration order: clock comes before start and events, and events and
  // state come before out, which is built from them.
  FakeClock clock{0};
  const std::uint64_t start = clock.now_ms();
  SimEventPoster events{clock};
  KeyOutputState state;
  const KeyOutput out{events, state, clock};
};

TEST(MacKeyCodes, EveryKeyTheValidationAcceptsOnTheMacHasACode) {
  std::vector<std::string> accepted;
  for (std::string_view k : named_key_names()) accepted.emplace_back(k);
  for (std::string_view k : modifier_key_names()) accepted.emplace_back(k);
  for (char c : std::string_view("abcdefghijklmnopqrstuvwxyz0123456789',-./;=[\\]`"))
    accepted.emplace_back(1, c);
  for (int n = 1; n <= 24; ++n) accepted.push_back("f" + std::to_string(n));
  int checked = 0;
  for (const std::string& key : accepted) {
    const std::vector<std::string> one = {key};
    if (!validate_shortcut_keys(one, "darwin")) continue;  // refused on the Mac (print_screen, f21..f24)
    ++checked;
    EXPECT_TRUE(translate_key_name(key).has_value()) << key;
  }
  // Guards against a loop that checks almost nothing, as would happen if most names were refused.
  EXPECT_GT(checked, 100);
}

TEST(MacKeyCodes, TableHas111DistinctNamesAndModifierFlags) {
  const auto names = mac_key_names();
  // The set drops duplicates, so an equal size means all 111 names differ.
  EXPECT_EQ(names.size(), 111u);
  EXPECT_EQ(std::set<std::string_view>(names.begin(), names.end()).size(), 111u);
  EXPECT_EQ(mac_key_code("\\"), 42);
  EXPECT_EQ(mac_key_code("pause"), 113);
  // Lookups are case-sensitive, so a capital A has no code.
  EXPECT_EQ(mac_key_code("A"), std::nullopt);
  EXPECT_EQ(modifier_flags("rctrl"), 0x42000u);
  EXPECT_EQ(modifier_flags("a"), 0u);
  // 0x20002 for shift ORed with 0x100008 for cmd gives 0x12000A.
  EXPECT_EQ(held_modifier_flags(0b1001), 0x12000Au);  // shift and cmd
  EXPECT_EQ(held_modifier_flags(0), 0u);
  EXPECT_EQ(key_class_flags(5000), 0u);  // a hotkey's unknown code carries nothing
}

TEST_F(KeyOutputTest, SinglePlainKeysCarryTheirClassFlags) {
  struct Case {
    std::string name;
    std::uint16_t code;
    std::uint64_t flags;
  };
  // A single plain key goes down and up at once, with both events carrying the key's class flags;
  // "f+5" maps to the same code as "f5".
  for (const Case& c : std::vector<Case>{{"left", 123, 0xa00000},
                                         {"insert", 114, 0xc00000},
                                         {"num_5", 87, 0x200000},
                                         {"f5", 96, 0x800000},
                                         {"f01", 122, 0x800000},  // saved in a form validation accepts
                                         {"f+5", 96, 0x800000},
                                         {"num_lock", 71, 0x800000},
                                         {"a", 0, 0}}) {
    events.clear_posted();
    ASSERT_TRUE(tap({c.name}).has_value()) << c.name;
    EXPECT_EQ(keys_posted(), (std::vector<Key>{{c.code, true, c.flags, 0}, {c.code, false, c.flags, 0}}))
        << c.name;
  }
}

TEST_F(KeyOutputTest, UnknownNamesFailWithTheNameAsPassedAndPostNothing) {
  // Tap, hold and repeat each refuse a bad name, reporting the name exactly as passed.
  for (const std::string bad : {"A", "F5", "", " a", "a ", "enterr", "print_screen", "f21"}) {
    auto r = tap({"ctrl", bad});
    ASSERT_FALSE(r.has_value()) << bad;
    EXPECT_EQ(r.error(), "macOS 不支持此按键：" + bad);
    EXPECT_FALSE(hold({"cmd", bad}, true).has_value());
    EXPECT_FALSE(repeat_keys(out, std::vector<std::string>{bad}).has_value());
  }
  // Nothing at all was posted, not even the ctrl or cmd named before the bad key.
  EXPECT_TRUE(keys_posted().empty());
  EXPECT_EQ(state.held(), 0u);  // the hold naming an unknown key left no modifier down
}

TEST_F(KeyOutputTest, TapWithModifierNamesMarksThePlainKeyAtOnce) {
  ASSERT_TRUE(tap({"cmd", "c"}).has_value());
  // Only c is posted, with cmd's flags, and nothing sleeps, so a single plain key has no hold
  // time.
  EXPECT_EQ(keys_posted(), (std::vector<Key>{{8, true, 0x100008, 0}, {8, false, 0x100008, 0}}));
  EXPECT_TRUE(clock.sleeps().empty());
}

TEST_F(KeyOutputTest, SeveralPlainKeysAreHeld25MsAndReleasedInReverse) {
  ASSERT_TRUE(tap({"shift", "a", "b"}).has_value());
  // Shift is not posted as a key. Both letters carry its flags and go down together, and after 25
  // ms they go up with b first.
  EXPECT_EQ(
      keys_posted(),
      (std::vector<Key>{
          {0, true, 0x20002, 0}, {11, true, 0x20002, 0}, {11, false, 0x20002, 25}, {0, false, 0x20002, 25}}));
}

TEST_F(KeyOutputTest, TapOfModifiersAlonePressesThemForReal) {
  ASSERT_TRUE(tap({"cmd"}).has_value());
  // Tapped alone, cmd is posted as its own key; its key-up after 25 ms carries no flags and leaves
  // no bit held.
  EXPECT_EQ(keys_posted(), (std::vector<Key>{{55, true, 0x100008, 0}, {55, false, 0, 25}}));
  EXPECT_EQ(state.held(), 0u);

  events.clear_posted();
  ASSERT_TRUE(tap({}).has_value());  // nothing to press, the hold time all the same
  EXPECT_TRUE(keys_posted().empty());
  EXPECT_EQ(clock.sleeps().back(), 25u);
}

TEST_F(KeyOutputTest, HeldModifierMarksLaterKeysAfterTheSpacing) {
  ASSERT_TRUE(hold({"cmd"}, true).has_value());
  clock.advance(10);
  ASSERT_TRUE(tap({"tab"}).has_value());
  // cmd went down at 0, and tab goes down at 65, waiting 55 ms after the 10 already passed; it
  // goes up 25 ms later.
  EXPECT_EQ(keys_posted(),
            (std::vector<Key>{{55, true, 0x100008, 0}, {48, true, 0x100008, 65}, {48, false, 0x100008, 90}}));

  // Long after the modifier press there is no spacing wait, only the hold time.
  events.clear_posted();
  clock.advance(1000);
  ASSERT_TRUE(tap({"tab"}).has_value());
  EXPECT_EQ(keys_posted(), (std::vector<Key>{{48, true, 0x100008, 1090}, {48, false, 0x100008, 1115}}));
}

TEST_F(KeyOutputTest, ReleaseGoesInReverseOrderAndClearsTheBits) {
  ASSERT_TRUE(hold({"ctrl", "shift"}, true).has_value());
  EXPECT_EQ(state.held(), 0b11u);
  events.clear_posted();
  ASSERT_TRUE(hold({"ctrl", "shift"}, false).has_value());
  // The later-named key goes up first, still carrying the flags of the one still held, and the
  // last release carries none.
  EXPECT_EQ(keys_posted(), (std::vector<Key>{{56, false, 0x40001, 0}, {59, false, 0, 0}}));
  EXPECT_EQ(state.held(), 0u);
}

TEST_F(KeyOutputTest, TappingAHeldModifierClearsItsBit) {
  ASSERT_TRUE(hold({"cmd"}, true).has_value());
  events.clear_posted();
  ASSERT_TRUE(tap({"cmd"}).has_value());
  // Gives the same events as tapping cmd alone, and the bit set by the hold is cleared.
  EXPECT_EQ(keys_posted(), (std::vector<Key>{{55, true, 0x100008, 0}, {55, false, 0, 25}}));
  EXPECT_EQ(state.held(), 0u);
}

TEST_F(KeyOutputTest, RepeatPostsOneAutorepeatDownPerKey) {
  ASSERT_TRUE(hold({"alt"}, true).has_value());
  events.clear_posted();
  ASSERT_TRUE(repeat_keys(out, std::vector<std::string>{"down"}).has_value());
  const auto posted = events.posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].event.type, kEventKeyDown);
  EXPECT_EQ(posted[0].event.key_code, 125);
  // The class flags of down, the same value as left's, ORed with alt's held flags.
  EXPECT_EQ(posted[0].event.flags, 0xa00000u | 0x80020u);
  EXPECT_EQ(posted[0].event.integer_field(kFieldKeyboardAutorepeat), 1);
}

TEST_F(KeyOutputTest, EventCreationFailures) {
  events.fail_creation_after(EventClass::Keyboard, 3);  // the second key's key-up cannot be made
  auto combo = tap({"a", "b"});
  ASSERT_FALSE(combo.has_value());
  EXPECT_EQ(combo.error(), "无法发送组合键，请确认已授予辅助功能权限");
  // The combo failed before posting anything, so all of its events are created before any of them
  // is posted.
  EXPECT_TRUE(keys_posted().empty());

  events.fail_creation_after(EventClass::Keyboard, 1);
  auto held = hold({"shift", "a"}, true);
  ASSERT_FALSE(held.has_value());
  EXPECT_EQ(held.error(), "无法创建键盘事件，请确认已授予辅助功能权限");
  EXPECT_EQ(keys_posted().size(), 1u);  // shift went down before the failure and stays recorded
  // The held state keeps shift's bit, 0b1, since its key-down was already posted.
  EXPECT_EQ(state.held(), 0b1u);
}

}  // namespace
}  // namespace zx
