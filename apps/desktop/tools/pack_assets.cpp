// Build tool: compresses every file under a folder with brotli and writes the C++ table the desktop
// program serves them from, with the content-security-policy hashes of the inline scripts of its HTML
// pages. Usage: pack_assets <output.cpp> <table function> <root dir>
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string mime_of(const std::string& path) {
  const auto dot = path.rfind('.');
  std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
  std::ranges::transform(ext, ext.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ext == "html") return "text/html; charset=utf-8";
  if (ext == "js" || ext == "mjs") return "text/javascript; charset=utf-8";
  if (ext == "css") return "text/css; charset=utf-8";
  if (ext == "json") return "application/json";
  if (ext == "txt") return "text/plain; charset=utf-8";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "png") return "image/png";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "ico") return "image/x-icon";
  if (ext == "woff2") return "font/woff2";
  return "application/octet-stream";
}

std::string lower(std::string text) {
  std::ranges::transform(text, text.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string sha256_base64(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr);
  unsigned char out[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
  const int length = EVP_EncodeBlock(out, digest, static_cast<int>(size));
  return {reinterpret_cast<const char*>(out), static_cast<std::size_t>(length)};
}

// The bodies of <script> elements without a src attribute: what the page policy must allow by hash.
std::vector<std::string> inline_scripts(const std::string& html) {
  std::vector<std::string> scripts;
  const std::string low = lower(html);
  for (std::size_t at = low.find("<script"); at != std::string::npos; at = low.find("<script", at + 1)) {
    const auto tag_end = low.find('>', at);
    if (tag_end == std::string::npos) break;
    const auto close = low.find("</script", tag_end);
    if (close == std::string::npos) break;
    const std::string tag = low.substr(at, tag_end - at);
    if (tag.find(" src=") == std::string::npos && tag.find("\tsrc=") == std::string::npos &&
        tag.find("\nsrc=") == std::string::npos) {
      scripts.push_back(html.substr(tag_end + 1, close - tag_end - 1));
    }
    at = close;
  }
  return scripts;
}

std::string escape(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: pack_assets <output.cpp> <table function> <root>\n");
    return 2;
  }
  const std::filesystem::path root = argv[3];
  std::vector<std::string> files;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(root, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_regular_file()) files.push_back(it->path().lexically_relative(root).generic_string());
  }
  if (error || files.empty()) {
    std::fprintf(stderr, "pack_assets: nothing to pack in %s\n", root.c_str());
    return 1;
  }
  std::ranges::sort(files);
  std::ostringstream out;
  out << "// Generated at build time by pack_assets; do not edit.\n"
         "#include \"assets/embedded_assets.hpp\"\n\nnamespace zx {\nnamespace {\n";
  std::vector<std::string> rows;
  std::vector<std::string> hashes;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string& rel = files[i];
    std::ifstream in(root / rel, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "pack_assets: cannot read %s\n", rel.c_str());
      return 1;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (mime_of(rel).starts_with("text/html")) {
      for (const auto& script : inline_scripts(bytes))
        hashes.push_back("'sha256-" + sha256_base64(script) + "'");
    }
    std::vector<uint8_t> packed(BrotliEncoderMaxCompressedSize(bytes.size()) + 16);
    size_t packed_size = packed.size();
    // Window 22 bits: what a plain `brotli -d` reads back as well.
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, BROTLI_MODE_GENERIC, bytes.size(),
                               reinterpret_cast<const uint8_t*>(bytes.data()), &packed_size, packed.data())) {
      std::fprintf(stderr, "pack_assets: cannot compress %s\n", rel.c_str());
      return 1;
    }
    out << "const unsigned char kAsset" << i << "[] = {";
    for (size_t b = 0; b < packed_size; ++b) {
      out << (b % 24 == 0 ? "\n    " : "") << static_cast<unsigned>(packed[b]) << ",";
    }
    out << "\n};\n";
    rows.push_back("    {\"" + escape(rel) + "\", \"" + mime_of(rel) + "\", {kAsset" + std::to_string(i) +
                   ", " + std::to_string(packed_size) + "}, " + std::to_string(bytes.size()) + "},\n");
  }
  out << "const EmbeddedAsset kTable[] = {\n";
  for (const auto& row : rows) out << row;
  out << "};\n";
  std::ranges::sort(hashes);
  hashes.erase(std::unique(hashes.begin(), hashes.end()), hashes.end());
  out << "const std::string_view kScriptHashes[] = {\n";
  for (const auto& hash : hashes) out << "    \"" << hash << "\",\n";
  // An empty array is not allowed: a blank entry that readers skip keeps it valid.
  if (hashes.empty()) out << "    \"\",\n";
  out << "};\n}  // namespace\n\nEmbeddedAssetTable " << argv[2]
      << "() {\n  const std::span<const std::string_view> hashes(kScriptHashes);\n"
         "  return {kTable, hashes.front().empty() ? hashes.first(0) : hashes};\n}\n\n}  // namespace zx\n";
  const std::string text = out.str();
  // Rewrite only on change, so an unchanged front end rebuilds nothing.
  std::ifstream old(argv[1], std::ios::binary);
  const std::string previous((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
  if (previous != text) {
    std::ofstream(argv[1], std::ios::binary) << text;
  }
  return 0;
}
