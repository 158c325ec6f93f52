#include "commands/key_topup.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <mutex>

#include "base/errno_text.hpp"
#include "base/file_read.hpp"
#include "base/unique_fd.hpp"
#include "commands/finder_open.hpp"
#include "commands/system_command_messages.hpp"
#include "json/json_writer.hpp"
#include "process/process_runner.hpp"
#include "util/message_template.hpp"
#include "util/utf8.hpp"

namespace zx {

namespace {

// A configuration profile is a few kilobytes; anything near this is not ours.
constexpr std::size_t kProfileLimit = 1024 * 1024;
constexpr std::string_view kCopyFolderPattern = "zentravox-key-topup-XXXXXX";

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// A folder an earlier install made: the pattern's name, a real directory (no link) of this user.
bool is_earlier_copy_folder(const std::filesystem::directory_entry& entry) {
  const std::string name = entry.path().filename().string();
  const std::string_view prefix = kCopyFolderPattern.substr(0, kCopyFolderPattern.find('X'));
  if (name.size() != kCopyFolderPattern.size() || !name.starts_with(prefix)) return false;
  struct stat info {};
  return ::lstat(entry.path().c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

// The system has long read the profile each earlier install handed over; only the newest copy is kept, so
// installing again and again leaves one folder behind, not one per install.
void remove_earlier_copies(const std::filesystem::path& temp) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(temp, ec)) {
    if (!is_earlier_copy_folder(entry)) continue;
    std::error_code ignored;
    std::filesystem::remove_all(entry.path(), ignored);
  }
}

// A folder of our own (mkdtemp: a fresh name, mode 0700) and a file created in it that cannot exist yet,
// so a file or link planted in the shared temporary folder never receives the write.
std::expected<std::filesystem::path, std::string> copy_to_private_folder(
    const std::filesystem::path& source) {
  auto bytes = read_regular_file(source, kProfileLimit);
  if (!bytes) return std::unexpected(bytes.error().describe());
  if (!*bytes) return std::unexpected(errno_text(ENOENT));
  std::error_code ec;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  if (ec) return std::unexpected(errno_text(ec.value()));
  remove_earlier_copies(temp);
  std::string pattern = (temp / kCopyFolderPattern).string();
  if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected(errno_text(errno));
  const std::filesystem::path folder(pattern);
  const auto fail = [&folder](int error) -> std::expected<std::filesystem::path, std::string> {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return std::unexpected(errno_text(error));
  };
  const std::filesystem::path copy = folder / kKeyTopupProfileName;
  const int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) return fail(errno);
  const UniqueFd file(fd);
  if (!write_all(fd, **bytes)) return fail(errno != 0 ? errno : EIO);
  return copy;
}

}  // namespace

bool key_topup_installed(std::string_view profiler_output) {
  const std::string text = decode_utf8_lossy(profiler_output);
  if (text.find(kKeyTopupProfileId) != std::string::npos) return true;
  // Another profile that turns on Bluetooth private-data logging serves as well.
  constexpr std::array<std::string_view, 3> kLoggingMarks = {"com.apple.system.logging",
                                                             "com.apple.bluetooth", "Enable-Private-Data"};
  for (const std::string_view mark : kLoggingMarks) {
    if (text.find(mark) == std::string::npos) return false;
  }
  return true;
}

KeyTopupStatus key_topup_status(const ToolRoot& tools) {
  KeyTopupStatus status;
  auto report = run_process(tools.path(kSystemProfilerTool), {"SPConfigurationProfileDataType", "-xml"});
  if (report) status.installed = key_topup_installed(report->stdout_bytes);
  return status;
}

std::string key_topup_status_json(const KeyTopupStatus& status) {
  JsonWriter out(JsonStyle::Compact);
  out.begin_object();
  out.entry_bool("supported", status.supported);
  out.entry_bool("installed", status.installed);
  out.entry_bool("restart_needed", status.restart_needed);
  out.end_object();
  return out.take();
}

std::optional<std::filesystem::path> find_key_topup_profile(const std::filesystem::path& resource_dir) {
  for (const auto& candidate :
       {resource_dir / "resources" / kKeyTopupProfileName, resource_dir / kKeyTopupProfileName}) {
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return candidate;
  }
  return std::nullopt;
}

std::expected<void, std::string> open_profiles_pane(const ToolRoot& tools) {
  auto ran = run_process(tools.path(kOpenTool), {std::string(kProfilesPaneUrl)});
  if (!ran) return std::unexpected(fill_message(system_msg::kSettingsOpenFailed, ran.error()));
  return {};
}

std::expected<std::string, std::string> install_key_topup(const Shell& shell, const ToolRoot& tools) {
  const auto resources = shell.resource_dir();
  if (!resources) return std::unexpected(std::string(system_msg::kNoResourceDir));
  const auto profile = find_key_topup_profile(*resources);
  if (!profile) return std::unexpected(std::string(system_msg::kKeyTopupMissing));
  // One install at a time: the next one removes the copy this one hands over only once it was handed.
  static std::mutex installing;
  std::lock_guard lock(installing);
  auto copy = copy_to_private_folder(*profile);
  if (!copy) return std::unexpected(fill_message(system_msg::kKeyTopupCopyFailed, copy.error()));
  if (auto opened = run_process(tools.path(kOpenTool), {open_argument(*copy)}); !opened) {
    std::error_code ignored;
    std::filesystem::remove_all(copy->parent_path(), ignored);  // nobody was given it
    return std::unexpected(fill_message(system_msg::kKeyTopupOpenFailed, opened.error()));
  }
  if (auto pane = open_profiles_pane(tools); !pane) return std::unexpected(pane.error());
  return std::string(system_msg::kKeyTopupInstallHint);
}

std::expected<std::string, std::string> uninstall_key_topup(const ToolRoot& tools) {
  if (auto pane = open_profiles_pane(tools); !pane) return std::unexpected(pane.error());
  return std::string(system_msg::kKeyTopupRemoveHint);
}

}  // namespace zx
