#pragma once

// Setup, run once when the event loop is ready: the single-instance lock and the control channel
// (phase A), the hand-off to a running instance or the failed start (phase B), and the normal start
// (phase C): windows, login item, tray, pinyin dictionary, phone log and server, and the threads.

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "app/desktop_extensions.hpp"
#include "base/unique_fd.hpp"
#include "shell/live_runtime.hpp"
#include "shell/shell.hpp"

namespace zx {

inline constexpr std::string_view kInstanceLockFile = ".zentravox-instance.lock";

// A failure of phase A: another instance holds the lock, or another fault with its text.
struct InstanceError {
  enum class Kind { AlreadyExists, Other };
  Kind kind = Kind::Other;
  std::string text;
};

// Creates the data directory, opens ".zentravox-instance.lock" (0666, not truncated) and takes an
// exclusive non-blocking lock on it.
std::expected<UniqueFd, InstanceError> acquire_instance_lock(const std::filesystem::path& data_dir);

struct SetupOptions {
  bool start_hidden = false;
  bool config_dir_given = false;
};

// What setup started, for tests: the names of the threads in start order.
struct SetupReport {
  enum class Outcome { Started, HandedOff, Failed };
  Outcome outcome = Outcome::Started;
  std::vector<std::string> started_threads;
};

SetupReport setup_desktop_app(Shell& shell, const SetupOptions& options, const DesktopExtensions& extensions);

}  // namespace zx
