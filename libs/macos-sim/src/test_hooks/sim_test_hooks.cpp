/*
 * Reads the test environment variables, treating unset and empty alike, and appends lines to the
 * event log file. The helper endpoint needs its socket variable; its uid variable is optional and
 * kept only when it parses.
 */
#include "test_hooks/sim_test_hooks.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/unique_fd.hpp"

namespace zx {

namespace {

std::optional<std::string> non_empty_variable(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// Plain decimal digits only, at most ten: "1000" gives 1000, while "+5", " 5" or "12a" give
// nullopt; 4294967295 and above would equal (uid_t)-1 once cast and are refused.
std::optional<uid_t> decimal_uid(std::string_view text) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  unsigned long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned long>(c - '0');
  }
  if (value > 0xFFFFFFFEul) return std::nullopt;
  return static_cast<uid_t>(value);
}

}  // namespace

std::optional<std::string> sim_event_log_path() {
  return non_empty_variable(kSimEventLogVariable);
}

std::optional<std::string> sim_tool_root() {
  return non_empty_variable(kSimToolRootVariable);
}

std::optional<std::string> sim_scene_path() {
  return non_empty_variable(kSimSceneVariable);
}

std::optional<SimHelperEndpoint> sim_helper_endpoint() {
  auto socket = non_empty_variable(kSimHelperSocketVariable);
  if (!socket) return std::nullopt;
  SimHelperEndpoint endpoint{std::move(*socket), std::nullopt};
  // An empty or unparsable uid leaves daemon_uid empty while still returning the endpoint.
  if (const auto uid = non_empty_variable(kSimHelperUidVariable)) endpoint.daemon_uid = decimal_uid(*uid);
  return endpoint;
}

// Only the exact text "1" counts; "true" or "yes" mean not attached.
bool sim_usb_receiver_attached() {
  return non_empty_variable(kSimUsbReceiverVariable) == "1";
}

bool sim_ble_dongle_attached() {
  return non_empty_variable(kSimBleDongleVariable) == "1";
}

void append_sim_log_line(const std::string& path, std::string_view line) {
  const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  if (!fd.valid()) return;
  std::string whole(line);
  whole.push_back('\n');
  std::size_t written = 0;
  // A short write continues from the first unwritten byte; an interrupted one is retried, and any
  // other error or a zero-byte write drops the rest of the line.
  while (written < whole.size()) {
    const ssize_t n = ::write(fd.get(), whole.data() + written, whole.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    written += static_cast<std::size_t>(n);
  }
}

}  // namespace zx
