/*
 * Runs a Bluetooth LE central that looks for an already connected peripheral offering the voice
 * service, connects to it, discovers its services and characteristics, subscribes to the audio and
 * control characteristics and reads device information and battery values. Everything is reported
 * through one C callback as a kind and a byte buffer: 0 a state byte, 1 ready with identifier and
 * name, 2 dropped, 3 control, 4 audio, 5 PnP id, 6 log text, 7 model number, 8 battery. The
 * central and peripheral delegate methods run on the object's serial queue, and the C entry points
 * post their work onto that queue through a heap-held shared pointer handle. A process-wide
 * platform slot chooses the central factory and clock used by later starts.
 */
#include "sources/ble_voice_central.hpp"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "ble_central/sim_ble_central.hpp"

namespace zx {
namespace {

using macos_sim::BleBytes;
using macos_sim::BleCharacteristicRef;
using macos_sim::BleError;
using macos_sim::BleManagerState;

// Compares ASCII letters case-insensitively; strings of different length never match.
bool same_uuid(const std::string& a, const char* b) {
  const std::string_view other(b);
  return a.size() == other.size() && std::equal(a.begin(), a.end(), other.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

// "-" stands for "no error text" in log lines.
std::string error_text(const BleError& error) {
  return error ? *error : std::string("-");
}

struct PlatformSlot {
  std::mutex mutex;
  BleVoicePlatform platform;
};
PlatformSlot& platform_slot() {
  static PlatformSlot slot;
  return slot;
}

// Returns a copy filled with defaults: without a factory, a simulated system whose state is
// Unsupported, so the first state update reports kind 0 with state 2; without a clock, the system
// clock.
BleVoicePlatform current_platform() {
  auto& slot = platform_slot();
  std::lock_guard lock(slot.mutex);
  BleVoicePlatform platform = slot.platform;
  if (!platform.factory) {
    static macos_sim::SimBleSystem no_bluetooth(BleManagerState::Unsupported);
    platform.factory = &no_bluetooth;
  }
  if (!platform.clock) platform.clock = &system_clock();
  return platform;
}

// The handle is one strong reference, as the start function retains the object once.
using Handle = std::shared_ptr<ZXBleVoice>;

}  // namespace

void set_ble_voice_platform(const BleVoicePlatform& platform) {
  auto& slot = platform_slot();
  std::lock_guard lock(slot.mutex);
  slot.platform = platform;
}

ZXBleVoice::ZXBleVoice(zx_ble_voice_callback callback, void* context,
                       std::shared_ptr<macos_sim::SerialQueue> queue)
    : cb_(callback), ctx_(context), queue_(std::move(queue)) {}

// The object must already be owned by a shared pointer when the central is made, so that
// weak_from_this yields a usable weak reference; the central therefore never keeps the object
// alive.
std::shared_ptr<ZXBleVoice> ZXBleVoice::create(zx_ble_voice_callback callback, void* context,
                                               macos_sim::BleCentralFactory& factory, Clock& clock) {
  auto self = std::make_shared<ZXBleVoice>(
      callback, context, std::make_shared<macos_sim::SerialQueue>(kBleVoiceQueueLabel, clock));
  self->central_ = factory.make_central(self->weak_from_this(), self->queue_);
  return self;
}

// Once stopped, nothing reaches the callback any more.
void ZXBleVoice::emit(std::uint32_t kind, const std::uint8_t* bytes, std::size_t length) {
  if (stopped_ || !cb_) return;
  cb_(ctx_, kind, bytes, length);
}

void ZXBleVoice::emit_state(std::uint8_t state) {
  emit(0, &state, 1);
}

// Sends the text's bytes with their length; no terminator is included.
void ZXBleVoice::log(const std::string& text) {
  emit(6, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Identity by address: callbacks about any peripheral other than the one held now are ignored.
bool ZXBleVoice::is_held(const macos_sim::BlePeripheral& peripheral) const {
  return peripheral_ && peripheral_.get() == &peripheral;
}

void ZXBleVoice::search_later(double seconds) {
  // Rounds to whole milliseconds, so 0.2 s becomes 200 and 3.0 becomes 3000. The weak capture lets
  // a pending retry lapse if the object is gone.
  queue_->after(static_cast<uint64_t>(seconds * 1000.0 + 0.5), [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->search();
  });
}

void ZXBleVoice::search() {
  // Does nothing while stopped, while a peripheral is held, without a central, or before the
  // central is powered on.
  if (stopped_ || peripheral_ || !central_ || central_->state() != BleManagerState::PoweredOn) return;
  const auto connected = central_->retrieve_connected_peripherals({ble_voice_uuid::kVoiceService});
  for (const auto& candidate : connected) {
    // Peripherals skipped by the user are passed over until a round finds no other candidate.
    if (skipped_.contains(candidate->identifier())) continue;
    peripheral_ = candidate;
    peripheral_->set_delegate(weak_from_this());
    log("connecting " + candidate->name().value_or("?") + " (" + std::to_string(connected.size()) +
        " with voice service)");
    central_->connect(peripheral_);
    return;
  }
  // Clearing the skip list here makes skipped peripherals eligible again in the next round, which
  // starts in 3 s after reporting state 3.
  skipped_.clear();
  emit_state(3);
  search_later(3.0);
}

// Forgets the current peripheral and all its characteristics, so the ready report can happen again
// on the next connection. The delegate is cleared first so no late callback from it is handled;
// the log line and kind 2 are sent only when a peripheral was actually held, so repeated drops
// stay silent.
void ZXBleVoice::drop(const std::string& reason) {
  const bool held = peripheral_ != nullptr;
  if (held) {
    peripheral_->set_delegate({});
    if (central_ && central_->state() == BleManagerState::PoweredOn) central_->cancel_connection(peripheral_);
  }
  peripheral_.reset();
  ctl_.reset();
  audio_.reset();
  tx_.reset();
  ready_ = false;
  if (held) {
    log(reason);
    emit(2, nullptr, 0);
  }
}

// Remembers the held peripheral so the next search, 200 ms later, tries another one.
void ZXBleVoice::skip() {
  if (!peripheral_) return;
  skipped_.insert(peripheral_->identifier());
  drop("not the wanted remote");
  search_later(0.2);
}

// drop runs before stopped_ is set so its "stopped" log and kind 2 still reach the callback;
// afterwards emit sends nothing.
void ZXBleVoice::stop() {
  drop("stopped");
  stopped_ = true;
  if (central_) central_->set_delegate({});
}

void ZXBleVoice::write(const BleBytes& data) {
  if (stopped_ || !peripheral_ || !tx_) return;
  // Writes without response when the characteristic allows it, otherwise with response.
  peripheral_->write_value(data, tx_,
                           tx_->properties().write_without_response ? macos_sim::BleWriteType::WithoutResponse
                                                                    : macos_sim::BleWriteType::WithResponse);
}

void ZXBleVoice::did_update_state(macos_sim::BleCentral& central) {
  // Unsupported reports state 2, unauthorized 1 and powered off 0 after dropping any peripheral;
  // powered on starts a search; transitional states report nothing.
  switch (central.state()) {
    case BleManagerState::Unsupported:
      emit_state(2);
      break;
    case BleManagerState::Unauthorized:
      drop("bluetooth unauthorized");
      emit_state(1);
      break;
    case BleManagerState::PoweredOff:
      drop("bluetooth powered off");
      emit_state(0);
      break;
    case BleManagerState::PoweredOn:
      search();
      break;
    case BleManagerState::Unknown:
    case BleManagerState::Resetting:
      break;
  }
}

void ZXBleVoice::did_connect(macos_sim::BleCentral&, const macos_sim::BlePeripheralRef& peripheral) {
  if (!is_held(*peripheral)) return;
  peripheral->discover_services(
      {ble_voice_uuid::kVoiceService, ble_voice_uuid::kDeviceInformation, ble_voice_uuid::kBatteryService});
}

void ZXBleVoice::did_fail_to_connect(macos_sim::BleCentral&, const macos_sim::BlePeripheralRef& peripheral,
                                     const BleError& error) {
  if (!is_held(*peripheral)) return;
  drop("connect failed: " + error_text(error));
  search_later(3.0);
}

void ZXBleVoice::did_disconnect(macos_sim::BleCentral&, const macos_sim::BlePeripheralRef& peripheral,
                                const BleError& error) {
  if (!is_held(*peripheral)) return;
  drop("disconnected: " + error_text(error));
  search_later(2.0);
}

void ZXBleVoice::did_discover_services(macos_sim::BlePeripheral& peripheral, const BleError& error) {
  if (!is_held(peripheral)) return;
  // A discovery error is logged, but whatever services are listed are still handled.
  if (error) log("services: " + *error);
  for (const auto& service : peripheral.services()) {
    if (same_uuid(service, ble_voice_uuid::kVoiceService))
      peripheral.discover_characteristics(
          {ble_voice_uuid::kTx, ble_voice_uuid::kAudio, ble_voice_uuid::kControl}, service);
    else if (same_uuid(service, ble_voice_uuid::kDeviceInformation))
      peripheral.discover_characteristics({ble_voice_uuid::kPnpId, ble_voice_uuid::kModelNumber}, service);
    else if (same_uuid(service, ble_voice_uuid::kBatteryService))
      peripheral.discover_characteristics({ble_voice_uuid::kBatteryLevel}, service);
  }
}

void ZXBleVoice::did_discover_characteristics(macos_sim::BlePeripheral& peripheral,
                                              const std::string& service_uuid, const BleError& error) {
  if (!is_held(peripheral)) return;
  if (error) log("characteristics: " + *error);
  for (const auto& c : peripheral.characteristics(service_uuid)) {
    const std::string uuid = c->uuid();
    // The write characteristic is only stored; audio and control are subscribed; device
    // information is read once; battery is read and also subscribed when it supports notification.
    if (same_uuid(uuid, ble_voice_uuid::kTx)) {
      tx_ = c;
    } else if (same_uuid(uuid, ble_voice_uuid::kAudio)) {
      audio_ = c;
      peripheral.set_notify(true, c);
    } else if (same_uuid(uuid, ble_voice_uuid::kControl)) {
      ctl_ = c;
      peripheral.set_notify(true, c);
    } else if (same_uuid(uuid, ble_voice_uuid::kPnpId) || same_uuid(uuid, ble_voice_uuid::kModelNumber)) {
      peripheral.read_value(c);
    } else if (same_uuid(uuid, ble_voice_uuid::kBatteryLevel)) {
      peripheral.read_value(c);
      if (c->properties().notify) peripheral.set_notify(true, c);
    }
  }
}

void ZXBleVoice::did_update_notification_state(macos_sim::BlePeripheral& peripheral,
                                               const BleCharacteristicRef& characteristic,
                                               const BleError& error) {
  if (!is_held(peripheral)) return;
  if (error) {
    log("notify " + characteristic->uuid() + ": " + *error);
    return;
  }
  // Ready is reported once per connection, only after the write, audio and control characteristics
  // are all known and both audio and control are notifying, whichever notification arrives last.
  if (ready_ || !tx_ || !audio_ || !ctl_ || !audio_->is_notifying() || !ctl_->is_notifying()) return;
  ready_ = true;
  const std::string text = peripheral.identifier() + "\t" + peripheral.name().value_or("");
  emit(1, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

void ZXBleVoice::did_update_value(macos_sim::BlePeripheral& peripheral,
                                  const BleCharacteristicRef& characteristic,
                                  const std::optional<BleBytes>& value, const BleError& error) {
  if (!is_held(peripheral) || error || !value) return;
  std::uint32_t kind = 0;
  const std::string uuid = characteristic->uuid();
  // Audio and control are matched by the held characteristic reference; the other kinds by UUID.
  // Values of any other characteristic are dropped.
  if (audio_ && characteristic == audio_)
    kind = 4;
  else if (ctl_ && characteristic == ctl_)
    kind = 3;
  else if (same_uuid(uuid, ble_voice_uuid::kPnpId))
    kind = 5;
  else if (same_uuid(uuid, ble_voice_uuid::kModelNumber))
    kind = 7;
  else if (same_uuid(uuid, ble_voice_uuid::kBatteryLevel))
    kind = 8;
  else
    return;
  emit(kind, value->data(), value->size());
}

void ZXBleVoice::did_write_value(macos_sim::BlePeripheral&, const BleCharacteristicRef&,
                                 const BleError& error) {
  if (error) log("write: " + *error);
}

}  // namespace zx

using zx::Handle;

// The handle points at a heap shared pointer; a null handle gives no queue.
std::shared_ptr<zx::macos_sim::SerialQueue> zx::ble_voice_queue(void* handle) {
  if (!handle) return nullptr;
  return (*static_cast<Handle*>(handle))->queue();
}

// The returned handle owns one strong reference and is freed only by zx_ble_voice_stop. The
// on_queue hook receives the new queue before the handle is returned.
extern "C" void* zx_ble_voice_start(zx_ble_voice_callback callback, void* context) {
  const auto platform = zx::current_platform();
  auto object = zx::ZXBleVoice::create(callback, context, *platform.factory, *platform.clock);
  if (platform.on_queue) platform.on_queue(platform.on_queue_context, object->queue());
  return new Handle(std::move(object));
}

extern "C" void zx_ble_voice_write(void* handle, const std::uint8_t* bytes, std::size_t length) {
  if (!handle) return;
  Handle self = *static_cast<Handle*>(handle);
  zx::macos_sim::BleBytes data;
  // Copies the caller's bytes now, since the buffer may be gone when the queued write runs; null
  // or zero length sends an empty value.
  if (bytes && length) data.assign(bytes, bytes + length);
  // Capturing self keeps the object alive until the queued write has run, even if stop deletes the
  // handle first.
  self->queue()->async([self, data = std::move(data)] { self->write(data); });
}

extern "C" void zx_ble_voice_skip(void* handle) {
  if (!handle) return;
  Handle self = *static_cast<Handle*>(handle);
  self->queue()->async([self] { self->skip(); });
}

// Stops on the queue and then frees the handle's reference. When already on the queue it stops
// directly instead of waiting on that same queue; otherwise it waits until the stop has run there,
// so no callback follows the return.
extern "C" void zx_ble_voice_stop(void* handle) {
  if (!handle) return;
  auto* owned = static_cast<Handle*>(handle);
  Handle self = *owned;
  if (self->queue()->is_current()) {
    self->stop();
    // Keeps the object alive until the queue is past the work item running now.
    self->queue()->async([self] { self->stop(); });
  } else {
    self->queue()->sync([&] { self->stop(); });
  }
  // Other strong references, such as those captured by queued work, keep the object alive after
  // this.
  delete owned;
}
