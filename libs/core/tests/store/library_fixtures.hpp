#pragma once

// Libraries built in code for the store tests, and access to the fixture files.

#include "model/library.hpp"
#include "store_test_support.hpp"

#include <stdexcept>
#include <string>
#include <utility>

namespace zx::test {

inline std::filesystem::path fixture(const std::string& name) {
  return std::filesystem::path(ZX_TEST_DIR) / ".." / "fixtures" / "store" / name;
}

// A missing fixture ends the test with a failure naming it (GoogleTest reports the exception).
inline std::string fixture_text(const std::string& name) {
  auto text = read_bytes(fixture(name));
  if (!text) throw std::runtime_error("missing data file " + fixture(name).string());
  return std::move(*text);
}

inline Profile make_profile(const std::string& id, const std::string& name = "默认方案") {
  Profile profile;
  profile.id = id;
  profile.name = name;
  return profile;
}

inline Remote make_remote(const std::string& id, const std::string& name = "遥控器") {
  Remote remote;
  remote.id = id;
  remote.name = name;
  remote.connections.push_back(Connection{ConnectionTransport::Usb, 0x1234, 0x5678, {}, {}});
  remote.profiles.push_back(make_profile(id + "-p"));
  return remote;
}

inline RemoteLibrary make_library(int remotes) {
  RemoteLibrary library;
  for (int i = 0; i < remotes; ++i) library.remotes.push_back(make_remote("r" + std::to_string(i)));
  if (remotes > 0) library.active = "r0";
  return library;
}

}  // namespace zx::test
