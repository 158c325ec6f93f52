/*
 * Resolves a page request path to one of the packed assets, builds the security policy an HTML
 * page is served with, and inflates an asset's brotli data into its bytes. find_embedded_asset
 * normalises and screens the request first, and the asset it returns is what asset_bytes inflates;
 * page_security_policy depends only on the table.
 */
#include "assets/embedded_assets.hpp"

#include <brotli/decode.h>

#include <algorithm>

namespace zx {

const EmbeddedAsset* find_embedded_asset(const EmbeddedAssetTable& table, std::string_view path) {
  // The query and fragment are cut before the slashes are dropped: "/app/main.js?v=2#top" becomes
  // "app/main.js", and "//x" looks up "x".
  path = path.substr(0, path.find_first_of("?#"));
  while (path.starts_with('/')) {
    path.remove_prefix(1);
  }
  if (path.empty()) {
    path = "index.html";
  }
  if (path.find('\\') != std::string_view::npos || path.find('\0') != std::string_view::npos) {
    return nullptr;
  }
  for (std::string_view rest = path; !rest.empty();) {
    const auto slash = rest.find('/');
    const auto segment = rest.substr(0, slash);
    // An empty segment, as in "a//b", or a "." or ".." segment refuses the whole path rather than
    // being resolved.
    if (segment.empty() || segment == "." || segment == "..") {
      return nullptr;
    }
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
  }
  const auto assets = table.assets;
  const auto it = std::ranges::find(assets, path, &EmbeddedAsset::path);
  return it == assets.end() ? nullptr : &*it;
}

std::string page_security_policy(const EmbeddedAssetTable& table, std::string_view policy) {
  std::string out(policy);
  if (table.inline_script_hashes.empty()) return out;
  out += "; script-src 'self'";
  for (const auto hash : table.inline_script_hashes) {
    out += ' ';
    out += hash;
  }
  return out;
}

std::expected<std::string, std::string> asset_bytes(const EmbeddedAsset& asset) {
  // The buffer has exactly the recorded length, so data that inflates to more fails to decode, and
  // data that inflates to less is caught by the size check.
  std::string bytes(asset.size, '\0');
  std::size_t decoded = bytes.size();
  const auto result = BrotliDecoderDecompress(asset.brotli.size(), asset.brotli.data(), &decoded,
                                              reinterpret_cast<std::uint8_t*>(bytes.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.size) {
    return std::unexpected("embedded asset " + std::string(asset.path) + " is damaged");
  }
  return bytes;
}

}  // namespace zx
