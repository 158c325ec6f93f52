// A key notification of the connected remote, from the dongle's ACL channel through the collector's
// connected pass and the keys-only decoder to the sink. Goal: under 20 us per notification.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "collector/collector.hpp"
#include "sim/sim_remote.hpp"
#include "support/ble_rig.hpp"

namespace {

// Brings up a rig with a simulated keys-only remote and a collector that is already connected to
// it. It counts the input events reaching the sink, so key() can wait for exactly one more.
struct ConnectedCollector {
  zx::testing::BleRig rig{0x2B89, 0x8771, false};
  std::shared_ptr<zx::testing::SimRemote> remote;
  std::shared_ptr<zx::DongleCommandChannel> commands = std::make_shared<zx::DongleCommandChannel>();
  std::unique_ptr<zx::Collector> collector;
  std::uint64_t inputs = 0;
  std::uint16_t consumer = 0;

  // Sends a ConnectRequest whose last value is the rig clock plus 18000 ms, then runs collector
  // passes until a reply arrives.
  ConnectedCollector() {
    remote = zx::testing::SimRemote::attach(*rig.sim, rig.clock);
    remote->database = zx::testing::keys_only_database();
    zx::CollectorConfig config;
    config.host = &rig.host;
    config.clock = &rig.clock;
    config.data_dir = rig.dir.path();
    config.stop = rig.collector_stop;
    config.commands = commands;
    config.sink = [this](const std::string&, zx::SourceEvent event) {
      if (std::holds_alternative<zx::InputEvent>(event)) ++inputs;
    };
    config.wall_ms = [] { return std::uint64_t{1'700'000'000'000}; };
    collector = std::make_unique<zx::Collector>(std::move(config));
    zx::ConnectRequest request{"C1:B2:A3:94:85:76", "random", "Remote", rig.clock.now_ms() + 18'000};
    auto reply = request.reply;
    commands->send(std::move(request));
    std::optional<zx::ConnectReply> got;
    while (!(got = reply->try_receive())) collector->pass();
    // A failed connection aborts, since no key notification could be measured without one.
    if (!got->has_value()) std::abort();
    // The consumer handle is that of input report ID 2; if no such report exists, it stays 0.
    for (const auto& [handle, id] : got->value().gatt_layout->input_reports) {
      if (id == 2) consumer = handle;
    }
  }

  // Waits for the sink count to rise by one, so each call times one notification all the way to
  // the sink.
  void key(const zx::Packet& packet) {
    const std::uint64_t want = inputs + 1;
    (void)collector->dongle()->acl->try_send(packet);
    while (inputs < want) collector->pass();
  }
};

void BM_KeyNotificationToSink(benchmark::State& state) {
  ConnectedCollector c;
  // The two-byte report values are built once, outside the timed loop; the release value is all
  // zero.
  const zx::Packet press = zx::testing::notification_packet(c.consumer, {0xE9, 0x00});
  const zx::Packet release = zx::testing::notification_packet(c.consumer, {0x00, 0x00});
  for (auto _ : state) {
    c.key(press);
    c.key(release);
  }
  // Each iteration sends a press and a release, so items count notifications at 2 per iteration.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 2);
}
BENCHMARK(BM_KeyNotificationToSink);

}  // namespace
