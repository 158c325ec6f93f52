/*
 * Checks how the backend turns a device's vendor and product, plus a list of key ids, into one
 * hidutil property call. That call carries a matching filter and a UserKeyMapping that maps each
 * key to page 7 usage 0. The tests also pin the parsing rules for key ids and the error text when
 * the tool fails. Calls go to a stub hidutil under the fixture's tool root, which records each
 * argv.
 */
#include "backend/hidutil_mapping.hpp"

#include <gtest/gtest.h>

#include "mac_backend_fixture.hpp"
#include "process/process_runner.hpp"

namespace zx::testing {
namespace {

using HidutilMappingTest = MacBackendTest;

// Re-serializes JSON through jq with compact output and sorted keys, then drops jq's trailing
// newline. An unchanged result shows the backend's JSON is valid, compact and already key-sorted.
std::string jq_sorted(const std::string& json) {
  auto run = run_process("/usr/bin/jq", {"-cS", "."}, ProcessOptions{.stdin_bytes = json, .extra_env = {}});
  EXPECT_TRUE(run && run->succeeded());
  std::string out = run ? run->stdout_bytes : "";
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST_F(HidutilMappingTest, BlocksTheKeysOfOneDevice) {
  stubs.install("/usr/bin/hidutil");
  ASSERT_TRUE(
      backend->apply_hidutil_mapping(0x18D1, 0x9450, {"hid:7:40", "hid:7:4", "hid:12:233"}).has_value());
  const auto calls = stubs.calls("/usr/bin/hidutil");
  ASSERT_EQ(calls.size(), 1u);
  // 0x18D1 and 0x9450 written in decimal: 6353 and 37968.
  const std::string filter = R"({"ProductID":37968,"VendorID":6353})";
  // Each value is the usage page shifted left 32 bits plus the usage: hid:7:4 gives 7*2^32+4 =
  // 30064771076, and hid:12:233 gives 51539607785. Entries come out ordered by page and usage, not
  // in input order.
  const std::string mapping =
      R"({"UserKeyMapping":[)"
      R"({"HIDKeyboardModifierMappingDst":30064771072,"HIDKeyboardModifierMappingSrc":30064771076},)"
      R"({"HIDKeyboardModifierMappingDst":30064771072,"HIDKeyboardModifierMappingSrc":30064771112},)"
      R"({"HIDKeyboardModifierMappingDst":30064771072,"HIDKeyboardModifierMappingSrc":51539607785}]})";
  EXPECT_EQ(calls[0].argv, (std::vector<std::string>{"property", "--matching", filter, "--set", mapping}));
  EXPECT_EQ(jq_sorted(filter), filter);
  EXPECT_EQ(jq_sorted(mapping), mapping);
}

TEST(HidutilArguments, OddKeyIdsAreSkipped) {
  const std::string empty = R"({"UserKeyMapping":[]})";
  struct Case {
    std::vector<std::string> ids;
    std::string mapping;
  };
  const std::string one = R"({"UserKeyMapping":[{"HIDKeyboardModifierMappingDst":30064771072,)"
                          R"("HIDKeyboardModifierMappingSrc":30064771076}]})";
  // Rejected ids include page 1, usage 0 or above 65535, missing or extra fields, non-digits,
  // another prefix or letter case, and numbers too large. A plus sign and leading zeros are
  // accepted, and the three spellings of 7:4 collapse into one entry.
  const std::vector<Case> cases = {
      {{}, empty},
      {{"hid:1:4", "hid:7:0", "hid:7:65536", "hid:7", "hid:7:x", "hid:a:4", "hid:7:4:1", "win:7:4", "HID:7:4",
        "hid:7:00000000000000000004a", "hid:7:18446744073709551620", "hid:99999999999999999999:4"},
       empty},
      {{"hid:7:4", "hid:+7:+4", "hid:007:4"}, one},
      {{"hid:9:65535"},
       R"({"UserKeyMapping":[{"HIDKeyboardModifierMappingDst":30064771072,)"
       R"("HIDKeyboardModifierMappingSrc":38654771199}]})"},
  };
  for (const Case& c : cases) {
    const auto args = hidutil_arguments(1, 2, c.ids);
    ASSERT_EQ(args.size(), 5u);
    EXPECT_EQ(args[2], R"({"ProductID":2,"VendorID":1})");
    EXPECT_EQ(args[4], c.mapping) << (c.ids.empty() ? "" : c.ids[0]);
  }
}

TEST_F(HidutilMappingTest, ToolFailures) {
  // With exit status 1 the whole error text is fixed. Once the stub file is removed, only the
  // prefix is checked.
  stubs.install("/usr/bin/hidutil", StubAnswer().with_status(1));
  EXPECT_EQ(backend->apply_hidutil_mapping(1, 2, {}).error(),
            "hidutil invocation failed: exit status exit status: 1");
  std::filesystem::remove(stubs.root() / "usr/bin/hidutil");
  EXPECT_TRUE(backend->apply_hidutil_mapping(1, 2, {}).error().starts_with("hidutil invocation failed: "));
}

}  // namespace
}  // namespace zx::testing
