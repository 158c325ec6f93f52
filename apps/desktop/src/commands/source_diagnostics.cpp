/*
 * Reads the engine's source status and diagnostics report and builds the exported log bundle from
 * them. collect_diagnostics_report fills the report while the engine lock is held, then replaces a
 * Bluetooth source id after the lock is released; the JSON command and the bundle both start from
 * that report. build_log_bundle lists each folder's log files, reserves room for the header plus
 * every tail, then appends one section per readable regular file. export_logs picks the Desktop or
 * the home folder, writes the bundle atomically, reveals the file and answers its path as text.
 */
#include "commands/source_diagnostics.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "base/clock.hpp"
#include "base/file_read.hpp"
#include "commands/finder_open.hpp"
#include "commands/system_command_messages.hpp"
#include "shell/data_dir.hpp"
#include "store/atomic_file.hpp"
#include "util/message_template.hpp"
#include "util/utf8.hpp"

namespace zx {

namespace {

constexpr std::string_view kBleIdPrefix = "ble:";
// The learn logs hold every key pressed while learning, keyboards included: never exported.
constexpr std::array<std::string_view, 4> kLearnLogs = {"learn.log", "learn.log.1", "hid-learn.log",
                                                        "hid-learn.log.1"};

// False for the four learn logs, matched on the whole file name. Otherwise true only for names
// ending in ".log" or ".log.1", so "app.log.2" and "app.txt" are left out.
bool bundle_log_name(const std::filesystem::path& name) {
  // Decoded lossily so that a name that is not valid UTF-8 can still be compared.
  const std::string text = decode_utf8_lossy(name.native());
  if (std::ranges::find(kLearnLogs, text) != kLearnLogs.end()) return false;
  return text.ends_with(".log") || text.ends_with(".log.1");
}

// Truncates milliseconds to whole seconds: 5'999 ms gives 5.
std::uint64_t unix_seconds_now() {
  return wall_clock_ms() / 1000;
}

// Uses the shell's Desktop when it has one and falls back to $HOME. It fails only when HOME is
// unset or empty.
std::expected<std::filesystem::path, std::string> bundle_folder(const Shell& shell) {
  if (auto desktop = shell.desktop_dir()) return *desktop;
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') {
    // The error text is the no-Desktop message with the no-home message filled into its
    // placeholder.
    return std::unexpected(fill_message(system_msg::kNoDesktopFolder, system_msg::kNoHomeDirectory));
  }
  return std::filesystem::path(home);
}

}  // namespace

std::string source_status_json(LiveRuntime& runtime) {
  // Only the status is copied out, so the lock covers the copy but not the JSON formatting.
  const SourceStatus status = runtime.engine->with_lock([](EngineState& engine) { return engine.status; });
  return source_status_to_compact_json(status);
}

DiagnosticsReport collect_diagnostics_report(LiveRuntime& runtime) {
  DiagnosticsReport report;
  {
    // The block's scope releases the engine lock before the id is redacted.
    auto engine = runtime.engine->lock();
    report = fill_diagnostics_report(*engine, *runtime.backend);
  }
  std::string& id = report.source_status.source_id;
  // Only an id longer than the prefix is redacted: "ble:x1" becomes the redacted text, while a
  // bare "ble:" is kept as it is.
  if (id.starts_with(kBleIdPrefix) && id.size() > kBleIdPrefix.size())
    id = std::string(system_msg::kRedactedBleId);
  return report;
}

std::string diagnostics_bundle_json(LiveRuntime& runtime) {
  JsonWriter out(JsonStyle::Compact);
  write_diagnostics_report(collect_diagnostics_report(runtime), out);
  return out.take();
}

std::vector<std::filesystem::path> bundle_log_paths(const std::vector<std::filesystem::path>& folders) {
  std::vector<std::filesystem::path> paths;
  for (const auto& folder : folders) {
    // The error code means a folder that cannot be listed, or an error partway through, ends that
    // folder without throwing. Entries found before the error are kept.
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
      if (bundle_log_name(it->path().filename())) paths.push_back(it->path());
    }
  }
  // Sorting the combined list fixes the section order whatever order the directory iterator
  // returns.
  std::ranges::stable_sort(
      paths, [](const std::filesystem::path& a, const std::filesystem::path& b) { return a.compare(b) < 0; });
  return paths;
}

namespace {

void append_bundle_section(std::string& out, const std::filesystem::path& path, std::string_view file_bytes) {
  // Keeps the last kBundleLogTailBytes bytes: a 300'000-byte input keeps bytes 37'856 onward, and
  // a 1'000-byte input keeps all of them. The section header records this kept byte count, not the
  // decoded length.
  const std::string_view kept =
      file_bytes.substr(file_bytes.size() - std::min(file_bytes.size(), kBundleLogTailBytes));
  out += fill_message(system_msg::kBundleSection,
                      {decode_utf8_lossy(path.native()), std::to_string(kept.size())});
  append_utf8_lossy(out, kept);
}

}  // namespace

std::string bundle_section(const std::filesystem::path& path, std::string_view file_bytes) {
  std::string out;
  // A standalone section, built by the same appender the bundle uses.
  append_bundle_section(out, path, file_bytes);
  return out;
}

std::string build_log_bundle(const DiagnosticsReport& report, std::uint64_t unix_seconds,
                             const std::vector<std::filesystem::path>& folders) {
  const std::string seconds = std::to_string(unix_seconds);
  // The header is filled with the version, the platform, the export seconds and the report's text,
  // in that order.
  std::string text = fill_message(system_msg::kBundleHeader,
                                  {report.version, report.platform, seconds, build_diagnostics_text(report)});
  const auto paths = bundle_log_paths(folders);
  // The bundle is megabytes: grown step by step, each step would be a fresh allocation and a copy. The
  // sizes listed now are an estimate; a log that grows meanwhile only costs a reallocation.
  std::size_t estimate = text.size();
  for (const auto& path : paths) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    // A log adds at most its tail, plus its path and the section template, plus 16 bytes for the
    // size digits. A log whose size cannot be read adds only that fixed part.
    if (!ec) estimate += std::min<std::uintmax_t>(size, kBundleLogTailBytes);
    estimate += path.native().size() + system_msg::kBundleSection.size() + 16;
  }
  text.reserve(estimate);
  for (const auto& path : paths) {
    // Our logs are regular files: a link, a FIFO or a folder with a log's name is skipped, never followed
    // or waited on.
    auto tail = read_regular_file_tail(path, kBundleLogTailBytes, false);
    // Both a failed read and an empty inner result are skipped, so such a log leaves no section
    // and raises no error.
    if (!tail || !*tail) continue;
    append_bundle_section(text, path, (*tail)->bytes);
  }
  return text;
}

std::vector<std::filesystem::path> bundle_log_folders(const ToolRoot& tools) {
  // The order of the two folders does not shape the bundle, because bundle_log_paths sorts the
  // combined list.
  return {logs_dir_of(default_data_dir()), std::filesystem::path(tools.path(kCaptureServiceLogDir))};
}

std::expected<std::string, std::string> export_logs(Shell& shell, LiveRuntime& runtime) {
  // The report and the bundle are built before the destination folder is looked up.
  const DiagnosticsReport report = collect_diagnostics_report(runtime);
  const std::string text = build_log_bundle(report, unix_seconds_now(), bundle_log_folders(runtime.tools));
  auto folder = bundle_folder(shell);
  if (!folder) return std::unexpected(folder.error());
  const std::filesystem::path file =
      *folder / fill_message(system_msg::kBundleFileName, std::to_string(unix_seconds_now()));
  // A new file of our own in a folder others may write: a link found at its name is replaced, never
  // written through.
  AtomicWriteOptions options;
  options.links = LinkHandling::Replace;
  // On failure the writer's error text fills the save-failed message, and nothing is revealed.
  if (auto written = write_file_atomic(file, text, options); !written) {
    return std::unexpected(fill_message(system_msg::kSaveLogsFailed, written.error().text));
  }
  reveal_in_finder(runtime.tools, file);
  // The answer is the written path as text, decoded lossily.
  return decode_utf8_lossy(file.native());
}

}  // namespace zx
