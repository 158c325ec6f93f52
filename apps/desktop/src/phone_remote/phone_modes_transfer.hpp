#pragma once

// Phone panel configurations in and out of the program: the exported text of the stored bundle, the
// panels an imported file holds, and how they join the import waiting for a phone.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/phone_config.hpp"

namespace zx {

inline constexpr std::string_view kNoStoredModes = "当前还没有保存过手机自定义配置";
inline constexpr std::string_view kExportModesFailed = "导出配置失败：{}";
inline constexpr std::string_view kNotModesFile = "这不是Quobble的配置文件";
inline constexpr std::string_view kWrongModesVersion = "这不是Quobble的配置文件，或者版本不对";
inline constexpr std::string_view kNoImportableModes = "文件里没有可以导入的自定义配置";
inline constexpr std::string_view kImportTooLarge = "导入的配置太大，手机遥控设置文件放不下";

// The stored bundle as indented text, or the message for a configuration that has none.
std::expected<std::string, std::string> export_modes_text(const DesktopConfig& config);

// The panels of an exported file worth importing (objects with a non-empty "components" array), in order;
// leading byte-order marks are skipped. Errors are the three import messages above.
std::expected<std::vector<nlohmann::json>, std::string> read_imported_modes(std::string_view text);

// Appends `panels` to the pending import, starting one (version 1, no overlays) when none waits.
void add_pending_modes(DesktopConfig& config, std::vector<nlohmann::json> panels);

}  // namespace zx
