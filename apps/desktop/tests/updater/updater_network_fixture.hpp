#pragma once

// A configuration directory, the in-memory application and a scripted HTTPS server that publishes
// releases the way the project does (GitHub form with a signed SHA256SUMS, or latest.json).

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fake_updater_host.hpp"
#include "https_test_server.hpp"
#include "updater/updater_config.hpp"

namespace zx::testing {

// The body the server's "body_size" routes send: bytes 0, 1, ..., 255 over and over.
inline std::string pattern_body(std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>(i % 256);
  return out;
}

class UpdaterNetworkTest : public ::testing::Test {
 public:
  static constexpr const char* kAsset = "Zentravox-1.3.0-x64.pkg";

  UpdaterNetworkTest()
      : config(UpdaterConfig::for_tests(publisher_public_key(), "https://127.0.0.1:1/unused")) {
    config_dir = make_temp_dir("config");
    host.dir = config_dir;
    host.version = "1.2.0";
    config = UpdaterConfig::for_tests(publisher_public_key(), server.url("/feed.json"));
    config.net().test_ca_file = TestPki::get().cert.string();
    // Room for a TLS handshake of a sanitizer build on a loaded machine; the cases about these windows
    // set short ones of their own.
    config.net().first_try_timeout_ms = 5'000;
    config.net().later_try_timeout_ms = 10'000;
    config.set_github_web_host(server.host());
    config.set_mirror_prefixes({server.url("/m1/"), server.url("/m2/"), server.url("/m3/")});
  }
  ~UpdaterNetworkTest() override {
    std::error_code ec;
    std::filesystem::remove_all(config_dir, ec);
  }

  // A GitHub-form feed at /feed.json for `version` whose installer is `installer_size` pattern bytes,
  // with SHA256SUMS and its signature (made over `signed_list`, the list itself when empty).
  void publish_github_release(const std::string& version, std::size_t installer_size,
                              bool with_signature = true) {
    installer = pattern_body(installer_size);
    checksums = sha256sum_line(installer, kAsset);
    nlohmann::json assets = nlohmann::json::array();
    assets.push_back({{"name", kAsset},
                      {"browser_download_url", server.url(std::string("/dl/") + kAsset)},
                      {"size", installer_size}});
    assets.push_back({{"name", "SHA256SUMS"}, {"browser_download_url", server.url("/dl/SHA256SUMS")}});
    if (with_signature)
      assets.push_back(
          {{"name", "SHA256SUMS.sig"}, {"browser_download_url", server.url("/dl/SHA256SUMS.sig")}});
    const nlohmann::json feed = {{"tag_name", "v" + version},
                                 {"html_url", server.url("/releases/latest")},
                                 {"body", "notes"},
                                 {"published_at", "2026-12-01T00:00:00Z"},
                                 {"assets", assets}};
    server.route("/feed.json", {{"body", feed.dump()}});
    server.route(std::string("/dl/") + kAsset, {{"body_size", installer_size}});
    server.route("/dl/SHA256SUMS", {{"body", checksums}});
    if (with_signature) serve_signature("/dl/SHA256SUMS.sig", checksums);
  }

  void serve_signature(const std::string& path, std::string_view signed_data) {
    const auto file = server.dir() / ("sig-" + std::to_string(++files_));
    write_whole_file(file, sign_release_data(signed_data));
    server.route(path, {{"body_file", file.string()}});
  }

  HttpsTestServer server;
  FakeUpdaterHost host;
  UpdaterConfig config;
  std::filesystem::path config_dir;
  std::string installer;
  std::string checksums;

 private:
  int files_ = 0;
};

}  // namespace zx::testing
