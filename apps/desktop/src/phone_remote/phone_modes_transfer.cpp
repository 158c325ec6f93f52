/*
 * Moves phone panel bundles into and out of the desktop configuration. Export serializes the
 * stored bundle and turns a thrown error into a message. read_imported_modes checks an exported
 * file and keeps only the panels that have components, without touching any configuration.
 * add_pending_modes appends those panels to the import waiting for a phone.
 */
#include "phone_remote/phone_modes_transfer.hpp"

#include "json/json_parse.hpp"
#include "util/message_template.hpp"

namespace zx {
namespace {

// UTF-8 byte-order mark. Every leading copy is removed before parse_json sees the text.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool has_components(const nlohmann::json& panel) {
  if (!panel.is_object()) return false;
  const auto components = panel.find("components");
  return components != panel.end() && components->is_array() && !components->empty();
}

}  // namespace

std::expected<std::string, std::string> export_modes_text(const DesktopConfig& config) {
  if (!config.phone_modes) return std::unexpected(std::string(kNoStoredModes));
  try {
    return modes_bundle_to_text(*config.phone_modes);
  } catch (const std::exception& error) {
    return std::unexpected(fill_message(kExportModesFailed, error.what()));
  }
}

std::expected<std::vector<nlohmann::json>, std::string> read_imported_modes(std::string_view text) {
  while (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  auto parsed = parse_json(text);
  if (!parsed) return std::unexpected(std::string(kNotModesFile));
  const nlohmann::json& value = *parsed;
  const auto version = value.is_object() ? value.find("v") : value.end();
  // Only an integer 1 is accepted. A float 1.0 or the string "1" fails is_number_integer and gets
  // the version message.
  const bool version_one = version != value.end() && version->is_number_integer() && *version == 1;
  if (!version_one) return std::unexpected(std::string(kWrongModesVersion));
  std::vector<nlohmann::json> panels;
  // A missing or non-array "custom_modes" yields no panels. The answer is then the
  // no-importable-modes message, not a version error.
  if (const auto modes = value.find("custom_modes"); modes != value.end() && modes->is_array()) {
    for (const auto& panel : *modes) {
      if (has_components(panel)) panels.push_back(panel);
    }
  }
  if (panels.empty()) return std::unexpected(std::string(kNoImportableModes));
  return panels;
}

void add_pending_modes(DesktopConfig& config, std::vector<nlohmann::json> panels) {
  // The first import creates a default bundle. Later imports append behind the panels already
  // waiting.
  if (!config.pending_import) config.pending_import = PhoneModesBundle{};
  for (auto& panel : panels) config.pending_import->custom_modes.push_back(std::move(panel));
}

}  // namespace zx
