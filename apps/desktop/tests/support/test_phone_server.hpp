#pragma once

// A phone server for test runtimes: default settings saved at `path`, recording hosts, not started.

#include <filesystem>
#include <memory>

#include "base/clock.hpp"
#include "server/phone_server.hpp"
#include "support/recording_hosts.hpp"

namespace zx::testing {

inline std::shared_ptr<PhoneServer> recording_phone_server(const std::filesystem::path& path,
                                                           DesktopConfig config = {}) {
  auto log = std::make_shared<HostCallLog>();
  return new_phone_server_state(std::move(config), path, std::make_shared<RecordingInputHost>(log),
                                std::make_shared<RecordingVoiceHost>(log), system_clock());
}

}  // namespace zx::testing
