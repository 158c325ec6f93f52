// Any file as a Realtek epatch: a patch never reaches past the file, errors are values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>

#include "dongle/rtk_firmware.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::optional<std::uint8_t> rom =
      (data[0] & 0x80) ? std::nullopt : std::optional<std::uint8_t>(data[0]);
  const std::span<const std::uint8_t> file(data + 1, size - 1);
  auto patch = zx::parse_rtk_epatch(file, rom);
  if (patch && patch->size() > file.size()) std::abort();
  if (!patch) (void)zx::rtk_error_text(patch.error());
  return 0;
}
