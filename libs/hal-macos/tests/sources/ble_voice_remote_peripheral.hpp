#pragma once

// A voice remote as the Bluetooth twin offers it: the Android TV voice service (TX, audio, control), the
// device information (PnP ID, model number) and the battery level.

#include <string>

#include "ble_central/sim_ble_central.hpp"
#include "sources/ble_voice_central.hpp"

namespace zx::testing {

inline macos_sim::SimPeripheralSpec ble_voice_remote_peripheral(std::string identifier, std::string name,
                                                                macos_sim::BleBytes pnp,
                                                                std::string model = "G20",
                                                                macos_sim::BleBytes battery = {80}) {
  using macos_sim::BleProperties;
  return macos_sim::SimPeripheralSpec{
      std::move(identifier),
      std::move(name),
      {{ble_voice_uuid::kVoiceService,
        {{ble_voice_uuid::kTx, BleProperties{.write_without_response = true}, std::nullopt, std::nullopt},
         {ble_voice_uuid::kAudio, BleProperties{.notify = true}, std::nullopt, std::nullopt},
         {ble_voice_uuid::kControl, BleProperties{.notify = true}, std::nullopt, std::nullopt}}},
       {ble_voice_uuid::kDeviceInformation,
        {{ble_voice_uuid::kPnpId, BleProperties{.read = true}, std::move(pnp), std::nullopt},
         {ble_voice_uuid::kModelNumber, BleProperties{.read = true},
          macos_sim::BleBytes(model.begin(), model.end()), std::nullopt}}},
       {ble_voice_uuid::kBatteryService,
        {{ble_voice_uuid::kBatteryLevel, BleProperties{.read = true}, std::move(battery), std::nullopt}}}},
      std::nullopt};
}

}  // namespace zx::testing
