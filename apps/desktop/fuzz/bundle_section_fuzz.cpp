// Any bytes as the end of a log: the bundle's section is valid UTF-8, names the path and the number of
// bytes kept (at most 256 KiB), and holds their decoding.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "commands/source_diagnostics.hpp"
#include "util/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The first bytes, up to a NUL, also serve as a file name (any bytes but "/" and NUL).
  const std::string name(bytes.substr(0, std::min(bytes.find('\0'), std::size_t{32})));
  const std::filesystem::path path = std::filesystem::path("/logs") / (name.empty() ? "x.log" : name);
  const std::string section = zx::bundle_section(path, bytes);
  if (!zx::is_valid_utf8(section)) std::abort();
  const std::size_t kept = std::min(size, zx::kBundleLogTailBytes);
  const std::string expected = "\n== " + zx::decode_utf8_lossy(path.native()) + "（末尾 " +
                               std::to_string(kept) + " 字节）==\n" +
                               zx::decode_utf8_lossy(bytes.substr(size - kept));
  if (section != expected) std::abort();
  return 0;
}
