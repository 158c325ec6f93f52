/*
 * Tests check_for_update against the scripted HTTPS server through the UpdaterNetworkTest fixture,
 * whose host, config, server, publish_github_release, serve_signature, checksums and kAsset are
 * shared by every case. A check fetches the feed, then for a GitHub release the SHA256SUMS list
 * and its signature, and answers with a JSON object whose release part records whether the
 * signature verified and which digest to expect. The cases cover skipped and equal versions, HTTP
 * statuses, the feed size cap with and without a length, non-UTF-8 feeds, signature size, lists
 * that stay unverified, latest.json feeds with a ".sig" beside them, query strings, and refused
 * arguments.
 */
#include "updater/update_check.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "updater_network_fixture.hpp"

namespace zx {
namespace {

using ::testing::HasSubstr;
using testing::UpdaterNetworkTest;

class UpdateCheckTest : public UpdaterNetworkTest {
 protected:
  std::expected<nlohmann::json, std::string> check(const nlohmann::json& args = nlohmann::json::object()) {
    // Passes the error text through unchanged and parses a successful answer string into JSON.
    auto answer = check_for_update(host, config, args);
    if (!answer) return std::unexpected(answer.error());
    return nlohmann::json::parse(*answer);
  }

  // A latest.json feed at `path` for 1.3.0 with the installer's digest in it.
  std::string publish_latest_json(const std::string& path) {
    // The check only echoes this digest back as expected_sha256 once the feed's signature
    // verifies.
    const nlohmann::json feed = {
        {"version", "1.3.0"},
        {"platforms",
         {{"macos-x64",
           {{"url", server.url(std::string("/dl/") + kAsset)}, {"sha256", std::string(64, 'a')}}}}}};
    server.route(path, {{"body", feed.dump()}});
    // Returns the exact bytes served so a caller can sign the same bytes.
    return feed.dump();
  }
};

TEST_F(UpdateCheckTest, SignedGithubReleaseIsAvailableAndVerified) {
  publish_github_release("1.3.0", 5000);
  // A leading "V" in the skipped version does not stop the release from being reported as
  // available.
  host.settings["update_skipped_version"] = "V1.3.0";
  auto got = check();
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ((*got)["current_version"], "1.2.0");
  EXPECT_EQ((*got)["platform_target"], "macos-x64");
  EXPECT_EQ((*got)["available"], true);
  EXPECT_EQ((*got)["feed_url"], server.url("/feed.json"));
  const auto& release = (*got)["release"];
  EXPECT_EQ(release["signature_verified"], true);
  EXPECT_EQ(release["expected_sha256"], checksums.substr(0, 64));
  EXPECT_EQ(release["asset_name"], kAsset);
  ASSERT_TRUE(host.state.last_check_release.get());
  EXPECT_TRUE(host.state.last_check_release.get()->signature_verified);
  // The feed request asks for JSON; the list and its signature go through the mirror download.
  const auto requests = server.requests();
  // Order is feed, list, signature.
  ASSERT_GE(requests.size(), 3u);
  EXPECT_EQ(requests[0]["headers"]["Accept"], "application/vnd.github+json, application/json");
  EXPECT_EQ(requests[1]["path"], "/dl/SHA256SUMS");
  EXPECT_EQ(requests[2]["path"], "/dl/SHA256SUMS.sig");
}

TEST_F(UpdateCheckTest, SkippedVersionAndOlderReleases) {
  publish_github_release("1.3.0", 100);
  // "V1.3.0" matches release 1.3.0, so the skip comparison ignores the leading V.
  host.settings = {{"update_skipped_version", "V1.3.0"}};
  auto skipped = check();
  ASSERT_TRUE(skipped) << skipped.error();
  EXPECT_EQ((*skipped)["skipped"], true);

  // Build metadata makes no difference: 1.3.0+build.7 equals 1.3.0, so nothing is available and
  // nothing is marked skipped, yet the release is still stored.
  host.version = "1.3.0+build.7";
  auto same = check();
  ASSERT_TRUE(same) << same.error();
  EXPECT_EQ((*same)["available"], false);
  EXPECT_EQ((*same)["skipped"], false);
  EXPECT_TRUE(host.state.last_check_release.get());
}

TEST_F(UpdateCheckTest, FeedStatusesGiveTheirTexts) {
  // 429 and 403 share the rate-limit text, 404 has its own, and other statuses give a generic text
  // with the number.
  struct Case {
    int status;
    const char* want;
  } cases[] = {
      {429, "更新接口请求受限，请稍后再试或在设置中改用加速镜像"},
      {403, "更新接口请求受限，请稍后再试或在设置中改用加速镜像"},
      {404, "更新源暂未发布正式版本（HTTP 404）"},
      {500, "检查更新失败（HTTP 500）"},
  };
  for (const auto& c : cases) {
    server.route("/feed.json", {{"status", c.status}, {"body", "{}"}});
    EXPECT_EQ(check().error(), c.want) << c.status;
  }
  // No failed check stores a release.
  EXPECT_FALSE(host.state.last_check_release.get());
}

TEST_F(UpdateCheckTest, FeedCapHoldsWithAndWithoutLength) {
  // A feed of exactly the cap reaches the parser (which then refuses the padding as a document).
  const std::string padded = std::string(2'000'000, ' ');
  for (const char* length : {"exact", "chunked"}) {
    server.route("/feed.json", {{"body", padded}, {"length", length}});
    EXPECT_THAT(check().error(), HasSubstr("更新清单解析失败：")) << length;
    server.route("/feed.json", {{"body", padded + " "}, {"length", length}});
    EXPECT_EQ(check().error(), "更新清单体积超出安全限制") << length;
  }
}

TEST_F(UpdateCheckTest, FeedThatIsNotUtf8IsRefused) {
  const auto file = server.dir() / "latin1.json";
  // \xff is never valid in UTF-8; body_file makes the server send the file's bytes as they are.
  testing::write_whole_file(file, "{\"version\": \"1.3.0\xff\"}");
  server.route("/feed.json", {{"body_file", file.string()}});
  EXPECT_EQ(check().error(), "更新清单不是有效的 UTF-8 JSON");
}

TEST_F(UpdateCheckTest, OversizedListSignatureEndsTheCheck) {
  publish_github_release("1.3.0", 100);
  // A 70,000-byte signature ends the whole check with an error instead of leaving the release
  // unverified.
  server.route("/dl/SHA256SUMS.sig", {{"body_size", 70'000}});
  EXPECT_EQ(check().error(), "校验清单签名体积超出安全限制");
}

TEST_F(UpdateCheckTest, ListWithoutSignatureOrWithoutTheAssetStaysUnverified) {
  // No signature published: the release stays unverified and carries no expected_sha256.
  publish_github_release("1.3.0", 100, false);
  auto unsigned_list = check();
  ASSERT_TRUE(unsigned_list) << unsigned_list.error();
  EXPECT_EQ((*unsigned_list)["release"]["signature_verified"], false);
  EXPECT_FALSE((*unsigned_list)["release"].contains("expected_sha256"));

  publish_github_release("1.3.0", 100);
  // A correctly signed list without a line for kAsset still leaves the release unverified, not an
  // error.
  const std::string other = "0000000000000000000000000000000000000000000000000000000000000000  other.pkg\n";
  server.route("/dl/SHA256SUMS", {{"body", other}});
  serve_signature("/dl/SHA256SUMS.sig", other);
  auto missing_asset = check();
  ASSERT_TRUE(missing_asset) << missing_asset.error();
  EXPECT_EQ((*missing_asset)["release"]["signature_verified"], false);

  // A signature over other bytes is an error, unlike a missing one.
  serve_signature("/dl/SHA256SUMS.sig", "something else");
  EXPECT_THAT(check().error(), HasSubstr("更新清单缺少或未通过官方发布者数字签名验证："));
}

TEST_F(UpdateCheckTest, LatestJsonFeedSignature) {
  const std::string feed = publish_latest_json("/latest.json");
  // Surrounding spaces are trimmed, as feed_url in the answer shows.
  const nlohmann::json args = {{"customFeedUrl", "  " + server.url("/latest.json") + " "}};
  auto unsigned_feed = check(args);
  ASSERT_TRUE(unsigned_feed) << unsigned_feed.error();
  EXPECT_EQ((*unsigned_feed)["release"]["signature_verified"], false);
  EXPECT_EQ((*unsigned_feed)["feed_url"], server.url("/latest.json"));

  // The signature is looked up at the feed URL with ".sig" appended.
  serve_signature("/latest.json.sig", "not the feed");
  EXPECT_THAT(check(args).error(), HasSubstr("更新清单缺少或未通过官方发布者数字签名验证："));

  serve_signature("/latest.json.sig", feed);
  auto signed_feed = check(args);
  ASSERT_TRUE(signed_feed) << signed_feed.error();
  EXPECT_EQ((*signed_feed)["release"]["signature_verified"], true);
  EXPECT_EQ((*signed_feed)["release"]["expected_sha256"], std::string(64, 'a'));
}

TEST_F(UpdateCheckTest, FeedWithQuerySignedBeforeTheQuery) {
  const std::string feed = publish_latest_json("/feed.json?x=1");
  // ".sig" goes before the query: /feed.json?x=1 is signed at /feed.json.sig?x=1.
  serve_signature("/feed.json.sig?x=1", feed);
  host.settings = {{"update_feed_url", server.url("/feed.json?x=1")}};
  // A blank customFeedUrl falls back to the update_feed_url setting.
  auto got = check({{"customFeedUrl", "   "}});
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ((*got)["release"]["signature_verified"], true);
}

TEST_F(UpdateCheckTest, RefusedAddressesAndArguments) {
  // Plain http is refused, a non-string argument gives an error naming the key, and port 1 gives
  // the connection-failure text.
  EXPECT_EQ(check({{"customFeedUrl", "http://127.0.0.1:8080/latest.json"}}).error(),
            "更新源地址无效：仅允许使用 HTTPS 更新地址");
  EXPECT_THAT(check({{"customFeedUrl", 5}}).error(), HasSubstr("customFeedUrl"));
  EXPECT_THAT(check({{"customFeedUrl", "https://127.0.0.1:1/feed"}}).error(),
              HasSubstr("无法连接更新源，请检查网络或配置镜像地址："));
}

}  // namespace
}  // namespace zx
