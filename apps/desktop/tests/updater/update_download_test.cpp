/*
 * Tests download_update and cancel_update_download end to end on top of a real check. A download
 * is refused unless the release it receives matches the last checked one and that one's signature
 * verified; it then writes a pre-update backup, streams the installer into "updates/<asset>.part",
 * verifies its SHA-256 against the signed list and moves it to its final name, recording
 * downloaded_update. Progress reaches the fake host as events with the stages backing_up,
 * downloading, verifying, ready, error or cancelled, throttled by the host's fake clock. The cases
 * cover throttling, unknown sizes, concurrent and cancelled downloads, refusals, size caps, digest
 * mismatches, transfer failures, unusable folders and a failed replacement.
 */
#include "updater/update_download.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "json/json_parse.hpp"
#include "updater/update_check.hpp"
#include "updater/update_install.hpp"
#include "updater_network_fixture.hpp"

namespace zx {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::UpdaterNetworkTest;

class UpdateDownloadTest : public UpdaterNetworkTest {
 protected:
  // Publishes, checks and answers the release object the check gave.
  nlohmann::json checked_release(const std::string& version = "1.3.0", std::size_t size = 300'000,
                                 bool with_signature = true) {
    publish_github_release(version, size, with_signature);
    auto answer = check_for_update(host, config, nlohmann::json::object());
    EXPECT_TRUE(answer) << answer.error();
    return answer ? nlohmann::json::parse(*answer)["release"] : nlohmann::json();
  }
  std::expected<nlohmann::json, std::string> download(const nlohmann::json& release) {
    auto answer = download_update(host, config, {{"release", release}});
    if (!answer) return std::unexpected(answer.error());
    return nlohmann::json::parse(*answer);
  }
  fs::path updates() const { return config_dir / "updates"; }
  // The download writes here first and renames only after verification.
  fs::path part() const { return updates() / (std::string(kAsset) + ".part"); }
  std::string installer_path() const { return (updates() / kAsset).string(); }
};

TEST_F(UpdateDownloadTest, SignedReleaseIsBackedUpDownloadedAndVerified) {
  const auto release = checked_release("1.3.0+build 5");
  // The installer still matching the signed digest shows these stale bytes were discarded.
  testing::write_whole_file(updates() / (std::string(kAsset) + ".part"), "stale");  // no resume
  auto got = download(release);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ((*got)["version"], "1.3.0+build 5");
  EXPECT_EQ((*got)["asset_name"], kAsset);
  EXPECT_EQ((*got)["file_path"], installer_path());
  EXPECT_EQ((*got)["sha256"], checksums.substr(0, 64));
  EXPECT_EQ((*got)["sha256_verified"], true);
  EXPECT_EQ((*got)["signature_verified"], true);
  EXPECT_EQ((*got)["size_bytes"], 300'000);
  // The saved file hashes to exactly the signed list line, so its bytes are the published ones.
  EXPECT_EQ(testing::sha256sum_line(testing::read_whole_file(installer_path()), kAsset), checksums);
  EXPECT_FALSE(fs::exists(part()));
  const std::string backup = (*got)["backup_path"];
  EXPECT_THAT(fs::path(backup).filename().string(),
              ::testing::MatchesRegex(R"(pre-update-v1\.2\.0-to-v1\.3\.0_build_5-[0-9]+\.json)"));
  EXPECT_TRUE(fs::exists(backup));

  // The clock stands still: the first piece reports, later ones wait for the 120 ms interval.
  EXPECT_THAT(host.stages(), ElementsAre("backing_up", "downloading", "downloading", "verifying", "ready"));
  const auto events = host.progress_events();
  EXPECT_EQ(events[0], nlohmann::json({{"stage", "backing_up"},
                                       {"downloaded_bytes", 0},
                                       {"total_bytes", 300'000},
                                       {"percent", 0},
                                       {"message", "升级前正在自动备份全部遥控器配置、照片与按键报文…"}}));
  EXPECT_EQ(events[1]["message"], std::string("正在下载 ") + kAsset + "…");
  EXPECT_GT(events[2]["downloaded_bytes"], 0);
  // Verifying reports 100 percent along with the known total.
  EXPECT_EQ(events[3]["percent"], 100);
  EXPECT_EQ(events[3]["total_bytes"], 300'000);
  EXPECT_EQ(events[4]["message"], "安装包下载并校验完成，点击立即安装即可升级");
  ASSERT_TRUE(host.state.downloaded_update.get());
  EXPECT_EQ(host.state.downloaded_update.get()->file_path, installer_path());
  EXPECT_FALSE(host.state.update_download_running->load());
}

TEST_F(UpdateDownloadTest, ProgressIsThrottledByTheClock) {
  const auto release = checked_release("1.3.0", 300'000);
  // Six 50,000-byte pieces, and every event moves the fake clock on by 50 ms, so some pieces are
  // reported and others held back.
  server.route(std::string("/dl/") + kAsset,
               {{"body_size", 300'000}, {"piece_size", 50'000}, {"piece_delay_ms", 20}});
  host.on_event = [&](const nlohmann::json&) { host.fake_clock.advance(50); };
  ASSERT_TRUE(download(release));
  std::uint64_t previous = 0;
  for (const auto& e : host.progress_events()) {
    if (e["stage"] != "downloading") continue;
    // Downloading never reports 100, and the byte count never goes backwards.
    EXPECT_LE(e["percent"].get<int>(), 99);
    EXPECT_GE(e["downloaded_bytes"].get<std::uint64_t>(), previous);
    previous = e["downloaded_bytes"];
  }
}

TEST_F(UpdateDownloadTest, UnknownTotalGivesNullAndZeroPercent) {
  // A signed latest.json feed without a size; the installer comes chunked.
  const std::string body = testing::pattern_body(200'000);
  const nlohmann::json feed = {{"version", "1.3.0"},
                               {"platforms",
                                {{"macos-x64",
                                  {{"url", server.url(std::string("/dl/") + kAsset)},
                                   {"sha256", testing::sha256sum_line(body, kAsset).substr(0, 64)}}}}}};
  server.route("/feed.json", {{"body", feed.dump()}});
  serve_signature("/feed.json.sig", feed.dump());
  server.route(std::string("/dl/") + kAsset,
               {{"body_size", 200'000}, {"length", "chunked"}, {"piece_size", 40'000}});
  auto checked = check_for_update(host, config, nlohmann::json::object());
  ASSERT_TRUE(checked) << checked.error();
  auto release = nlohmann::json::parse(*checked)["release"];
  release["notes"] = "notes the check did not give";  // only the four identifying fields are compared
  ASSERT_TRUE(download(release));
  for (const auto& e : host.progress_events()) {
    if (e["stage"] == "downloading" || e["stage"] == "backing_up") {
      // With no known total, backing_up and downloading give a null total and 0 percent, while
      // verifying still gives 100.
      EXPECT_TRUE(e["total_bytes"].is_null());
      EXPECT_EQ(e["percent"], 0);
    }
    if (e["stage"] == "verifying") {
      EXPECT_EQ(e["percent"], 100);
    }
  }
}

TEST_F(UpdateDownloadTest, SecondDownloadWhileOneRunsIsRefused) {
  const auto release = checked_release();
  std::optional<std::string> second;
  host.on_event = [&](const nlohmann::json& e) {
    // The second call comes from inside the first download's first event, so the running flag is
    // already set by then.
    if (e["stage"] == "backing_up") {
      auto answer = download_update(host, config, {{"release", release}});
      second = answer ? std::string("accepted") : answer.error();
    }
  };
  ASSERT_TRUE(download(release));
  EXPECT_EQ(second, "已有更新下载正在进行中，请等待完成或先取消后再试。");
}

TEST_F(UpdateDownloadTest, RefusalsHappenBeforeAnyEvent) {
  // This release was never produced by a check, so there is nothing stored to match it against.
  EXPECT_EQ(download(nlohmann::json{{"version", "1.3.0"},
                                    {"published_at", ""},
                                    {"notes", ""},
                                    {"release_url", "https://x/"},
                                    {"asset_name", kAsset},
                                    {"download_url", "https://x/a.pkg"}})
                .error(),
            "尚未完成官方更新检查，请先重新点击「检查更新」后再下载。");

  auto release = checked_release("1.3.0", 1000, false);
  auto claimed = release;
  claimed["signature_verified"] = true;  // the stored release decides
  EXPECT_EQ(download(claimed).error(),
            "该版本缺少官方发布者数字签名验证，出于安全原因已拒绝自动下载；请前往官方发布页核对后手动下载。");

  release = checked_release("1.3.0", 1000);
  auto notes = release;
  notes["notes"] = "other notes";  // not compared
  // A differing expected_sha256 counts as a mismatch, while differing notes do not.
  notes["expected_sha256"] = nullptr;
  EXPECT_EQ(download(notes).error(), "待下载版本信息与后端最近一次检查结果不一致，请重新检查更新。");
  EXPECT_THAT(download_update(host, config, {{"release", 5}}).error(), HasSubstr("release"));
  // Repeated keys inside "release" are refused like a non-object release.
  auto repeated = parse_json_marking_duplicates(R"({"release": {"version": "1.3.0", "version": "1.3.0"}})");
  ASSERT_TRUE(repeated);
  EXPECT_THAT(download_update(host, config, *repeated).error(), HasSubstr("release"));
  // Every refusal comes before backing_up, so no event is sent and no backup is written.
  EXPECT_TRUE(host.events.empty());
  EXPECT_FALSE(fs::exists(config_dir / "backups"));
}

TEST_F(UpdateDownloadTest, DamagedConfigurationStopsBeforeTheNetwork) {
  const auto release = checked_release();
  // The request count taken here shows the damaged configuration stops the download before any
  // installer request.
  const auto before = server.requests().size();
  host.load_error = "读取现有配置文件失败（已保护原文件未被覆盖）：x";
  EXPECT_THAT(download(release).error(), HasSubstr("升级前备份中止：主配置文件已损坏（"));
  EXPECT_THAT(host.stages(), ElementsAre("backing_up"));
  EXPECT_EQ(server.requests().size(), before);
  EXPECT_FALSE(fs::exists(config_dir / "backups"));
}

TEST_F(UpdateDownloadTest, OversizedInstallersAreStopped) {
  const auto release = checked_release("1.3.0", 2000);
  // An announced length of 250,000,001 bytes is refused at once, and no .part file is left behind.
  server.route(std::string("/dl/") + kAsset, {{"body_size", 2000}, {"length", 250'000'001}});
  EXPECT_EQ(download(release).error(), "安装包体积超出安全限制（250 MB），已中止下载");
  EXPECT_THAT(host.stages(), ElementsAre("backing_up"));
  EXPECT_TRUE(fs::is_empty(updates()));

  config.net().installer_cap = 1999;  // counted while reading when nothing is announced
  server.route(std::string("/dl/") + kAsset,
               {{"body_size", 2000}, {"length", "chunked"}, {"piece_size", 500}});
  // The text still names 250 MB although the cap was lowered.
  EXPECT_EQ(download(release).error(), "安装包体积超出安全限制（250 MB），已中止下载");
  EXPECT_TRUE(fs::is_empty(updates()));
  EXPECT_FALSE(host.state.downloaded_update.get());
}

TEST_F(UpdateDownloadTest, CancelMidBodyStopsAtOnceAndANewDownloadMayStart) {
  const auto release = checked_release();
  // The server stops after 70,000 bytes and holds the connection, so cancelling must interrupt a
  // waiting read.
  server.route(std::string("/dl/") + kAsset, {{"body_size", 300'000}, {"hold_after", 70'000}});
  host.on_event = [&](const nlohmann::json& e) {
    if (e["stage"] == "downloading" && e["downloaded_bytes"] > 0) {
      EXPECT_TRUE(cancel_update_download(host, nlohmann::json::object()));
    }
  };
  EXPECT_EQ(download(release).error(), "已取消下载");
  const auto events = host.progress_events();
  const auto stages = host.stages();
  ASSERT_EQ(stages.back(), "cancelled");
  // Exactly one cancelled event, the last one, which keeps the bytes received and reports 0
  // percent.
  EXPECT_EQ(std::count(stages.begin(), stages.end(), "cancelled"), 1);
  EXPECT_GT(events.back()["downloaded_bytes"], 0);
  EXPECT_EQ(events.back()["percent"], 0);
  EXPECT_FALSE(fs::exists(part()));
  EXPECT_FALSE(host.state.update_download_running->load());

  host.on_event = nullptr;
  server.route(std::string("/dl/") + kAsset, {{"body_size", 300'000}});
  auto again = download(release);  // the cancel flag of the last download does not carry over
  ASSERT_TRUE(again) << again.error();
}

TEST_F(UpdateDownloadTest, CancelSentBeforeTheDownloadHasNoEffect) {
  const auto release = checked_release();
  // Cancelling with nothing running succeeds and is not remembered by the next download.
  ASSERT_TRUE(cancel_update_download(host, nlohmann::json::object()));
  ASSERT_TRUE(download(release));
}

TEST_F(UpdateDownloadTest, DigestMismatchRemovesTheFile) {
  const auto release = checked_release("1.3.0", 5000);
  // One byte more than published changes the digest, so verifying is followed by error.
  server.route(std::string("/dl/") + kAsset, {{"body_size", 5001}});
  EXPECT_EQ(download(release).error(), "安装包完整性校验未通过（SHA-256 不匹配），已自动删除文件，请重试");
  const auto stages = host.stages();
  EXPECT_THAT(std::vector(stages.end() - 2, stages.end()), ElementsAre("verifying", "error"));
  EXPECT_EQ(host.progress_events().back()["message"], "安装包完整性校验未通过，已自动删除损坏文件");
  EXPECT_TRUE(fs::is_empty(updates()));
  EXPECT_FALSE(host.state.downloaded_update.get());
}

TEST_F(UpdateDownloadTest, TransferFailures) {
  const auto release = checked_release("1.3.0", 5000);
  // The server goes silent for 5 s after 100 bytes, past the 1000 ms download timeout.
  server.route(std::string("/dl/") + kAsset, {{"body_size", 5000}, {"hold_after", 100}, {"hold_ms", 5000}});
  config.net().download_timeout_ms = 1000;
  EXPECT_THAT(download(release).error(), HasSubstr("下载中断："));
  EXPECT_TRUE(fs::is_empty(updates()));

  // With the web host cleared, a 500 is reported with its status once both the direct and the
  // alternate route have failed.
  config.set_github_web_host("");
  server.route(std::string("/dl/") + kAsset, {{"status", 500}});
  EXPECT_EQ(download(release).error(), "下载安装包失败：直连和备用线路都没下载成功：HTTP 500");
}

TEST_F(UpdateDownloadTest, UnusableFolders) {
  const auto release = checked_release("1.3.0", 5000);
  // A non-empty folder at the final path makes saving fail, and the .part file is removed anyway.
  fs::create_directories(updates() / kAsset / "inside");  // the final path is a folder
  EXPECT_THAT(download(release).error(), HasSubstr("保存校验后的安装包失败："));
  EXPECT_FALSE(fs::exists(part()));

  fs::remove_all(updates());
  // A file where the updates folder belongs stops the download before it starts.
  testing::write_whole_file(updates(), "a file");
  EXPECT_THAT(download(release).error(), HasSubstr("无法创建更新缓存目录："));
}

TEST_F(UpdateDownloadTest, FailedReplaceKeepsTheEarlierInstaller) {
  const auto release = checked_release("1.3.0", 5000);
  ASSERT_TRUE(download(release));
  const auto earlier = *host.state.downloaded_update.get();
  // 4000 bytes miss the signed digest, so the earlier record and the earlier installer bytes must
  // both survive.
  server.route(std::string("/dl/") + kAsset, {{"body_size", 4000}});  // a bad copy this time
  EXPECT_FALSE(download(release));
  EXPECT_EQ(*host.state.downloaded_update.get(), earlier);
  EXPECT_EQ(testing::read_whole_file(installer_path()), installer);
}

}  // namespace
}  // namespace zx
