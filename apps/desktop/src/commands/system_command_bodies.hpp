#pragma once

// The bodies of the status, diagnostics, voice-test, folder, permission, battery, key top-up, driver,
// login-item and device-list commands.

#include "commands/dispatcher.hpp"

namespace zx {

void add_system_command_bodies(CommandBodies& bodies);

}  // namespace zx
