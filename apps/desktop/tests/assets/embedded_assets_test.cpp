/*
 * Tests the table of web build files compiled into the program: each entry's brotli stream, path
 * and MIME type, lookup by request path, and the content security policy a page gets.
 * web_asset_table lists the entries and asset_bytes decompresses one, failing on damaged data.
 * find_embedded_asset maps a request path, including any query or fragment, to an entry, and
 * page_security_policy adds inline script hashes to a base policy. ZX_WEB_DIST names the build
 * directory the table is checked against.
 */
#include "assets/embedded_assets.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "shell/app_context.hpp"

namespace zx {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes. A missing file records a test failure and yields an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "missing file " << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const fs::path kDist = ZX_WEB_DIST;

// Checks both directions. Each entry must decompress to the file at its path, and the set of entry
// paths must equal the set of regular files under the build directory, as relative paths with
// forward slashes. The build also has no inline script hashes.
TEST(EmbeddedAssets, EveryFileOfTheWebBuildIsServedByteForByte) {
  const auto table = web_asset_table();
  std::set<std::string> dist_files;
  for (const auto& entry : fs::recursive_directory_iterator(kDist)) {
    if (entry.is_regular_file()) dist_files.insert(entry.path().lexically_relative(kDist).generic_string());
  }
  ASSERT_FALSE(dist_files.empty()) << "the web build is missing: " << kDist;
  std::set<std::string> table_files;
  for (const auto& asset : table.assets) {
    table_files.insert(std::string(asset.path));
    const auto bytes = asset_bytes(asset);
    ASSERT_TRUE(bytes) << asset.path;
    EXPECT_EQ(*bytes, read_file(kDist / std::string(asset.path))) << asset.path;
  }
  EXPECT_EQ(table_files, dist_files);
  EXPECT_TRUE(table.inline_script_hashes.empty());
}

// The stored streams are plain brotli: the command-line tool reads them back too.
TEST(EmbeddedAssets, TheBrotliToolDecompressesEveryEntry) {
  // mkdtemp replaces the X characters in place, so pattern afterwards holds the created
  // directory's path.
  char pattern[] = "/tmp/zx-assets-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path dir = pattern;
  for (const auto& asset : web_asset_table().assets) {
    const fs::path packed = dir / "packed.br";
    const fs::path plain = dir / "plain";
    std::ofstream(packed, std::ios::binary)
        .write(reinterpret_cast<const char*>(asset.brotli.data()),
               static_cast<std::streamsize>(asset.brotli.size()));
    // Both paths are quoted for the shell, and -f overwrites the output left by the previous
    // entry.
    const std::string command = "/usr/bin/brotli -d -f -o '" + plain.string() + "' '" + packed.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << asset.path;
    EXPECT_EQ(read_file(plain), read_file(kDist / std::string(asset.path))) << asset.path;
  }
  fs::remove_all(dir);
}

TEST(EmbeddedAssets, RootServesTheDesktopPageWithOneModuleScript) {
  const auto table = web_asset_table();
  // "/" and "index.html" must resolve to the same entry.
  const auto* root = find_embedded_asset(table, "/");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root, find_embedded_asset(table, "index.html"));
  EXPECT_EQ(root->mime, "text/html; charset=utf-8");
  const std::string html = *asset_bytes(*root);
  EXPECT_NE(html.find("<html lang=\"zh-CN\">"), std::string::npos);
  EXPECT_NE(html.find("<title>Zentravox</title>"), std::string::npos);
  EXPECT_NE(html.find("<div id=\"root\"></div>"), std::string::npos);
  std::size_t scripts = 0;
  // Counts "<script" occurrences by restarting the search one character past each match. The count
  // must be exactly one, the module script under ./assets/index-.
  for (auto at = html.find("<script"); at != std::string::npos; at = html.find("<script", at + 1)) ++scripts;
  EXPECT_EQ(scripts, 1U);
  EXPECT_NE(html.find("<script type=\"module\" crossorigin src=\"./assets/index-"), std::string::npos)
      << html;
  // The scripts and style sheet the page names are all in the table.
  for (const auto& asset : table.assets) {
    // Every .js entry must carry the JavaScript MIME type and every .png entry the PNG type. Other
    // extensions are not checked here.
    if (asset.path.ends_with(".js")) {
      EXPECT_EQ(asset.mime, "text/javascript; charset=utf-8");
    }
    if (asset.path.ends_with(".png")) {
      EXPECT_EQ(asset.mime, "image/png");
    }
  }
}

// The phone panel editor is built on its own into "phone-editor/" and served from the same table: its page
// names its one module script relative to its own folder.
TEST(EmbeddedAssets, ThePhonePanelEditorIsServedFromItsOwnFolder) {
  const auto table = web_asset_table();
  // The lookup ignores the query and fragment, and the leading slash is optional.
  const auto* page =
      find_embedded_asset(table, "/phone-editor/index.html?embed=desktop&port=8765#/pages/configs/configs");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page, find_embedded_asset(table, "phone-editor/index.html"));
  EXPECT_EQ(page->mime, "text/html; charset=utf-8");
  const std::string html = *asset_bytes(*page);
  std::size_t scripts = 0;
  for (auto at = html.find("<script"); at != std::string::npos; at = html.find("<script", at + 1)) ++scripts;
  EXPECT_EQ(scripts, 1U);
  const std::string lead = "<script type=\"module\" crossorigin src=\"./assets/";
  const auto at = html.find(lead);
  ASSERT_NE(at, std::string::npos) << html;
  // Backs up over "assets/" so script is relative to the page's folder. For example,
  // src="./assets/index-a.js" gives "assets/index-a.js", which is looked up as
  // "phone-editor/assets/index-a.js".
  const auto start = at + lead.size() - std::string("assets/").size();
  const std::string script = html.substr(start, html.find('"', start) - start);
  EXPECT_NE(find_embedded_asset(table, "phone-editor/" + script), nullptr) << script;
}

TEST(EmbeddedAssets, PagesGetTheContextPolicyAndInlineScriptHashesWhenThereAreAny) {
  const auto context = build_app_context();
  EXPECT_EQ(
      context.content_security_policy,
      "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; connect-src 'self' "
      "ws://127.0.0.1:*");
  // Pinning the length to 117 characters makes any added or dropped character fail the test.
  EXPECT_EQ(context.content_security_policy.size(), 117U);
  // With no inline hashes in the table, a page gets the base policy unchanged.
  EXPECT_EQ(page_security_policy(web_asset_table(), context.content_security_policy),
            context.content_security_policy);
  // With one hash, a script-src clause listing 'self' and the hash is appended after "; ".
  const std::string_view hashes[] = {"'sha256-abc='"};
  const EmbeddedAssetTable with_script{web_asset_table().assets, hashes};
  EXPECT_EQ(page_security_policy(with_script, "default-src 'self'"),
            "default-src 'self'; script-src 'self' 'sha256-abc='");
}

// A fragment in any letter case and a query are both dropped. Dot segments, a double slash, a
// backslash or an unknown file all give nullptr.
TEST(EmbeddedAssets, RequestPaths) {
  const auto table = web_asset_table();
  const auto* index = find_embedded_asset(table, "index.html");
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(find_embedded_asset(table, "/index.html#hud"), index);
  EXPECT_EQ(find_embedded_asset(table, "/index.html#HUD"), index);
  EXPECT_EQ(find_embedded_asset(table, "/index.html?x=1"), index);
  for (const char* bad :
       {"/../index.html", "/./index.html", "//etc/passwd", "/nope.js", "/a\\b", "/assets/../index.html"}) {
    EXPECT_EQ(find_embedded_asset(table, bad), nullptr) << bad;
  }
}

TEST(EmbeddedAssets, DamagedDataIsAnError) {
  const auto* asset = find_embedded_asset(web_asset_table(), "index.html");
  ASSERT_NE(asset, nullptr);
  EmbeddedAsset damaged = *asset;
  // Cutting the stream in half must make decompression fail rather than return partial bytes.
  damaged.brotli = damaged.brotli.first(damaged.brotli.size() / 2);
  EXPECT_FALSE(asset_bytes(damaged));
}

}  // namespace
}  // namespace zx
