#pragma once

// The program's stand-in for a real dongle behind the test hook ZENTRAVOX_SIM_BLE_DONGLE: a USB host with
// one simulated dongle, and on the air a keys-only remote at C1:B2:A3:94:85:76 that presses and releases
// its Mute key (consumer usage 0xE9, "hid:12:233") a second after its keys are switched on.

#include <memory>

#include "base/clock.hpp"
#include "usb_devices/usb_host.hpp"

namespace zx {

std::unique_ptr<UsbHost> make_sim_ble_dongle_host(Clock& clock);

}  // namespace zx
