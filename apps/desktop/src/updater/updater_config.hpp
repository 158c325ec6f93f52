#pragma once

// The updater's build configuration: platform target, default addresses of the project's release host,
// download mirrors and the publisher key. The key is public but decides which installers are trusted,
// so it comes only from the build: there is no setting, variable or argument for it.

#include <string>
#include <vector>

namespace zx {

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

 private:
  UpdaterConfig() = default;

  std::string platform_target_;
  std::string default_feed_url_;
  std::string release_page_url_;
  std::string github_web_host_;
  std::vector<std::string> mirror_prefixes_;
  std::string publisher_key_pem_;
};

}  // namespace zx
