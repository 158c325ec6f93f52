/*
 * Runs two front-end commands. Cancel sets the shared flag in the updater state. Install checks
 * the stored download record, hashes the file again and compares the result with the recorded
 * SHA-256. Only after the installer has started does it mark the application quitting, shut the
 * engine down under its lock, drop the source slots and start the delayed exit thread.
 */
#include "updater/update_install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "backend/system_tools.hpp"
#include "base/errno_text.hpp"
#include "base/sha256.hpp"
#include "base/unique_fd.hpp"
#include "process/process_runner.hpp"
#include "updater/updater_messages.hpp"
#include "updater/updater_state.hpp"
#include "util/message_template.hpp"
#include "util/utf8.hpp"

namespace zx {

namespace {

namespace msg = updater_msg;

constexpr std::size_t kReadBlock = 65'536;

bool is_regular_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Reads in 64 KiB blocks and retries on EINTR; UniqueFd closes the descriptor on every return.
std::expected<std::string, std::string> file_digest(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(fill_message(msg::kInstallerOpenFailed, errno_text(errno)));
  Sha256 hasher;
  std::vector<char> block(kReadBlock);
  while (true) {
    const ssize_t n = ::read(fd.get(), block.data(), block.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(fill_message(msg::kInstallerReadFailed, errno_text(errno)));
    }
    if (n == 0) break;
    hasher.update(std::string_view(block.data(), static_cast<std::size_t>(n)));
  }
  return hasher.finish_hex();
}

}  // namespace

CommandAnswer cancel_update_download(UpdaterHost& host, const nlohmann::json& /*args*/) {
  // An atomic write, seen by the download task on its next check of the flag.
  host.updater_state().update_cancel_requested->exchange(true);
  return std::string("null");
}

CommandAnswer install_downloaded_update(UpdaterHost& host, const nlohmann::json& /*args*/) {
  UpdaterState& state = host.updater_state();
  const auto record = state.downloaded_update.get();
  if (!record) return std::unexpected(std::string(msg::kNothingDownloaded));
  if (!is_regular_file(record->file_path)) return std::unexpected(std::string(msg::kInstallerMissing));
  // Both the hash check and the signature check recorded at download time are required.
  if (!record->sha256_verified || !record->signature_verified)
    return std::unexpected(std::string(msg::kInstallerUnverified));
  auto digest = file_digest(record->file_path);
  if (!digest) return std::unexpected(std::move(digest.error()));
  // Case-insensitive, so a digest recorded in upper- or lower-case hex still matches.
  if (!ascii_iequals(*digest, record->sha256)) return std::unexpected(std::string(msg::kInstallerChanged));
  // Checked again because hashing takes time, and the file must still be a regular file before it
  // is opened.
  if (!is_regular_file(record->file_path)) return std::unexpected(std::string(msg::kInstallerGone));

  // If the installer cannot be started, nothing is shut down and the application keeps running.
  if (auto started = start_process(host.tool_path(kOpenTool), {record->file_path}); !started)
    return std::unexpected(fill_message(msg::kInstallerStartFailed, started.error()));

  host.mark_quitting();
  host.with_engine_locked([](EngineSettingsAccess& engine) { engine.shutdown_engine(); });
  host.drop_source_slots();
  // The thread keeps a reference to the host's clock and its own copy of the exit handle.
  // Assigning to a joinable std::jthread first requests a stop on the old thread and joins it.
  state.exit_thread = std::jthread([&clock = host.clock(), request_exit = host.app_exit_handle()] {
    exit_after_install(clock, request_exit);
  });
  return std::string("null");
}

void exit_after_install(Clock& clock, const std::function<void(int)>& request_app_exit) {
  clock.sleep_ms(kExitDelayMs);
  request_app_exit(kInstallExitStatus);
}

}  // namespace zx
