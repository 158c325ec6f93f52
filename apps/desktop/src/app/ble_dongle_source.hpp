#pragma once

// Thread 1, "zentravox-ble-dongle": the direct Bluetooth LE host's collector on the program's USB host,
// wired to the engine through the sources' controls.

#include <memory>

#include "app/desktop_extensions.hpp"
#include "collector/dongle_command.hpp"
#include "collector/remote_decoder.hpp"
#include "sources/source_controls.hpp"
#include "sources/source_wiring.hpp"

namespace zx {

// The wiring's view of the collector's command channel.
std::shared_ptr<BleDirectCommands> channel_ble_direct_commands(std::shared_ptr<DongleCommandChannel> channel);
// The bond store under the data directory as the sink reads it.
std::shared_ptr<BleBondLookup> store_bond_lookup();
// The collector's sink: every event into the engine through `ble_bond_event_handler`.
CollectorSink ble_dongle_sink(SourceControls& controls, std::shared_ptr<VoiceSenderCell> cell,
                              std::shared_ptr<BleBondLookup> bonds, std::filesystem::path data_dir);

std::shared_ptr<DongleHostHandle> start_ble_dongle(SourceThreadContext& context);

}  // namespace zx
