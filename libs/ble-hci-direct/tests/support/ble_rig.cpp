/*
 * Implements the test support: naming the running test, scratch folders, removing folders at
 * process exit, reading log lines without their stamps, and the rig. BleRig plugs a simulated
 * dongle into the USB host twin when constructed, opens it on the virtual clock when asked, and
 * releases it in its destructor.
 */
#include "support/ble_rig.hpp"

#include <stdlib.h>

#include <cstdlib>

#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include "hci/hci_wait.hpp"
#include "support/trace_check.hpp"

namespace zx::testing {

std::string current_test_name() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // Outside a running test the name is "no-test".
  if (info == nullptr) return "no-test";
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  // A slash cannot stand in a file name, and this name is used for trace files.
  std::ranges::replace(name, '/', '_');
  return name;
}

ScratchDir::ScratchDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "zx-ble-XXXXXX").string();
  // mkdtemp fills in the Xs in place. On failure path_ stays empty and the destructor removes
  // nothing.
  if (::mkdtemp(templ.data()) != nullptr) path_ = templ;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

void remove_at_exit(const std::filesystem::path& dir) {
  static std::vector<std::filesystem::path> dirs;
  // The atexit handler is registered on the first call only; later calls just add folders.
  if (dirs.empty()) {
    std::atexit([] {
      std::error_code ec;
      for (const auto& d : dirs) std::filesystem::remove_all(d, ec);
    });
  }
  dirs.push_back(dir);
}

std::vector<std::string> log_texts(const std::filesystem::path& log) {
  std::vector<std::string> lines;
  std::ifstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    const auto space = line.find(' ');
    // Lines without a space are kept whole.
    lines.push_back(space == std::string::npos ? line : line.substr(space + 1));
  }
  return lines;
}

BleRig::BleRig(std::uint16_t vendor, std::uint16_t product, bool traced)
    : sim(std::make_shared<SimController>(traced ? next_trace_path() : std::filesystem::path())) {
  host.plug(sim_dongle_device(vendor, product, sim));
}

BleRig::~BleRig() {
  // This runs before any member is destroyed, so the dongle is released while the simulator and
  // clock still exist.
  release_dongle(std::move(dongle));
}

std::string BleRig::open() {
  // Opening is given ten seconds of virtual time.
  auto opened = open_dongle(host, clock, dir.path(), collector_stop, cancel, clock.now_ms() + 10'000);
  if (!opened) return opened.error();
  dongle = std::move(*opened);
  return {};
}

std::optional<Packet> BleRig::next_event(std::uint64_t ms) {
  std::optional<Packet> out;
  receive_within(*dongle->events, clock, ms, out);
  return out;
}

std::optional<Packet> BleRig::next_acl(std::uint64_t ms) {
  std::optional<Packet> out;
  receive_within(*dongle->acl, clock, ms, out);
  return out;
}

}  // namespace zx::testing
