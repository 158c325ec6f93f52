// The current form is read straight from its bytes; the general reader (a tree, then the records) is the
// reference. Both must give the same library, or the same error, for every document.

#include "store/library_migration.hpp"

#include "library_fixtures.hpp"

#include <gtest/gtest.h>

namespace zx {
namespace {

// Reads the benchmark fixture from the source tree. A missing file gives an empty string, and both
// tests assert against that, so a missing file fails the test instead of comparing nothing.
std::string realistic_library() {
  return test::read_bytes(std::filesystem::path(ZX_SOURCE_DIR) /
                          "libs/core/bench/fixtures/realistic_library.json")
      .value_or("");
}

// Ids made up for records that had none differ from run to run: blank them out before comparing.
void blank_fresh_ids(RemoteLibrary& library, std::string_view text) {
  // A 36-character id that appears nowhere in the source text is taken as one the reader made up.
  // Ids copied from the document, of any length, are kept, so a real difference in them still
  // fails the comparison.
  auto blank = [&](std::string& id) {
    if (id.size() == 36 && text.find(id) == std::string_view::npos) id.clear();
  };
  // Only the ids of remotes, profiles, buttons and app layers are blanked; everything else is
  // compared exactly as parsed.
  for (Remote& remote : library.remotes) {
    blank(remote.id);
    for (Profile& profile : remote.profiles) {
      blank(profile.id);
      for (Button& button : profile.buttons) blank(button.id);
      for (AppLayer& layer : profile.app_layers) blank(layer.id);
    }
  }
}

// Parses the same text with the direct reader and with the general reader. If only one of them
// succeeds, the failure message shows the error from the side that failed. If both fail, the
// displayed errors must be equal, so the direct reader has to match the general reader's kind and
// wording, not just fail.
void expect_same_as_general(const std::string& text, const std::string& label) {
  auto fast = parse_library_json(text);
  auto general = parse_library_json_general(text);
  ASSERT_EQ(fast.has_value(), general.has_value())
      << label << ": " << (fast ? general.error() : fast.error()).display();
  if (!fast) {
    EXPECT_EQ(fast.error().display(), general.error().display()) << label;
    return;
  }
  // Both results are blanked against the same text, so an id generated on each side becomes empty
  // on both and compares equal.
  blank_fresh_ids(*fast, text);
  blank_fresh_ids(*general, text);
  EXPECT_TRUE(*fast == *general) << label;
}

TEST(LibraryDirectRead, FixturesReadAlike) {
  const std::string realistic = realistic_library();
  ASSERT_FALSE(realistic.empty()) << "missing libs/core/bench/fixtures/realistic_library.json";
  expect_same_as_general(realistic, "realistic library");
  // Besides the current form, these cover the version 1 layouts and an out-of-range legacy voice
  // value, so the two readers must also agree on documents that go through migration.
  for (const char* name : {"v2_current.json", "v1_single_receiver.json", "v1_development_list.json",
                           "legacy_voice_out_of_range.json", "v1_single_receiver_other_devices.json"}) {
    expect_same_as_general(test::fixture_text(name), name);
  }
  // The model fixture sits in a sibling fixtures/model directory, not under fixtures/store where
  // fixture_text looks.
  auto model =
      test::read_bytes(std::filesystem::path(ZX_TEST_DIR) / ".." / "fixtures" / "model" / "remotes.json");
  ASSERT_TRUE(model.has_value());
  expect_same_as_general(*model, "model fixture");
}

// Each mutation replaces the first occurrence of a text in the realistic library (an empty one is put in
// front): shapes the direct reader
// must hand over, values it must read the same way, and errors.
TEST(LibraryDirectRead, MutationsReadAlike) {
  const std::string base = realistic_library();
  ASSERT_FALSE(base.empty());
  struct Mutation {
    const char* name;
    const char* pattern;
    const char* replacement;
  };
  // Each entry holds a name, the exact text to find and its replacement. The entries cover
  // repeated and unknown keys, other accepted shapes (positional and grid actions, escapes,
  // integer, exponent and negative-zero numbers), out-of-range and missing or mistyped values, and
  // malformed JSON that both readers must reject in the same way.
  const std::vector<Mutation> mutations = {
      {"repeated button key", R"("name": "按钮 1",)", R"("name": "按钮 1", "name": "b",)"},
      {"repeated action key", R"("kind": "none")", R"("kind": "none", "kind": "none")"},
      {"repeated remote key", R"("voice_protocol": "usb-0416-0602",)",
       R"("voice_protocol": "", "voice_protocol": "usb-0416-0602",)"},
      {"repeated settings key", R"("theme": "dark")", R"("theme": "light", "theme": "dark")"},
      {"repeated override", R"("r0-p0-b8": {)", R"("r0-p0-b8": {}, "r0-p0-b8": {)"},
      {"unknown action key", R"("kind": "none")", R"("kind": "none", "Kind": 1)"},
      {"unknown button key", R"("name": "按钮 1",)", R"("name": "按钮 1", "extra": [{"a": 1, "a": 2}],)"},
      {"positional action", R"("action": {
                "kind": "none"
              })",
       R"("action": ["text", [], "", "", "hi", [], [], true])"},
      {"grid action", R"("action": {
                "kind": "none"
              })",
       R"("action": {"kind": "grid", "cells": [{"title": "t", "action": {"kind": "none"}}]})"},
      {"escaped strings", R"("name": "按钮 1")", R"("name": "\u6309\u94ae \"1\"\ud83d\ude00\/\t")"},
      {"integer rect", R"(0.05,)", R"(0,)"},
      {"exponent rect", R"(0.05,)", R"(5e-2,)"},
      {"negative zero rect", R"(0.05,)", R"(-0.0,)"},
      {"rect too short", R"(0.05,)", R"()"},
      {"empty raw packet", R"("raw_packet": {
                "source": "captured",)",
       R"("raw_packet": {}, "x": {)"},
      {"null raw packet fields", R"("interface": 0,)", R"("interface": null,)"},
      {"vendor out of range", R"("vendor": 1046,)", R"("vendor": 70000,)"},
      {"vendor negative zero", R"("vendor": 1046,)", R"("vendor": -0,)"},
      {"huge integer", R"("vendor": 1046,)", R"("vendor": 184467440737095516150,)"},
      {"huge float", R"(0.05,)", R"(1e999,)"},
      {"missing button id", R"("id": "r0-p0-b3",)", R"()"},
      {"missing layer name", R"("name": "应用层 1",)", R"()"},
      {"wrong type", R"("trigger": "hid:7:4")", R"("trigger": 4)"},
      {"unknown gesture", R"("single": {)", R"("triple": {)"},
      {"version as float", R"("version": 2,)", R"("version": 2.0,)"},
      {"version one", R"("version": 2,)", R"("version": 1,)"},
      {"trailing bytes", R"("theme": "dark")", R"("theme": "dark"}} )"},
      {"byte order mark", "", "\xEF\xBB\xBF"},
      {"raw control character", R"("name": "按钮 1")", "\"name\": \"a\x01\""},
      {"broken UTF-8", R"("name": "按钮 1")", "\"name\": \"\xE6\x8C\""},
      {"lone surrogate", R"("name": "按钮 1")", R"("name": "\udc00")"},
      {"bad escape", R"("name": "按钮 1")", R"("name": "\x")"},
      {"leading zero", R"("vendor": 1046,)", R"("vendor": 01046,)"},
      {"trailing comma", R"("usage": 4,)", R"("usage": 4,,)"},
      {"invalid action kind", R"("kind": "none")", R"("kind": "jump")"},
      {"tab white space", R"("version": 2,)", "\"version\":\t2\r,"},
  };
  for (const Mutation& m : mutations) {
    std::string text = base;
    // Every pattern must be found. If the fixture changes and a pattern disappears, the test fails
    // loudly instead of quietly testing the unmutated document.
    const std::size_t at = text.find(m.pattern);
    ASSERT_NE(at, std::string::npos) << m.name;
    // Only the first occurrence is replaced. With an empty pattern, find returns 0, so the byte
    // order mark is inserted at the front of the document.
    text.replace(at, std::string_view(m.pattern).size(), m.replacement);
    expect_same_as_general(text, m.name);
  }
}

}  // namespace
}  // namespace zx
