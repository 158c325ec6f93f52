#pragma once

// A dongle on the USB twin with the simulated controller behind it, opened on a virtual clock, with a
// scratch data directory; released (readers joined) when the rig goes.

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dongle/dongle_open.hpp"
#include "log/ble_log.hpp"
#include "sim/sim_controller.hpp"
#include "support/virtual_clock.hpp"
#include "usb_devices/usb_host_twin.hpp"

namespace zx::testing {

// "<test suite>.<test name>" of the running test, for trace names.
std::string current_test_name();

// A fresh folder under the system's temporary folder, removed with its content.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Removes `dir` when the process ends: for rigs a fuzz target keeps for its whole run.
void remove_at_exit(const std::filesystem::path& dir);

// The lines of a text file, without their stamps ("<stamp> <text>" -> "<text>").
std::vector<std::string> log_texts(const std::filesystem::path& log);

struct BleRig {
  // `traced`: the exchange is written as a btsnoop trace named after the running test, which the trace
  // check decodes after the test (support/trace_check.hpp).
  explicit BleRig(std::uint16_t vendor = 0x2B89, std::uint16_t product = 0x8771, bool traced = true);
  ~BleRig();

  // Opens the dongle; the result's error text when it fails.
  std::string open();
  std::filesystem::path log_path() const { return ble_log_path(dir.path()); }
  std::vector<std::string> log() const { return log_texts(log_path()); }
  // The next packet of a channel within `ms` of virtual time (nothing when none came).
  std::optional<Packet> next_event(std::uint64_t ms = 2000);
  std::optional<Packet> next_acl(std::uint64_t ms = 2000);

  VirtualClock clock;
  UsbHostTwin host;
  std::shared_ptr<SimController> sim;
  ScratchDir dir;
  SharedFlag collector_stop = std::make_shared<Flag>(false);
  Flag cancel{false};
  std::unique_ptr<HciDongle> dongle;
};

}  // namespace zx::testing
