#pragma once

// The page files built into the program, brotli-compressed, and the lookup the "zentravox" scheme serves
// them through.

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace zx {

struct EmbeddedAsset {
  std::string_view path;  // relative to the page root, "index.html"
  std::string_view mime;
  std::span<const unsigned char> brotli;
  std::size_t size = 0;  // uncompressed
};

// A packed front end: its files (sorted by path) and the policy hashes ("'sha256-…'") of the inline
// scripts its HTML pages carry.
struct EmbeddedAssetTable {
  std::span<const EmbeddedAsset> assets;
  std::span<const std::string_view> inline_script_hashes;
};

// The built web front end the program serves.
EmbeddedAssetTable web_asset_table();

// The asset a request path names: leading "/" dropped, query and fragment cut, "" is "index.html". Paths
// with "." or ".." segments, backslashes or NUL name nothing.
const EmbeddedAsset* find_embedded_asset(const EmbeddedAssetTable& table, std::string_view request_path);

// The policy an HTML page of the table is served with: the given one, with the inline script hashes added
// as a script source list when there are any.
std::string page_security_policy(const EmbeddedAssetTable& table, std::string_view policy);

// The asset's bytes, or an error when the stored data does not decompress to its recorded size.
std::expected<std::string, std::string> asset_bytes(const EmbeddedAsset& asset);

}  // namespace zx
