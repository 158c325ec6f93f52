// Build tool: compresses the page files with brotli and writes the C++ table the desktop program serves
// them from. Usage: pack_assets <output.cpp> <root dir> <file relative to root>...
#include <brotli/encode.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string mime_of(const std::string& path) {
  const auto dot = path.rfind('.');
  const std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
  if (ext == "html") return "text/html; charset=utf-8";
  if (ext == "js") return "text/javascript; charset=utf-8";
  if (ext == "css") return "text/css; charset=utf-8";
  if (ext == "json") return "application/json";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "png") return "image/png";
  return "application/octet-stream";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: pack_assets <output.cpp> <root> <files...>\n");
    return 2;
  }
  std::ostringstream out;
  out << "// Generated at build time by pack_assets from apps/desktop/page; do not edit.\n"
         "#include \"assets/embedded_assets.hpp\"\n\nnamespace zx {\nnamespace {\n";
  std::vector<std::string> rows;
  for (int i = 3; i < argc; ++i) {
    const std::string rel = argv[i];
    std::ifstream in(std::string(argv[2]) + "/" + rel, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "pack_assets: cannot read %s\n", rel.c_str());
      return 1;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> packed(BrotliEncoderMaxCompressedSize(bytes.size()) + 16);
    size_t packed_size = packed.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, bytes.size(),
                               reinterpret_cast<const uint8_t*>(bytes.data()), &packed_size, packed.data())) {
      std::fprintf(stderr, "pack_assets: cannot compress %s\n", rel.c_str());
      return 1;
    }
    out << "const unsigned char kAsset" << i << "[] = {";
    for (size_t b = 0; b < packed_size; ++b) {
      out << (b % 24 == 0 ? "\n    " : "") << static_cast<unsigned>(packed[b]) << ",";
    }
    out << "\n};\n";
    rows.push_back("    {\"" + rel + "\", \"" + mime_of(rel) + "\", {kAsset" + std::to_string(i) + ", " +
                   std::to_string(packed_size) + "}, " + std::to_string(bytes.size()) + "},\n");
  }
  out << "const EmbeddedAsset kTable[] = {\n";
  for (const auto& row : rows) out << row;
  out << "};\n}  // namespace\n\nstd::span<const EmbeddedAsset> embedded_assets() { return kTable; }\n\n"
         "}  // namespace zx\n";
  const std::string text = out.str();
  // Rewrite only on change, so an unchanged page rebuilds nothing.
  std::ifstream old(argv[1], std::ios::binary);
  const std::string previous((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
  if (previous != text) {
    std::ofstream(argv[1], std::ios::binary) << text;
  }
  return 0;
}
