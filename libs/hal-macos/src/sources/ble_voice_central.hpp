#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "base/clock.hpp"
#include "ble_central/ble_central.hpp"
#include "voice/atv_voice_uuids.hpp"

// The one piece written against the Bluetooth LE central: finds a voice remote the Mac's own Bluetooth has
// connected, subscribes to its voice service, reads its identity and battery, and reports everything
// through one callback. It knows nothing of the voice protocol.

extern "C" {
// (context, kind, bytes, length). Kinds: 0 central state (one byte), 1 ready ("identifier\tname"),
// 2 dropped (no bytes), 3 control, 4 audio, 5 PnP ID, 6 log line, 7 model number, 8 battery level.
using zx_ble_voice_callback = void (*)(void* context, std::uint32_t kind, const std::uint8_t* bytes,
                                       std::size_t length);

// Starts a central; the handle stays valid until zx_ble_voice_stop. All four may be called from any thread.
void* zx_ble_voice_start(zx_ble_voice_callback callback, void* context);
void zx_ble_voice_write(void* handle, const std::uint8_t* bytes, std::size_t length);
void zx_ble_voice_skip(void* handle);
// After it returns no callback follows, so the caller may free the context.
void zx_ble_voice_stop(void* handle);
}

namespace zx {

namespace ble_voice_uuid {
inline constexpr const char* kVoiceService = atv_voice_uuid::kVoiceService;
inline constexpr const char* kTx = atv_voice_uuid::kTx;
inline constexpr const char* kAudio = atv_voice_uuid::kAudio;
inline constexpr const char* kControl = atv_voice_uuid::kControl;
inline constexpr const char* kDeviceInformation = "180A";
inline constexpr const char* kPnpId = "2A50";
inline constexpr const char* kModelNumber = "2A24";
inline constexpr const char* kBatteryService = "180F";
inline constexpr const char* kBatteryLevel = "2A19";
}  // namespace ble_voice_uuid

inline constexpr const char* kBleVoiceQueueLabel = "org.zentravox.ble-voice";

// The Bluetooth stack and clock the exported functions use. Without one installed, they run on a
// process-wide twin that reports Bluetooth LE as unsupported (this machine has none) and the system clock.
// Whoever installs one keeps it alive while centrals run. The queue of each central started is handed to
// `on_queue` (when set), so a test can drain it; the client's loop runs it too (`ble_voice_queue`).
struct BleVoicePlatform {
  macos_sim::BleCentralFactory* factory = nullptr;
  Clock* clock = nullptr;
  void (*on_queue)(void* context, std::shared_ptr<macos_sim::SerialQueue> queue) = nullptr;
  void* on_queue_context = nullptr;
};
void set_ble_voice_platform(const BleVoicePlatform& platform);

// The queue of a central `zx_ble_voice_start` returned (none for a null handle). The queue runs only when
// drained: whoever drives the central runs its due work, as the system would on its own threads.
std::shared_ptr<macos_sim::SerialQueue> ble_voice_queue(void* handle);

class ZXBleVoice final : public macos_sim::BleCentralDelegate,
                         public macos_sim::BlePeripheralDelegate,
                         public std::enable_shared_from_this<ZXBleVoice> {
 public:
  // initWithCallback:ctx: — the central is made at once and starts its state reports and the search.
  static std::shared_ptr<ZXBleVoice> create(zx_ble_voice_callback callback, void* context,
                                            macos_sim::BleCentralFactory& factory, Clock& clock);

  // Each of these runs on the queue.
  void search();
  void drop(const std::string& reason);
  void skip();
  void stop();
  void write(const macos_sim::BleBytes& data);
  void search_later(double seconds);
  const std::shared_ptr<macos_sim::SerialQueue>& queue() const { return queue_; }

  void did_update_state(macos_sim::BleCentral& central) override;
  void did_connect(macos_sim::BleCentral& central, const macos_sim::BlePeripheralRef& peripheral) override;
  void did_fail_to_connect(macos_sim::BleCentral& central, const macos_sim::BlePeripheralRef& peripheral,
                           const macos_sim::BleError& error) override;
  void did_disconnect(macos_sim::BleCentral& central, const macos_sim::BlePeripheralRef& peripheral,
                      const macos_sim::BleError& error) override;
  void did_discover_services(macos_sim::BlePeripheral& peripheral, const macos_sim::BleError& error) override;
  void did_discover_characteristics(macos_sim::BlePeripheral& peripheral, const std::string& service_uuid,
                                    const macos_sim::BleError& error) override;
  void did_update_notification_state(macos_sim::BlePeripheral& peripheral,
                                     const macos_sim::BleCharacteristicRef& characteristic,
                                     const macos_sim::BleError& error) override;
  void did_update_value(macos_sim::BlePeripheral& peripheral,
                        const macos_sim::BleCharacteristicRef& characteristic,
                        const std::optional<macos_sim::BleBytes>& value,
                        const macos_sim::BleError& error) override;
  void did_write_value(macos_sim::BlePeripheral& peripheral,
                       const macos_sim::BleCharacteristicRef& characteristic,
                       const macos_sim::BleError& error) override;

  ZXBleVoice(zx_ble_voice_callback callback, void* context, std::shared_ptr<macos_sim::SerialQueue> queue);

 private:
  void emit(std::uint32_t kind, const std::uint8_t* bytes, std::size_t length);
  void emit_state(std::uint8_t state);
  void log(const std::string& text);
  bool is_held(const macos_sim::BlePeripheral& peripheral) const;

  zx_ble_voice_callback cb_;
  void* ctx_;
  std::shared_ptr<macos_sim::SerialQueue> queue_;
  std::shared_ptr<macos_sim::BleCentral> central_;
  macos_sim::BlePeripheralRef peripheral_;
  macos_sim::BleCharacteristicRef tx_, audio_, ctl_;
  bool ready_ = false;
  bool stopped_ = false;
  std::set<std::string> skipped_;
};

}  // namespace zx
