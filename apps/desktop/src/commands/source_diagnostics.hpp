#pragma once

// What the interface asks about the input sources, and the diagnostics the user exports when something
// does not work: the live source status, the report as one compact JSON object, and the bundle on the
// Desktop (the report and the end of every log, without the learn logs).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "backend/system_tools.hpp"
#include "commands/diagnostics_report.hpp"
#include "shell/live_runtime.hpp"
#include "shell/shell.hpp"

namespace zx {

// Each log contributes at most its last 256 KiB.
inline constexpr std::size_t kBundleLogTailBytes = 262'144;
// The capture service's own log folder.
inline constexpr std::string_view kCaptureServiceLogDir = "/Library/Logs/Zentravox";

// The engine's current source status as compact JSON, its source id unchanged.
std::string source_status_json(LiveRuntime& runtime);

// The report of the running engine, under the engine lock; a Bluetooth source id ("ble:" and more) reads
// "ble:[redacted]", so an exported report names no remote's address.
DiagnosticsReport collect_diagnostics_report(LiveRuntime& runtime);

// `collect_diagnostics_report` as one compact JSON object.
std::string diagnostics_bundle_json(LiveRuntime& runtime);

// The logs a bundle takes from `folders` (each listed once, not recursively; a folder that cannot be listed
// is skipped): names ending in ".log" or ".log.1", without the learn logs, which record every key pressed
// while learning. Sorted by path, component by component, byte by byte.
std::vector<std::filesystem::path> bundle_log_paths(const std::vector<std::filesystem::path>& folders);

// One log's section: a line feed, "== <path>（末尾 <n> 字节）==", a line feed and the last n bytes (at most
// 256 KiB) of `file_bytes`, decoded as UTF-8 with U+FFFD for what is not (a cut character included).
std::string bundle_section(const std::filesystem::path& path, std::string_view file_bytes);

// The header with the report, then one section per log that can be read (the end of a regular file;
// links, FIFOs and folders are skipped), decoded as UTF-8 with U+FFFD for what is not.
std::string build_log_bundle(const DiagnosticsReport& report, std::uint64_t unix_seconds,
                             const std::vector<std::filesystem::path>& folders);

// The logs folder of the default data directory, then the capture service's folder under `tools`.
std::vector<std::filesystem::path> bundle_log_folders(const ToolRoot& tools);

// Writes "Zentravox-日志-<seconds>.txt" on the Desktop (the home folder when the shell knows no Desktop),
// reveals it in Finder and answers its path.
std::expected<std::string, std::string> export_logs(Shell& shell, LiveRuntime& runtime);

}  // namespace zx
