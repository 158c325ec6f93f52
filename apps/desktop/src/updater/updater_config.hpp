#pragma once

// The updater's build configuration: platform target, default addresses of the project's release host,
// download mirrors and the publisher key. The key is public but decides which installers are trusted,
// so it comes only from the build: there is no setting, variable or argument for it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zx {

// Time-outs and body caps of the updater's network access. The defaults are the product's values; tests
// scale the time-outs down and may trust a test certificate authority.
struct UpdaterNetSettings {
  std::uint64_t connect_timeout_ms = 12'000;
  std::uint64_t check_timeout_ms = 20'000;      // whole request, update check
  std::uint64_t download_timeout_ms = 600'000;  // whole request, installer download
  std::uint64_t first_try_timeout_ms = 10'000;  // response head of the first try of a call
  std::uint64_t later_try_timeout_ms = 30'000;  // response head of every later try
  std::size_t feed_cap = 2'000'000;
  std::size_t checksum_list_cap = 524'288;
  std::size_t signature_cap = 65'536;
  std::uint64_t installer_cap = 250'000'000;
  // PEM bundle trusted in place of the system's store; never set by the application.
  std::optional<std::string> test_ca_file;
};

class UpdaterConfig {
 public:
  // The values this build was configured with.
  static UpdaterConfig built_in();

  // Test-only: a configuration with the given publisher key and addresses (never used by the app).
  static UpdaterConfig for_tests(std::string publisher_key_pem,
                                 std::string default_feed_url = "https://feed.test/latest",
                                 std::string release_page_url = "https://feed.test/releases");

  const std::string& platform_target() const { return platform_target_; }
  const std::string& default_feed_url() const { return default_feed_url_; }
  const std::string& release_page_url() const { return release_page_url_; }
  const std::string& github_web_host() const { return github_web_host_; }
  const std::vector<std::string>& mirror_prefixes() const { return mirror_prefixes_; }
  const std::string& publisher_key_pem() const { return publisher_key_pem_; }
  const UpdaterNetSettings& net() const { return net_; }

  // Test-only adjustments of the download hosts and the network settings.
  void set_github_web_host(std::string host) { github_web_host_ = std::move(host); }
  void set_mirror_prefixes(std::vector<std::string> prefixes) { mirror_prefixes_ = std::move(prefixes); }
  UpdaterNetSettings& net() { return net_; }

 private:
  UpdaterConfig() = default;

  std::string platform_target_;
  std::string default_feed_url_;
  std::string release_page_url_;
  std::string github_web_host_;
  std::vector<std::string> mirror_prefixes_;
  std::string publisher_key_pem_;
  UpdaterNetSettings net_;
};

}  // namespace zx
