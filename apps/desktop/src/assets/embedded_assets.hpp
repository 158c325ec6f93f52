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

// Every asset, in the order the build listed them.
std::span<const EmbeddedAsset> embedded_assets();

// The asset a request path names: leading "/" dropped, query and fragment cut, "" is "index.html". Paths
// with "." or ".." segments, backslashes or NUL name nothing.
const EmbeddedAsset* find_embedded_asset(std::string_view request_path);

// The asset's bytes, or an error when the stored data does not decompress to its recorded size.
std::expected<std::string, std::string> asset_bytes(const EmbeddedAsset& asset);

}  // namespace zx
