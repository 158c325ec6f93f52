/*
 * Builds the updater configuration from values fixed at build time and splits the
 * semicolon-separated mirror list into prefixes. The test variant starts from those values and
 * swaps in its own publisher key, feed address and release page address.
 */
#include "updater/updater_config.hpp"

#include "updater/updater_build_values.hpp"

namespace zx {

namespace {

// Splits on ';' and drops empty pieces. Example: "a;;b;" yields {"a", "b"}, and an empty text
// yields no prefixes.
std::vector<std::string> split_prefixes(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    const auto cut = text.find(';');
    if (const auto part = text.substr(0, cut); !part.empty()) out.emplace_back(part);
    // npos + 1 wraps to zero, so without this break remove_prefix(0) would never shrink the text
    // and the loop would not end.
    if (cut == std::string_view::npos) break;
    text.remove_prefix(cut + 1);
  }
  return out;
}

}  // namespace

UpdaterConfig UpdaterConfig::built_in() {
  UpdaterConfig config;
  config.platform_target_ = std::string(updater_build::kPlatformTarget);
  config.default_feed_url_ = std::string(updater_build::kDefaultFeedUrl);
  config.release_page_url_ = std::string(updater_build::kReleasePageUrl);
  config.github_web_host_ = std::string(updater_build::kGithubWebHost);
  config.mirror_prefixes_ = split_prefixes(updater_build::kMirrorPrefixes);
  config.publisher_key_pem_ = std::string(updater_build::kPublisherKeyPem);
  return config;
}

UpdaterConfig UpdaterConfig::for_tests(std::string publisher_key_pem, std::string default_feed_url,
                                       std::string release_page_url) {
  // Starting from built_in keeps the build's platform target, web host and mirror prefixes.
  UpdaterConfig config = built_in();
  config.publisher_key_pem_ = std::move(publisher_key_pem);
  config.default_feed_url_ = std::move(default_feed_url);
  config.release_page_url_ = std::move(release_page_url);
  return config;
}

}  // namespace zx
