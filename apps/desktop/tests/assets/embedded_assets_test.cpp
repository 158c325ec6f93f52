#include "assets/embedded_assets.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace zx {
namespace {

std::string source_file(const std::string& rel) {
  std::ifstream in(std::string(ZX_SOURCE_DIR) + "/apps/desktop/page/" + rel, std::ios::binary);
  EXPECT_TRUE(in) << "missing page file " << rel;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(EmbeddedAssets, ServeThePageByteForByte) {
  for (const char* rel : {"index.html", "app.js"}) {
    const auto* asset = find_embedded_asset(std::string("/") + rel);
    ASSERT_NE(asset, nullptr) << rel;
    EXPECT_LT(asset->brotli.size(), asset->size);
    EXPECT_EQ(asset_bytes(*asset), source_file(rel));
  }
  EXPECT_EQ(find_embedded_asset("/app.js")->mime, "text/javascript; charset=utf-8");
}

TEST(EmbeddedAssets, RequestPaths) {
  EXPECT_EQ(find_embedded_asset("/"), find_embedded_asset("index.html"));
  EXPECT_EQ(find_embedded_asset("/index.html#hud"), find_embedded_asset("index.html"));
  EXPECT_EQ(find_embedded_asset("/index.html?x=1"), find_embedded_asset("index.html"));
  for (const char* bad : {"/../index.html", "/./index.html", "//etc/passwd", "/nope.js", "/a\\b"}) {
    EXPECT_EQ(find_embedded_asset(bad), nullptr) << bad;
  }
}

TEST(EmbeddedAssets, DamagedDataIsAnError) {
  const auto* asset = find_embedded_asset("index.html");
  EmbeddedAsset damaged = *asset;
  damaged.brotli = damaged.brotli.first(damaged.brotli.size() / 2);
  EXPECT_FALSE(asset_bytes(damaged));
}

}  // namespace
}  // namespace zx
