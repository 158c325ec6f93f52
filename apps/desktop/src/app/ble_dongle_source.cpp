/*
 * Starts the direct Bluetooth LE dongle collector on its own thread and wires it to the sources'
 * controls. Commands from the wiring travel through one shared DongleCommandChannel that the
 * collector reads. Events from the collector reach the engine through a sink that consults the
 * bond store on disk. start_ble_dongle builds the channel, the voice-sender cell and the
 * collector's configuration, and gives the controls a direct handle only once the thread exists.
 * It then pushes the library's target to that handle.
 */
#include "app/ble_dongle_source.hpp"

#include "bonds/bond_store.hpp"
#include "collector/collector.hpp"
#include "shell/task_edge.hpp"
#include "sim/sim_dongle_host.hpp"
#include "sources/source_controls.hpp"
#include "sources/source_wiring.hpp"
#include "test_hooks/sim_test_hooks.hpp"
#include "usb_devices/libusb_usb_host.hpp"

namespace zx {
namespace {

constexpr std::string_view kThreadName = "zentravox-ble-dongle";

// The wiring's view of the collector's channel.
class ChannelBleDirectCommands final : public BleDirectCommands {
 public:
  explicit ChannelBleDirectCommands(std::shared_ptr<DongleCommandChannel> channel)
      : channel_(std::move(channel)) {}
  void send_target_remote(std::optional<std::string> address) override {
    zx::send_target_remote(*channel_, std::move(address));
  }
  void send_voice_setting(RecordMode mode) override {
    (void)channel_->send(VoiceSettingRequest{static_cast<std::uint8_t>(mode == RecordMode::Toggle ? 1 : 0)});
  }
  void send_voice_enabled(bool enabled) override { (void)channel_->send(VoiceEnabledRequest{enabled}); }
  void send_disconnect() override { (void)channel_->send(DisconnectRequest{}); }
  void send_voice_capture(bool on) override { zx::send_voice_capture(*channel_, on); }

 private:
  std::shared_ptr<DongleCommandChannel> channel_;
};

// The bond store as the sink reads it: the voice protocol of one remote's record.
class StoreBondLookup final : public BleBondLookup {
 public:
  std::expected<std::optional<std::string>, std::string> bond_voice_protocol(
      const std::filesystem::path& data_dir, std::string_view upper_address) const override {
    // The store is loaded from disk again on every lookup, so a bond written since the last event
    // is seen.
    auto store = load_bond_store(data_dir / "ble-bonds.json");
    if (!store) return std::unexpected(store.error());
    const auto it = store->bonds.find(std::string(upper_address));
    // A missing record, or a record without a voice protocol, answers an empty optional rather
    // than an error; only a failed load is an error.
    if (it == store->bonds.end() || !it->second.voice_protocol) return std::optional<std::string>();
    return std::optional<std::string>(std::string(voice_protocol_name(*it->second.voice_protocol)));
  }
};

}  // namespace

std::shared_ptr<BleDirectCommands> channel_ble_direct_commands(
    std::shared_ptr<DongleCommandChannel> channel) {
  return std::make_shared<ChannelBleDirectCommands>(std::move(channel));
}

std::shared_ptr<BleBondLookup> store_bond_lookup() {
  return std::make_shared<StoreBondLookup>();
}

CollectorSink ble_dongle_sink(SourceControls& controls, std::shared_ptr<VoiceSenderCell> cell,
                              std::shared_ptr<BleBondLookup> bonds, std::filesystem::path data_dir) {
  return [&controls, cell = std::move(cell), bonds = std::move(bonds), data_dir = std::move(data_dir)](
             const std::string& source_id, SourceEvent event) {
    ble_bond_event_handler(controls, *cell, *bonds, data_dir, source_id, std::move(event));
  };
}

std::shared_ptr<DongleHostHandle> start_ble_dongle(SourceThreadContext& context) {
  // Outlives every collector: the process ends without releasing it. An end-to-end test's hook puts a
  // simulated dongle in place of the machine's USB devices.
  static UsbHost* const host = sim_ble_dongle_attached()
                                   ? make_sim_ble_dongle_host(*context.runtime->clock).release()
                                   : static_cast<UsbHost*>(new LibusbUsbHost());
  SourceControls& controls = *context.runtime->sources;
  auto channel = std::make_shared<DongleCommandChannel>();
  auto commands = channel_ble_direct_commands(channel);
  auto cell = std::make_shared<VoiceSenderCell>();
  // The cell holds the same commands object that the controls' direct handle receives below.
  cell->fill(commands);
  CollectorConfig config;
  config.host = host;
  config.clock = context.runtime->clock.get();
  config.data_dir = context.data_dir;
  config.stop = context.stop;
  config.commands = channel;
  config.sink = ble_dongle_sink(controls, cell, store_bond_lookup(), context.data_dir);
  // The callback given to the handle clears the controls' direct handle.
  auto handle = std::make_shared<DongleHostHandle>(
      std::string(kThreadName), context.stop, [&controls] { controls.set_ble_direct(nullptr); }, channel);
  std::thread thread;
  try {
    // The configuration is moved into the thread, and run_collector takes it from there under
    // run_at_task_edge.
    thread = std::thread([config = std::move(config)]() mutable {
      set_current_thread_name(kThreadName);
      run_at_task_edge(std::string(kThreadName), [&config] { run_collector(std::move(config)); });
    });
  } catch (const std::system_error&) {
    return handle;
  }
  // The direct handle takes ownership of the thread, so from here the controls hold it.
  controls.set_ble_direct(std::make_shared<BleDirectHandle>(commands, context.stop, std::move(thread)));
  auto engine = controls.engine.lock();
  // With the direct handle in place, the library's current target is pushed to it.
  push_ble_direct_target(engine->library, controls);
  return handle;
}

}  // namespace zx
