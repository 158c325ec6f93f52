#pragma once

// Thread 1, "zentravox-ble-dongle": the direct Bluetooth LE host's collector on the program's USB host,
// wired to the engine through the sources' controls.

#include <memory>

#include "app/desktop_extensions.hpp"

namespace zx {

std::shared_ptr<DongleHostHandle> start_ble_dongle(SourceThreadContext& context);

}  // namespace zx
