/*
 * Checks parse_release_feed, which turns feed text into a ReleaseInfo for one platform target,
 * together with the asset scorer score_release_asset and the ReleaseInfo JSON writer and reader.
 * Feeds are built as nlohmann JSON in one of the two shapes the parser accepts: a GitHub Releases
 * API object (tag_name plus assets) or a latest.json object (version plus a platforms map). Each
 * feed is dumped to text first, so the parser sees the bytes a server would send. Every parse here
 * targets macos-x64 and falls back to kDefaultPage when the feed names no release page. Refusals
 * are checked against the error's display text.
 */
#include "update/release_feed.hpp"

#include "support/expected_matchers.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

namespace zx {
namespace {

using ::testing::Eq;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using zx::testing::IsErr;
using zx::testing::IsOkAnd;
using Json = nlohmann::json;

constexpr std::string_view kPlatform = "macos-x64";
constexpr std::string_view kDefaultPage = "https://releases.example.org/zentravox/releases";

// Loopback defaults to false, so plain-HTTP loopback addresses are refused unless a test opts in,
// as LoopbackAddressesFollowTheFlag does.
UpdateResult<ReleaseInfo> parse(const Json& doc, bool loopback = false) {
  return parse_release_feed(doc.dump(), kPlatform, loopback, kDefaultPage);
}

// Gives "accepted" for a success. A comparison against an expected refusal text then fails with a
// readable value instead of calling error() on a result that holds none.
std::string failure(const UpdateResult<ReleaseInfo>& result) {
  return result ? std::string("accepted") : result.error().display();
}

// An empty url becomes an https address under dl.example.org/v2/ ending in the asset name. The
// download, checksum and signature URL expectations below depend on this.
Json asset(std::string name, std::string url = "") {
  if (url.empty()) url = "https://dl.example.org/v2/" + name;
  return Json{{"name", name}, {"browser_download_url", url}};
}

// This is the smallest GitHub Releases shape; callers overwrite or add keys after building it.
Json github(Json assets) {
  return Json{{"tag_name", "v2.0.0"}, {"assets", std::move(assets)}};
}

// Places the entry under the macos-x64 key, which is the target every parse in this file asks for.
Json latest(Json entry) {
  return Json{{"version", "2.0.0"}, {"platforms", Json{{"macos-x64", std::move(entry)}}}};
}

TEST(ReleaseFeedTest, GithubFormFillsEveryField) {
  const std::string sum(64, 'a');
  Json doc = github(
      Json::array({asset("Zentravox-universal.dmg"), asset("SHA256SUMS.txt"), asset("SHA256SUMS.txt.sig"),
                   asset("Zentravox-x64.pkg"), asset("Zentravox-universal.pkg")}));
  // Surrounding spaces and both leading v's are removed, so " vv2.0.0 " becomes "2.0.0".
  doc["tag_name"] = " vv2.0.0 ";
  // Index 3 is Zentravox-x64.pkg, the asset that gets chosen, so size_bytes must come from the
  // chosen asset's own entry.
  doc["assets"][3]["size"] = 1234;
  doc["html_url"] = "https://example.org/r/2.0.0";
  // The body is trimmed for notes. Its line that pairs a 64-hex-digit sum with the chosen asset's
  // name supplies expected_sha256.
  doc["body"] = "  Notes\n" + sum + "  Zentravox-x64.pkg\n";
  doc["published_at"] = "2026-01-02T03:04:05Z";
  auto info = parse(doc);
  ASSERT_TRUE(info) << failure(info);
  EXPECT_EQ(info->version, "2.0.0");
  // x64.pkg scores 100 and beats universal.pkg (90) and universal.dmg (60). The SHA256SUMS files
  // become checksums_url and signature_url instead of candidates.
  EXPECT_EQ(info->asset_name, "Zentravox-x64.pkg");
  EXPECT_EQ(info->download_url, "https://dl.example.org/v2/Zentravox-x64.pkg");
  EXPECT_EQ(info->checksums_url, "https://dl.example.org/v2/SHA256SUMS.txt");
  EXPECT_EQ(info->signature_url, "https://dl.example.org/v2/SHA256SUMS.txt.sig");
  EXPECT_EQ(info->release_url, "https://example.org/r/2.0.0");
  EXPECT_EQ(info->notes, "Notes\n" + sum + "  Zentravox-x64.pkg");
  EXPECT_EQ(info->expected_sha256, sum);
  EXPECT_EQ(info->published_at, "2026-01-02T03:04:05Z");
  EXPECT_EQ(info->size_bytes, 1234u);
  // The parser leaves this false even though the feed offers a .sig asset.
  EXPECT_FALSE(info->signature_verified);
}

TEST(ReleaseFeedTest, GithubAssetChoice) {
  struct Case {
    std::vector<std::string> names;
    std::string expected;  // chosen asset, or the failure text
  } cases[] = {
      {{"Zentravox-universal.dmg", "Zentravox-x64.pkg", "Zentravox-universal.pkg"}, "Zentravox-x64.pkg"},
      {{"A-x64.pkg", "B-x86_64.pkg"}, "A-x64.pkg"},
      {{"Zentravox-arm64.pkg", "Zentravox-arm64-universal.pkg"}, "Zentravox-arm64-universal.pkg"},
      {{"Zentravox.pkg.sig", "Zentravox-x64.dmg"}, "Zentravox-x64.dmg"},
      {{"SHA256SUMS.txt", "SHA256SUMS.txt.sig"}, "当前版本发布未包含适配本平台（macos-x64）的安装包"},
      {{"Zentravox-intel.pkg", "Zentravox.exe"}, "当前版本发布未包含适配本平台（macos-x64）的安装包"},
  };
  // Equal scores (x64 and x86_64 both give 100) keep the first listed asset. Alone, arm64 scores 0
  // for macos-x64, but arm64-universal scores 90. A .pkg.sig scores 0, so the dmg wins. Checksum
  // files, intel names and exe names leave no candidate, which is a refusal naming the platform.
  for (const auto& c : cases) {
    Json assets = Json::array();
    for (const auto& n : c.names) assets.push_back(asset(n));
    auto info = parse(github(assets));
    // One expression covers both outcomes: the chosen asset name or the failure text.
    EXPECT_EQ(info ? info->asset_name : failure(info), c.expected);
  }
}

TEST(ReleaseFeedTest, GithubSkipsMalformedAssetsAndRefusedChecksumAddresses) {
  // The bare number and the entry without browser_download_url are skipped without error. The
  // entry without a URL would otherwise win with 100.
  Json assets = Json::array({1, Json{{"name", "Zentravox-x64.pkg"}}, asset("sha256sums", "http://x/sums"),
                             asset("checksums.txt"), asset("Zentravox-universal.pkg")});
  auto info = parse(github(assets));
  ASSERT_TRUE(info) << failure(info);
  EXPECT_EQ(info->asset_name, "Zentravox-universal.pkg");
  // A checksum candidate with an http address is dropped silently and checksums.txt is used
  // instead. An http installer address, by contrast, refuses the whole feed.
  EXPECT_EQ(info->checksums_url, "https://dl.example.org/v2/checksums.txt");
  EXPECT_EQ(info->signature_url, std::nullopt);
  // The feed has no html_url, .sig asset or body, so the page falls back to the default and the
  // signature URL and expected sum stay empty.
  EXPECT_EQ(info->release_url, kDefaultPage);
  EXPECT_EQ(info->expected_sha256, std::nullopt);
}

TEST(ReleaseFeedTest, LatestJsonForm) {
  // Spaces around the url are trimmed. asset_name is the url's last path segment without the
  // query. The sha256: prefix is stripped and the hex is lowercased.
  Json doc = latest(Json{{"url", " https://dl.example.org/download/Zentravox-2.0.0.pkg?x=1 "},
                         {"sha256", "sha256:" + std::string(64, 'B')},
                         {"size", 77}});
  doc["notes"] = "\n fixed \n";
  doc["pub_date"] = "2026-02-01";
  doc["release_url"] = "https://example.org/r";
  auto info = parse(doc);
  ASSERT_TRUE(info) << failure(info);
  EXPECT_EQ(info->asset_name, "Zentravox-2.0.0.pkg");
  EXPECT_EQ(info->download_url, "https://dl.example.org/download/Zentravox-2.0.0.pkg?x=1");
  EXPECT_EQ(info->expected_sha256, std::string(64, 'b'));
  EXPECT_EQ(info->size_bytes, 77u);
  EXPECT_EQ(info->notes, "fixed");
  EXPECT_EQ(info->published_at, "2026-02-01");
  EXPECT_EQ(info->release_url, "https://example.org/r");
  EXPECT_EQ(info->checksums_url, std::nullopt);

  doc["published_at"] = nullptr;  // present, even null, wins over "pub_date"
  // A negative size drops to nullopt instead of refusing the feed. An explicit filename replaces
  // the name taken from the url.
  doc["platforms"]["macos-x64"]["size"] = -1;
  doc["platforms"]["macos-x64"]["filename"] = "Named.dmg";
  info = parse(doc);
  ASSERT_TRUE(info) << failure(info);
  EXPECT_EQ(info->published_at, "");
  EXPECT_EQ(info->size_bytes, std::nullopt);
  EXPECT_EQ(info->asset_name, "Named.dmg");
}

TEST(ReleaseFeedTest, RefusalTable) {
  // Returns a copy of doc with one key set, so each case changes a single field of a known-good
  // feed or entry.
  const auto with = [](Json doc, const std::string& key, Json value) {
    doc[key] = std::move(value);
    return doc;
  };
  // This latest.json entry passes on its own, so each case built from it fails only for the key it
  // changes.
  const Json ok_entry{{"url", "https://dl.example.org/Z.pkg"}};
  struct Case {
    std::string name;
    std::string body;
    std::string expected;
  } cases[] = {
      {"not json", "{", "更新清单解析失败："},
      {"array", "[]", "更新清单解析失败：更新清单必须是 JSON 对象"},
      {"unknown", R"({"version":"1.0.0"})",
       "更新清单解析失败：无法识别的更新源格式（支持 GitHub Releases API 或 latest.json）"},
      {"bad version", R"({"tag_name":"v1.2.3.4","assets":[]})", "版本号格式无效：1.2.3.4"},
      {"no assets", R"({"tag_name":"1.0.0"})", "更新清单解析失败：发布信息缺少 assets 列表"},
      {"no platform", Json{{"version", "1.0.0"}, {"platforms", Json::object()}}.dump(),
       "当前版本发布未包含适配本平台（macos-x64）的安装包"},
      {"platform not object", latest(1).dump(), "当前版本发布未包含适配本平台（macos-x64）的安装包"},
      {"no url", latest(Json::object()).dump(), "更新清单解析失败：缺少安装包下载地址"},
      {"url slash", latest(Json{{"url", "https://dl.example.org/x/"}}).dump(),
       "更新清单解析失败：缺少安装包文件名"},
      {"http url", latest(Json{{"url", "http://dl.example.org/Z.pkg"}}).dump(),
       "更新源地址无效：仅允许使用 HTTPS 更新地址"},
      {"empty filename", latest(with(ok_entry, "filename", "")).dump(), "安装包文件名无效："},
      {"bad filename", latest(with(ok_entry, "filename", "../Z.pkg")).dump(), "安装包文件名无效：../Z.pkg"},
      {"bad sha", latest(with(ok_entry, "sha256", "abc")).dump(), "校验值格式无效：abc"},
      {"bad page", with(latest(ok_entry), "release_url", "ftp://x").dump(),
       "更新源地址无效：仅允许使用 HTTPS 更新地址"},
      {"github bad name", github(Json::array({asset("a/../Z-x64.pkg", "https://d/x")})).dump(),
       "安装包文件名无效：a/../Z-x64.pkg"},
      {"github bad download", github(Json::array({asset("Z-x64.pkg", "http://d/x")})).dump(),
       "更新源地址无效：仅允许使用 HTTPS 更新地址"},
      {"github bad page", with(github(Json::array({asset("Z-x64.pkg")})), "html_url", "https://").dump(),
       "更新源地址无效：HTTPS 地址缺少主机名"},
      {"too deep", std::string(5000, '[') + std::string(5000, ']'), "更新清单解析失败："},
  };
  // Each body is raw text, so unparsable input and the 5000-level array nest reach the parser as
  // is; the nest ends in a parse-failure refusal. The "bad version" text shows the tag after its v
  // is removed. "github bad page" is an https address with no host.
  for (const auto& c : cases) {
    auto result = parse_release_feed(c.body, kPlatform, false, kDefaultPage);
    ASSERT_FALSE(result) << c.name;
    EXPECT_THAT(result.error().display(), StartsWith(c.expected)) << c.name;
    // An expected text that ends in the full-width colon is a prefix whose tail comes from the
    // JSON parser or from the offending value, so only the prefix is compared; every other text
    // must match exactly.
    if (!c.expected.ends_with("：")) {
      EXPECT_EQ(result.error().display(), c.expected) << c.name;
    }
  }
}

TEST(ReleaseFeedTest, SizeCapIsTwoMillionBytes) {
  const std::string head = latest(Json{{"url", "https://dl.example.org/Z.pkg"}}).dump();
  std::string body = head;
  // Spaces are valid trailing JSON whitespace, so padding changes only the size. Exactly
  // kReleaseFeedMaxBytes is accepted and one byte more is refused, so the cap is inclusive.
  body.resize(kReleaseFeedMaxBytes, ' ');
  EXPECT_TRUE(parse_release_feed(body, kPlatform, false, kDefaultPage));
  body.push_back(' ');
  auto refused = parse_release_feed(body, kPlatform, false, kDefaultPage);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "更新清单解析失败：更新清单体积过大");
}

TEST(ReleaseFeedTest, LoopbackAddressesFollowTheFlag) {
  // Plain HTTP to a loopback address with a port passes only when the loopback flag is set.
  const Json doc = latest(Json{{"url", "http://127.0.0.1:8080/Z.pkg"}});
  EXPECT_TRUE(parse(doc, true));
  EXPECT_FALSE(parse(doc, false));
}

TEST(ScoreReleaseAssetTest, ScoreTable) {
  struct Case {
    std::string name;
    std::string target;
    int score;
  } cases[] = {
      {"Zentravox-x64.pkg", "macos-x64", 100},
      {"Zentravox-X86_64.PKG", "macos-x64", 100},
      {"Zentravox-universal.pkg", "macos-x64", 90},
      {"Zentravox-universal.dmg", "macos-x64", 60},
      {"Zentravox-intel.pkg", "macos-x64", 0},
      {"Zentravox-arm64.pkg", "macos-x64", 0},
      {"Zentravox-arm64-universal.pkg", "macos-x64", 90},
      {"Zentravox.pkg.sig", "macos-x64", 0},
      {"x64.sha256", "macos-x64", 0},
      {"sha256sums-x64.pkg", "macos-x64", 0},
      {"a.b", "macos-x64", 0},
      {"Zentravox-arm64.pkg", "macos-arm64", 100},
      {"Zentravox-intel-universal.pkg", "macos-arm64", 90},
      {"Zentravox-intel.dmg", "macos-arm64", 0},
      {"Zentravox-aarch64.dmg", "macos-arm64", 60},
      {"Zentravox-win-x64.exe", "win-x64", 100},
      {"Zentravox-x64-setup.exe", "win-x64", 100},
      {"Zentravox-setup.exe", "win-x64", 80},
      {"Zentravox-x64.exe", "win-x64", 0},
      {"Zentravox-x64.msi", "win-x64", 60},
      {"Zentravox-win-arm64.exe", "win-x64", 0},
      {"Zentravox-arm64.exe", "win-arm64", 100},
      {"Zentravox-arm64.msi", "win-arm64", 60},
      {"zentravox_amd64.deb", "linux-x64", 100},
      {"Zentravox.AppImage", "linux-x64", 70},
      {"zentravox_aarch64.deb", "linux-arm64", 100},
      {"Zentravox-x64.pkg", "freebsd", 0},
  };
  // Name matching ignores case. For macOS, a .pkg naming the target arch scores 100, and a
  // universal .pkg scores 90 even when it names another arch. A dmg scores 60. Windows x64 needs
  // win- or -setup: a bare x64.exe scores 0 and setup.exe with no arch scores 80, while arm64.exe
  // scores 100 for win-arm64. An msi scores 60 and an AppImage 70. Signatures, checksum files,
  // unknown extensions, other arches and unknown targets score 0.
  for (const auto& c : cases)
    EXPECT_EQ(score_release_asset(c.name, c.target), c.score) << c.name << " " << c.target;
}

TEST(ReleaseInfoJsonTest, GoldenFormAndRoundTrip) {
  ReleaseInfo info{.version = "2.0.0",
                   .published_at = "p",
                   .notes = "n",
                   .release_url = "https://r",
                   .asset_name = "Z.pkg",
                   .download_url = "https://d/Z.pkg",
                   .expected_sha256 = std::nullopt,
                   .checksums_url = "https://d/SHA256SUMS",
                   .signature_url = std::nullopt,
                   .signature_verified = true,
                   .size_bytes = 5};
  // Fields left nullopt (expected_sha256, signature_url) are left out instead of being written as
  // null. Keys follow the struct's order, so the text can be compared byte for byte.
  const std::string golden =
      R"({"version":"2.0.0","published_at":"p","notes":"n","release_url":"https://r","asset_name":"Z.pkg",)"
      R"("download_url":"https://d/Z.pkg","checksums_url":"https://d/SHA256SUMS","signature_verified":true,)"
      R"("size_bytes":5})";
  EXPECT_EQ(release_info_to_json(info), golden);
  EXPECT_THAT(parse_release_info(golden), IsOkAnd(Eq(info)));

  ReleaseInfo minimal = info;
  minimal.checksums_url.reset();
  minimal.size_bytes.reset();
  minimal.signature_verified = false;
  // The reader maps explicit nulls to nullopt, treats a missing signature_verified as false and a
  // missing checksums_url as nullopt, and ignores the unknown extra key.
  EXPECT_THAT(
      parse_release_info(
          R"({"version":"2.0.0","published_at":"p","notes":"n","release_url":"https://r","asset_name":"Z.pkg",)"
          R"("download_url":"https://d/Z.pkg","expected_sha256":null,"size_bytes":null,"extra":1})"),
      IsOkAnd(Eq(minimal)));
}

TEST(ReleaseInfoJsonTest, ReaderRefusals) {
  const std::string base =
      R"("version":"2.0.0","published_at":"p","notes":"n","release_url":"https://r","asset_name":"Z.pkg")";
  // download_url is required; the fields in base are not enough on their own.
  EXPECT_THAT(parse_release_info("{" + base + "}"), IsErr(HasSubstr("missing field `download_url`")));
  // A repeated key is refused instead of letting one copy win.
  EXPECT_THAT(parse_release_info("{" + base + R"(,"download_url":"d","notes":"again"})"),
              IsErr(HasSubstr("duplicate field `notes`")));
  // The feed parser drops a negative size, but this reader refuses one.
  EXPECT_THAT(parse_release_info("{" + base + R"(,"download_url":"d","size_bytes":-1})"),
              IsErr(HasSubstr("invalid")));
  EXPECT_THAT(parse_release_info("{" + base + R"(,"download_url":7})"), IsErr(HasSubstr("invalid type")));
  EXPECT_THAT(parse_release_info("[]"), IsErr(HasSubstr("invalid type")));
}

}  // namespace
}  // namespace zx
