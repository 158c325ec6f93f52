/*
 * Table tests for the updater's value rules: error display text, feed address checks, release
 * version parsing and ordering, SHA-256 hex parsing, installer file names and checksum-list
 * lookup. Each refusal is checked through UpdateError::display(), which joins a per-kind prefix
 * with the text the error carries. Most expectations therefore also pin that the input is carried
 * as passed. Trimmed values are only what comes back on success.
 */
#include "update/update_value_rules.hpp"

#include "support/expected_matchers.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace zx {
namespace {

using ::testing::Eq;
using ::testing::Optional;
using zx::testing::IsErr;
using zx::testing::IsOkAnd;

// Turns an error into its display text so that accepted and refused results can share one expected
// column.
std::string error_text(const UpdateError& e) {
  return e.display();
}

// The carried text usually follows the prefix. NoPlatformAsset is the exception: it places the
// text in parentheses inside the sentence.
TEST(UpdateErrorTest, DisplayTextIsPrefixAndCarriedText) {
  struct Case {
    UpdateErrorKind kind;
    std::string expected;
  } cases[] = {
      {UpdateErrorKind::InvalidVersion, "版本号格式无效：x"},
      {UpdateErrorKind::InvalidUrl, "更新源地址无效：x"},
      {UpdateErrorKind::InvalidManifest, "更新清单解析失败：x"},
      {UpdateErrorKind::NoPlatformAsset, "当前版本发布未包含适配本平台（x）的安装包"},
      {UpdateErrorKind::InvalidFileName, "安装包文件名无效：x"},
      {UpdateErrorKind::InvalidChecksum, "校验值格式无效：x"},
      {UpdateErrorKind::SignatureRejected, "更新清单缺少或未通过官方发布者数字签名验证：x"},
  };
  for (const auto& c : cases) EXPECT_EQ((UpdateError{c.kind, "x"}.display()), c.expected);
}

TEST(ValidateUpdateUrlTest, AddressRuleTable) {
  const std::string host_2048 = "https://" + std::string(2040, 'a');
  struct Case {
    std::string url;
    bool loopback;
    std::string expected;  // accepted address, or the error display text
  } cases[] = {
      {" HTTPS://Example.com/x ", false, "HTTPS://Example.com/x"},
      {"https://a", false, "https://a"},
      {"https://", false, "更新源地址无效：HTTPS 地址缺少主机名"},
      {"https:///p", false, "更新源地址无效：HTTPS 地址缺少主机名"},
      {host_2048, false, host_2048},
      {host_2048 + "b", false, "更新源地址无效：地址不能为空且不能包含空格或控制字符"},
      {"", false, "更新源地址无效：地址不能为空且不能包含空格或控制字符"},
      {"https://a b", false, "更新源地址无效：地址不能为空且不能包含空格或控制字符"},
      {"https://a\tb", false, "更新源地址无效：地址不能为空且不能包含空格或控制字符"},
      {"https://a\x7f", false, "更新源地址无效：地址不能为空且不能包含空格或控制字符"},
      {std::string("https://a\0b", 11), false, "更新源地址无效：地址不能为空且不能包含空格或控制字符"},
      {"http://localhost:8080/latest.json", true, "http://localhost:8080/latest.json"},
      {"HTTP://[::1]:1/x", true, "HTTP://[::1]:1/x"},
      {"http://127.0.0.1:9/x", true, "http://127.0.0.1:9/x"},
      {"http://localhost/latest.json", true, "更新源地址无效：仅允许使用 HTTPS 更新地址"},
      {"http://127.0.0.2:80/", true, "更新源地址无效：仅允许使用 HTTPS 更新地址"},
      {"http://localhost:8080/latest.json", false, "更新源地址无效：仅允许使用 HTTPS 更新地址"},
      {"ftp://example.com/x", true, "更新源地址无效：仅允许使用 HTTPS 更新地址"},
  };
  for (const auto& c : cases) {
    auto result = validate_update_url(c.url, c.loopback);
    // The expected column holds either the accepted, trimmed address or the full display text, so
    // one comparison covers both outcomes.
    EXPECT_EQ(result ? *result : error_text(result.error()), c.expected) << c.url;
  }
}

// A leading v or V and outer space are dropped. A third part that is missing, empty or non-numeric
// as in "1.2.x" reads as 0. Leading zeros go, build metadata after + is ignored, and pre-release
// identifiers are lowered, with all-digit ones read as numbers ("007" becomes 7). Parts may use
// the full uint64 range.
TEST(ParseReleaseVersionTest, AcceptedVersions) {
  using P = PreReleaseIdent;
  struct Case {
    std::string text;
    ReleaseVersion expected;
  } cases[] = {
      {"V1.2.3", {1, 2, 3, {}}},
      {" v1.2.3 ", {1, 2, 3, {}}},
      {"1.2", {1, 2, 0, {}}},
      {"1.2.x", {1, 2, 0, {}}},
      {"1.2.", {1, 2, 0, {}}},
      {"01.002.3", {1, 2, 3, {}}},
      {"1.2.3+build-7", {1, 2, 3, {}}},
      {"1.2.3-RC.1", {1, 2, 3, {P{std::string("rc")}, P{std::uint64_t{1}}}}},
      {"1.2.3-x-y.007", {1, 2, 3, {P{std::string("x-y")}, P{std::uint64_t{7}}}}},
      {"18446744073709551615.0", {18446744073709551615ULL, 0, 0, {}}},
  };
  for (const auto& c : cases) EXPECT_THAT(parse_release_version(c.text), IsOkAnd(Eq(c.expected))) << c.text;
}

// Refusals include four parts, one part, empty identifiers, a doubled v, a full-width digit and
// 18446744073709551616, which is uint64 max + 1. The display text carries the input exactly as
// passed, outer spaces included.
TEST(ParseReleaseVersionTest, RefusedVersionsCarryTheTextAsPassed) {
  for (std::string text : {"1.2.3.4", "1", ".1.2", "1.2.3-", "1.2.3-rc..1", "1..3", "", "vv1.2.3", "1.a.3",
                           " 1.2.3.4 ", "18446744073709551616.0", "1.2.3-123456789012345678901",
                           "123456789012345678901.0", "1.2.3.", "１.2.3"}) {
    auto result = parse_release_version(text);
    ASSERT_FALSE(result) << text;
    EXPECT_EQ(result.error().display(), "版本号格式无效：" + text);
  }
}

// Precedence: a release outranks its own pre-releases, and numeric identifiers compare as numbers
// (rc.10 > rc.9). A text identifier outranks a numeric one, text compares bytewise ("b" > "ab"),
// and a longer list wins when the shared part ties.
TEST(ReleaseVersionOrderTest, OrderingTable) {
  struct Case {
    std::string greater;
    std::string smaller;
  } cases[] = {
      {"1.2.3", "1.2.3-rc.1"},       {"1.2.3-rc.2", "1.2.3-rc.1"}, {"1.2.3-rc.1", "1.2.3-rc"},
      {"1.2.3-alpha", "1.2.3-99"},   {"1.10.0", "1.9.9"},          {"2.0.0", "1.99.99"},
      {"1.2.3-rc.10", "1.2.3-rc.9"}, {"1.2.3-b", "1.2.3-ab"},      {"1.2.4-alpha", "1.2.3"},
  };
  for (const auto& c : cases) {
    const auto g = parse_release_version(c.greater);
    const auto s = parse_release_version(c.smaller);
    ASSERT_TRUE(g && s);
    EXPECT_GT(*g, *s) << c.greater << " > " << c.smaller;
    EXPECT_LT(*s, *g);
  }
  // Build metadata takes no part in equality, and pre-release text compares after lowering.
  EXPECT_EQ(*parse_release_version("1.2.3+a"), *parse_release_version("1.2.3+b"));
  EXPECT_EQ(*parse_release_version("1.2.3-RC"), *parse_release_version("1.2.3-rc"));
}

// A digest in either case comes back lower-case, after a lower-case "sha256:" prefix and outer
// space are stripped. An upper-case prefix, 63 or 65 digits, a non-hex digit or empty text are
// refused.
TEST(ParseSha256HexTest, ValueRuleTable) {
  const std::string lower(64, 'a');
  const std::string upper(64, 'A');
  EXPECT_THAT(parse_sha256_hex(upper), IsOkAnd(Eq(lower)));
  EXPECT_THAT(parse_sha256_hex("  sha256: " + upper + "\n"), IsOkAnd(Eq(lower)));
  for (std::string bad :
       {"SHA256:" + lower, lower.substr(1), lower + "0", std::string(63, 'a') + "g", std::string()}) {
    auto result = parse_sha256_hex(bad);
    ASSERT_FALSE(result) << bad;
    EXPECT_EQ(result.error().display(), "校验值格式无效：" + bad);
  }
}

// name_200 is 196 + 4 = 200 characters and passes; one more is refused. Inner spaces and case are
// kept, and .pkg, .EXE and .AppImage endings pass. Separators, "..", tabs, NUL, blank names and a
// .zip ending are refused.
TEST(ValidateAssetFileNameTest, FileNameRuleTable) {
  const std::string name_200 = std::string(196, 'a') + ".pkg";
  EXPECT_THAT(validate_asset_file_name(name_200), IsOkAnd(Eq(name_200)));
  EXPECT_THAT(validate_asset_file_name(" My Setup.EXE "), IsOkAnd(Eq("My Setup.EXE")));
  EXPECT_THAT(validate_asset_file_name("Zentravox.AppImage"), IsOkAnd(Eq("Zentravox.AppImage")));
  for (std::string bad : {"a" + name_200, std::string("a..b.pkg"), std::string("dir/x.pkg"),
                          std::string("dir\\x.pkg"), std::string("x.zip"), std::string("x\ty.pkg"),
                          std::string("x\0.pkg", 6), std::string("  "), std::string(".pkg.zip")}) {
    auto result = validate_asset_file_name(bad);
    ASSERT_FALSE(result) << bad;
    EXPECT_EQ(result.error().display(), "安装包文件名无效：" + bad);
  }
}

// Each list line is a hash and a name, optionally with "*" before the name and only a lower-case
// "sha256:" before the hash. The asset, trimmed, matches the last component of the listed name,
// split on / or \, ignoring case. Comment lines are skipped, the first match wins and the hash
// comes back lower-case. "a.pkg.sig" does not match "a.pkg".
TEST(FindChecksumForAssetTest, LookupTable) {
  const std::string upper(64, 'C');
  const std::string lower(64, 'c');
  const std::string other(64, '1');
  struct Case {
    std::string list;
    std::string asset;
    std::optional<std::string> expected;
  } cases[] = {
      {"sha256:" + upper + " *dist/Zentravox-2.0.0.pkg\n", "zentravox-2.0.0.pkg", lower},
      {"SHA256:" + upper + " *dist/Zentravox-2.0.0.pkg\n", "zentravox-2.0.0.pkg", std::nullopt},
      {upper.substr(1) + "  Zentravox-2.0.0.pkg", "Zentravox-2.0.0.pkg", std::nullopt},
      {"# " + other + " a.pkg\n\n" + lower + "  a.pkg\r\n" + other + "  a.pkg", " a.pkg ", lower},
      {lower + "  C:\\build\\a.pkg", "a.pkg", lower},
      {lower + "\u3000**  a.pkg", "a.pkg", lower},
      {lower, "a.pkg", std::nullopt},
      {lower + "  a.pkg", "  ", std::nullopt},
      {lower + "  a.pkg.sig\n" + other + " b/a.pkg", "a.pkg", other},
      {std::string("\xff\xfe\x00", 3) + lower + " a.pkg", "a.pkg", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(find_checksum_for_asset(c.list, c.asset), c.expected) << c.list;
}

}  // namespace
}  // namespace zx
