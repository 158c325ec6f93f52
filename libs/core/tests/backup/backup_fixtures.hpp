/*
 * Builders of small in-code libraries for the backup tests. Each remote gets one USB connection
 * and one profile with one "hid:7:40" button, and every id and name is derived from the id passed
 * in. Receiver remotes use kReceiverVendor and kReceiverProduct; other remotes use 0x1234 and
 * 0x5678. A library's active remote is its first remote.
 */
#pragma once

// Libraries built in code for the backup tests.

#include <filesystem>
#include <string>

#include "model/library.hpp"
#include "store/store_test_support.hpp"

namespace zx::test {

inline std::filesystem::path backup_fixture(const std::string& name) {
  // Fixtures live in the fixtures folder under the ZX_TEST_DIR macro.
  return std::filesystem::path(ZX_TEST_DIR) / "fixtures" / name;
}

inline Button make_button(const std::string& id, const std::string& trigger) {
  Button button;
  button.id = id;
  button.name = "键 " + id;
  button.trigger = trigger;
  button.action.kind = ActionKind::None;
  return button;
}

inline Profile make_backup_profile(const std::string& id, std::uint16_t vendor, std::uint16_t product) {
  Profile profile;
  profile.id = id;
  profile.name = "方案 " + id;
  profile.vendor = vendor;
  profile.product = product;
  profile.buttons.push_back(make_button(id + "-b1", "hid:7:40"));
  return profile;
}

// A remote of the built-in receiver (blank photos) or of another device.
inline Remote make_backup_remote(const std::string& id, bool receiver) {
  const std::uint16_t vendor = receiver ? kReceiverVendor : 0x1234;
  const std::uint16_t product = receiver ? kReceiverProduct : 0x5678;
  Remote remote;
  remote.id = id;
  remote.name = "遥控器 " + id;
  // The connection carries the same ids as the profile, so a remote's kind and its profile's kind
  // always agree.
  remote.connections.push_back(Connection{ConnectionTransport::Usb, vendor, product, {}, {}});
  remote.profiles.push_back(make_backup_profile(id + "-p1", vendor, product));
  remote.active_profile_id = id + "-p1";
  return remote;
}

// Receivers come first, so make_backup_library(1, 1) gives rx0 then ot0 with rx0 active; with no
// remotes, active stays empty.
inline RemoteLibrary make_backup_library(int receivers, int others) {
  RemoteLibrary library;
  for (int i = 0; i < receivers; ++i)
    library.remotes.push_back(make_backup_remote("rx" + std::to_string(i), true));
  for (int i = 0; i < others; ++i)
    library.remotes.push_back(make_backup_remote("ot" + std::to_string(i), false));
  if (!library.remotes.empty()) library.active = library.remotes.front().id;
  return library;
}

}  // namespace zx::test
