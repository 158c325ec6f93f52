// Any output of the system profiler: the profile decision never crashes, always finds our identifier, and
// never counts a report without it unless all three logging marks are there.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "commands/key_topup.hpp"
#include "util/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view output(reinterpret_cast<const char*>(data), size);
  const bool installed = zx::key_topup_installed(output);
  const std::string text = zx::decode_utf8_lossy(output);
  const bool ours = text.find(zx::kKeyTopupProfileId) != std::string::npos;
  const bool logging = text.find("com.apple.system.logging") != std::string::npos &&
                       text.find("com.apple.bluetooth") != std::string::npos &&
                       text.find("Enable-Private-Data") != std::string::npos;
  if (installed != (ours || logging)) std::abort();
  if (!zx::key_topup_installed(std::string(output) + std::string(zx::kKeyTopupProfileId))) std::abort();
  return 0;
}
