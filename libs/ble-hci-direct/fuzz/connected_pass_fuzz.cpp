// The collector's connected pass fed random HCI events, ACL packets and voice requests, for a keys-only,
// an Android TV voice, an mSBC and a fiber0d remote. Every pass ends within its own wait; unless the input
// carried a disconnection for the link, the remote stays connected, and closing it leaves no voice take
// running.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "collector/collector.hpp"
#include "sim/sim_remote.hpp"
#include "support/ble_rig.hpp"

namespace {

using zx::testing::Bytes;

constexpr std::uint16_t kLink = zx::testing::kSimLinkHandle;

// One connected collector per remote kind, made when first needed and again after a disconnection.
struct Connected {
  std::unique_ptr<zx::testing::BleRig> rig;
  std::shared_ptr<zx::testing::SimRemote> remote;
  std::shared_ptr<zx::DongleCommandChannel> commands;
  std::unique_ptr<zx::Collector> collector;
  bool voice_running = false;
};

std::vector<zx::testing::SimAttribute> (*const kDatabases[])() = {
    zx::testing::keys_only_database, zx::testing::atv_voice_database, zx::testing::msbc_database};

void connect(Connected& c, std::size_t kind) {
  c.collector.reset();
  c.rig = std::make_unique<zx::testing::BleRig>(0x2B89, 0x8771, false);
  zx::testing::remove_at_exit(c.rig->dir.path());
  c.remote = zx::testing::SimRemote::attach(*c.rig->sim, c.rig->clock);
  c.remote->database = kDatabases[kind]();
  c.commands = std::make_shared<zx::DongleCommandChannel>();
  zx::CollectorConfig config;
  config.host = &c.rig->host;
  config.clock = &c.rig->clock;
  config.data_dir = c.rig->dir.path();
  config.stop = c.rig->collector_stop;
  config.commands = c.commands;
  config.sink = [&c](const std::string&, zx::SourceEvent event) {
    if (std::holds_alternative<zx::VoiceStartEvent>(event)) c.voice_running = true;
    if (std::holds_alternative<zx::VoiceEndEvent>(event)) c.voice_running = false;
  };
  config.wall_ms = [] { return std::uint64_t{1'700'000'000'000}; };
  c.collector = std::make_unique<zx::Collector>(std::move(config));
  zx::ConnectRequest request{"C1:B2:A3:94:85:76", "random", "Remote", c.rig->clock.now_ms() + 18'000};
  auto reply = request.reply;
  c.commands->send(std::move(request));
  std::optional<zx::ConnectReply> got;
  while (!(got = reply->try_receive())) {
    if (!c.collector->pass()) std::abort();
  }
  if (!got->has_value()) std::abort();
  c.voice_running = false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Connected kinds[std::size(kDatabases)];
  if (size == 0) return 0;
  const std::size_t kind = data[0] % std::size(kDatabases);
  Connected& c = kinds[kind];
  if (!c.collector || !c.collector->connected()) connect(c, kind);
  bool disconnects = false;
  std::size_t at = 1;
  int records = 0;
  while (at + 2 <= size && records++ < 64) {
    const std::uint8_t selector = data[at];
    const std::size_t len = std::min<std::size_t>(data[at + 1], size - at - 2);
    Bytes bytes(data + at + 2, data + at + 2 + len);
    at += 2 + len;
    switch (selector % 4) {
      case 0:  // an HCI event
        if (bytes.size() >= 5 && bytes[0] == 0x05 && ((bytes[3] | bytes[4] << 8) & 0x0FFF) == kLink)
          disconnects = true;
        c.rig->sim->inject_event(bytes);
        break;
      case 1:  // a notification of the link, of any attribute handle
        c.rig->sim->inject_acl_packets({zx::testing::notification_packet(
            static_cast<std::uint16_t>(selector >> 2) + (bytes.empty() ? 0 : bytes[0]), bytes)});
        break;
      case 2:  // an ACL packet as it comes
        if (bytes.size() >= 2 && ((bytes[0] | bytes[1] << 8) & 0x0FFF) == kLink && bytes.size() >= 8 &&
            bytes[6] == 0x06 && bytes[7] == 0x00) {
          bytes[7] = 0x01;  // pairing traffic is the SMP fuzz target's
        }
        c.rig->sim->inject_acl_transfer(bytes);
        break;
      default:  // a voice request
        if (selector & 0x10) {
          c.commands->send(zx::VoiceEnabledRequest{(selector & 0x20) != 0});
        } else if (selector & 0x40) {
          c.commands->send(zx::VoiceSettingRequest{static_cast<std::uint8_t>(selector >> 7)});
        } else {
          zx::send_voice_capture(*c.commands, (selector & 0x20) != 0);
        }
        break;
    }
    for (int i = 0; i < 3; ++i) {
      const std::uint64_t before = c.rig->clock.now_ms();
      if (!c.collector->pass()) std::abort();
      if (c.rig->clock.now_ms() - before > 1'000) std::abort();
    }
  }
  if (!c.collector->connected() && !disconnects) std::abort();
  if (c.collector->connected() && (data[0] & 0xF0) == 0xF0) {
    c.commands->send(zx::DisconnectRequest{});
    if (!c.collector->pass() || c.collector->connected() || c.voice_running) std::abort();
  }
  return 0;
}
