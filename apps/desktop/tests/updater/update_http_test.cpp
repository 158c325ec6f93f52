/*
 * Tests the update downloader's HTTP layer: how a release URL becomes its signature URL, which
 * URLs get mirror copies, and how download_with_mirrors walks the direct address and then each
 * mirror. The UpdaterNetworkTest fixture provides a scripted HTTPS server whose routes set status,
 * header delay, body size and stalls. The fixture's github_web_host is the server's host and its
 * three mirror prefixes are "/m1/" to "/m3/" on that server. Each test scripts routes, downloads,
 * then checks the outcome, the failure text, read_body_capped's result and the order of paths the
 * server saw.
 */
#include "updater/update_http.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "updater_network_fixture.hpp"

namespace zx {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::UpdaterNetworkTest;

TEST(SignatureUrlFor, InsertsBeforeQueryThenFragmentElseAppends) {
  struct Case {
    const char* url;
    const char* want;
  } cases[] = {
      {"https://h/feed.json?x=1", "https://h/feed.json.sig?x=1"},
      {"https://h/feed.json#top", "https://h/feed.json.sig#top"},
      {"https://h/a#b?c", "https://h/a#b.sig?c"},
      {"https://h/latest.json", "https://h/latest.json.sig"},
  };
  for (const auto& c : cases) EXPECT_EQ(signature_url_for(c.url), c.want) << c.url;
}

// Candidates are the original URL followed by one URL per prefix, each being the prefix with the
// whole original URL appended. The prefixes keep the order they were configured in.
TEST(MirrorCandidates, OnlyTheExactWebHostGetsMirrors) {
  auto config = UpdaterConfig::for_tests("key");
  config.set_github_web_host("github.com");
  config.set_mirror_prefixes({"https://m1.test/", "https://m2.test/", "https://m3.test/"});
  EXPECT_THAT(
      mirror_candidates("https://github.com/o/r/a.pkg?x=1", config),
      ElementsAre("https://github.com/o/r/a.pkg?x=1", "https://m1.test/https://github.com/o/r/a.pkg?x=1",
                  "https://m2.test/https://github.com/o/r/a.pkg?x=1",
                  "https://m3.test/https://github.com/o/r/a.pkg?x=1"));
  // The host must match exactly, with no case folding and no explicit port, and a path must follow
  // it. Any other URL yields only itself.
  for (const char* other : {"https://GITHUB.COM/o/a.pkg", "https://github.com:443/o/a.pkg",
                            "https://github.com", "https://api.github.com/o/a.pkg"})
    EXPECT_THAT(mirror_candidates(other, config), ElementsAre(other)) << other;
}

class UpdateHttpTest : public UpdaterNetworkTest {
 protected:
  // Each call builds a fresh client whose User-Agent carries "9.9.9". whole_ms is the total time
  // limit, 20 s by default; the stall test passes 4 s.
  UpdateHttpClient client(std::uint64_t whole_ms = 20'000) {
    return *build_update_http_client("9.9.9", whole_ms, config.net());
  }
};

// The direct try has a 1 s limit but the header is delayed 3 s, so it times out. The mirrors then
// answer 404, 502 and 404. The error reports the last status (404), and the paths show each mirror
// was tried once, in order.
TEST_F(UpdateHttpTest, DirectTimeoutThenMirrorsReportTheLastStatus) {
  config.net().first_try_timeout_ms = 1'000;
  server.route("/dl/a.pkg", {{"head_delay_ms", 3000}, {"body", "late"}});
  const std::string url = server.url("/dl/a.pkg");
  server.route("/m1/" + url, {{"status", 404}});
  server.route("/m2/" + url, {{"status", 502}});
  server.route("/m3/" + url, {{"status", 404}});
  auto got = download_with_mirrors(client(), url, config);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text, "直连和备用线路都没下载成功：HTTP 404");
  EXPECT_THAT(server.request_paths(), ElementsAre("/dl/a.pkg", "/m1/" + url, "/m2/" + url, "/m3/" + url));
}

// Only the direct try gets first_try_timeout_ms (1 s). The mirror's 2 s header delay fits inside
// the fixture's 10 s later_try_timeout_ms, and a 206 counts as success.
TEST_F(UpdateHttpTest, LaterTriesHaveTheLongHeadTimeout) {
  const std::string url = server.url("/dl/a.pkg");
  config.net().first_try_timeout_ms = 1'000;
  server.route("/dl/a.pkg", {{"status", 500}});
  server.route("/m1/" + url, {{"head_delay_ms", 2000}, {"status", 206}, {"body", "part"}});
  auto got = download_with_mirrors(client(), url, config);
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_EQ((*got)->status(), 206);
  EXPECT_EQ(*read_body_capped(**got, 100, "x"), "part");
}

TEST_F(UpdateHttpTest, OtherHostsAreTriedOnceAnd204Succeeds) {
  server.route("/dl/b.pkg", {{"status", 204}, {"length", "none"}});
  auto got = download_with_mirrors(client(), server.url("/dl/b.pkg"), config);
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_EQ((*got)->status(), 204);

  config.set_github_web_host("localhost");  // the address names a port: no mirrors
  const std::string url = "https://localhost:" + std::to_string(server.port()) + "/dl/c.pkg";
  server.route("/dl/c.pkg", {{"status", 403}});
  auto refused = download_with_mirrors(client(), url, config);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "直连和备用线路都没下载成功：HTTP 403");
  // Each URL was requested once: the 204 with no length succeeded, and the 403 had no mirrors to
  // fall back to.
  EXPECT_THAT(server.request_paths(), ElementsAre("/dl/b.pkg", "/dl/c.pkg"));
}

TEST_F(UpdateHttpTest, RequestsCarryTheAgentAndNoExtraHeaders) {
  server.route("/x", {{"body", "ok"}});
  auto got = download_with_mirrors(client(), server.url("/x"), config);
  ASSERT_TRUE(got);
  const auto headers = server.requests().at(0)["headers"];
  EXPECT_EQ(headers["User-Agent"], "Zentravox/9.9.9");
  EXPECT_FALSE(headers.contains("Accept-Encoding"));
  EXPECT_FALSE(headers.contains("Accept"));
}

TEST_F(UpdateHttpTest, RedirectsFollowOnlyToHttps) {
  server.route("/r/https", {{"status", 302}, {"headers", {{"Location", server.url("/x")}}}});
  server.route("/x", {{"body", "moved"}});
  auto followed = download_with_mirrors(client(), server.url("/r/https"), config);
  ASSERT_TRUE(followed) << followed.error().text;
  EXPECT_EQ(*read_body_capped(**followed, 100, "x"), "moved");

  // A redirect to plain http is not followed. It is also not reported as the 302 status, so the
  // text has the prefix but no "HTTP 302".
  server.route("/r/http", {{"status", 302}, {"headers", {{"Location", "http://127.0.0.1:1/x"}}}});
  auto refused = download_with_mirrors(client(), server.url("/r/http"), config);
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().text, HasSubstr("直连和备用线路都没下载成功："));
  EXPECT_THAT(refused.error().text, ::testing::Not(HasSubstr("HTTP 302")));

  // With an empty web host no URL gets mirrors, and a 302 without a Location header fails as a
  // plain status.
  config.set_github_web_host("");              // no mirrors
  server.route("/r/none", {{"status", 302}});  // nothing to follow: the status itself fails
  auto status = download_with_mirrors(client(), server.url("/r/none"), config);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().text, "直连和备用线路都没下载成功：HTTP 302");
}

// The 1000-byte pattern body arrives in 300-byte pieces with an exact length, chunked, or no
// length. A cap of 1000 passes and 999 fails with the over-limit message in all three modes.
TEST_F(UpdateHttpTest, BodyCapHoldsWithAndWithoutAnnouncedLength) {
  for (const char* length : {"exact", "chunked", "none"}) {
    server.route("/b", {{"body_size", 1000}, {"length", length}, {"piece_size", 300}});
    auto fits = download_with_mirrors(client(), server.url("/b"), config);
    ASSERT_TRUE(fits);
    EXPECT_EQ(read_body_capped(**fits, 1000, "更新清单")->size(), 1000u) << length;
    auto over = download_with_mirrors(client(), server.url("/b"), config);
    ASSERT_TRUE(over);
    EXPECT_EQ(read_body_capped(**over, 999, "更新清单").error(), "更新清单体积超出安全限制") << length;
  }
}

TEST_F(UpdateHttpTest, ShortBodyAndStalledBodyAreReadErrors) {
  server.route("/short", {{"body_size", 100}, {"length", 5000}});
  auto shorter = download_with_mirrors(client(), server.url("/short"), config);
  ASSERT_TRUE(shorter);
  EXPECT_THAT(read_body_capped(**shorter, 10'000, "校验清单").error(), HasSubstr("读取校验清单失败："));

  // The body stops after 10 bytes for 15 s, well past the client's 4 s limit, so reading fails
  // instead of hanging.
  server.route("/stall", {{"body_size", 100}, {"hold_after", 10}, {"hold_ms", 15000}});
  auto stalled = download_with_mirrors(client(4'000), server.url("/stall"), config);
  ASSERT_TRUE(stalled);
  EXPECT_THAT(read_body_capped(**stalled, 10'000, "校验清单").error(), HasSubstr("读取校验清单失败："));
}

}  // namespace
}  // namespace zx
