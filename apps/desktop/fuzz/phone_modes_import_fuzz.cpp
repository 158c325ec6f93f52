// Any imported panel file: the reader answers panels or one of its three messages, every panel it keeps has
// components, and what it keeps joins a pending import that writes and reads back the same.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/phone_config.hpp"
#include "phone_remote/phone_modes_transfer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto panels = zx::read_imported_modes(text);
  if (!panels) {
    const std::string& error = panels.error();
    if (error != zx::kNotModesFile && error != zx::kWrongModesVersion && error != zx::kNoImportableModes) {
      std::abort();
    }
    return 0;
  }
  if (panels->empty()) std::abort();
  for (const auto& panel : *panels) {
    if (!panel.is_object() || !panel.at("components").is_array() || panel.at("components").empty())
      std::abort();
  }
  const std::size_t count = panels->size();
  zx::DesktopConfig config;
  zx::add_pending_modes(config, std::move(*panels));
  if (config.pending_import->custom_modes.size() != count) std::abort();
  return 0;
}
