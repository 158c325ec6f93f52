#pragma once

// Finishing the update flow: cancelling a running download, and installing the verified installer
// (checked once more, handed to "/usr/bin/open", then the engine and the input sources are shut down
// and the application exits a quarter of a second later).

#include <cstdint>
#include <functional>

#include <nlohmann/json.hpp>

#include "updater/update_settings_commands.hpp"
#include "updater/updater_host.hpp"

namespace zx {

inline constexpr std::uint64_t kExitDelayMs = 250;
inline constexpr int kInstallExitStatus = 0;

// `cancel_update_download`: sets the cancel flag; answers null.
CommandAnswer cancel_update_download(UpdaterHost& host, const nlohmann::json& args);

// `install_downloaded_update`: answers null once the installer is started and the shutdown begun.
CommandAnswer install_downloaded_update(UpdaterHost& host, const nlohmann::json& args);

// Body of the exit thread: waits 250 ms on `clock`, then asks the application to exit with 0 through its
// copy of the application handle.
void exit_after_install(Clock& clock, const std::function<void(int)>& request_app_exit);

}  // namespace zx
