#pragma once

// What the program keeps to drive its input sources: the engine and the backend every sink feeds, the
// program's clock that stamps their events, the voice-capture revision shared by the fan-out, and one slot
// per running source. A slot is empty until setup started its source; dropping a handle stops its
// source. Lock order: the engine lock, then the voice-capture revision, then at most one slot.
//
// The later sources (the direct Bluetooth LE host, the Bluetooth LE voice client, the system-log reader
// and the HID manager reader) appear here only as the small interfaces the wiring drives; each source
// implements its own.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/channel.hpp"
#include "base/clock.hpp"
#include "engine/engine_lock.hpp"
#include "engine/source_handles.hpp"
#include "engine/ui_publisher.hpp"
#include "model/library.hpp"

namespace zx {

class PlatformBackend;

// ---- Write-once cell ------------------------------------------------------------------------------

// Setup creates it empty and hands it to the sink; it is filled once the source's channel exists. Until
// then the sink sends nothing. Reads take no lock.
template <class T>
class WriteOnceCell {
 public:
  // False (and the value is dropped) when the cell was filled already.
  bool fill(T value) {
    std::lock_guard lock(fill_mutex_);
    if (filled_.load(std::memory_order_acquire)) return false;
    value_.emplace(std::move(value));
    filled_.store(true, std::memory_order_release);
    return true;
  }
  const T* get() const { return filled_.load(std::memory_order_acquire) ? &*value_ : nullptr; }

 private:
  std::mutex fill_mutex_;
  std::optional<T> value_;
  std::atomic<bool> filled_{false};
};

// The sending end a sink answers its own source through (open or close the remote's microphone).
using VoiceSenderCell = WriteOnceCell<std::shared_ptr<VoiceCaptureSwitch>>;

// ---- USB receiver helper client --------------------------------------------------------------------

struct UsbHelperFlags {
  std::atomic<bool> stop{false};
  std::atomic<bool> redetect{false};
  std::atomic<bool> enabled{false};
};

// The voice channel's sending end: true opens the receiver's microphone, false closes it.
class UsbVoiceSender final : public VoiceCaptureSwitch {
 public:
  explicit UsbVoiceSender(std::shared_ptr<Channel<bool>> channel) : channel_(std::move(channel)) {}
  void send_voice_capture(bool on) override { channel_->send(on); }

 private:
  std::shared_ptr<Channel<bool>> channel_;
};

// The helper client's handle: its flags, the sending end of its voice channel and its thread. Dropping
// it sets `stop` and joins the thread (unless dropped on that very thread).
class UsbHelperHandle final : public VoiceCaptureSwitch {
 public:
  UsbHelperHandle(std::shared_ptr<UsbHelperFlags> flags, std::shared_ptr<Channel<bool>> voice,
                  std::thread thread = {});
  ~UsbHelperHandle() override;
  UsbHelperHandle(const UsbHelperHandle&) = delete;
  UsbHelperHandle& operator=(const UsbHelperHandle&) = delete;

  void send_voice_capture(bool on) override { voice_->send(on); }
  UsbHelperFlags& flags() { return *flags_; }
  const std::shared_ptr<Channel<bool>>& voice_channel() const { return voice_; }

 private:
  std::shared_ptr<UsbHelperFlags> flags_;
  std::shared_ptr<Channel<bool>> voice_;
  std::thread thread_;
};

// ---- Direct Bluetooth LE host (dongle collector) ---------------------------------------------------

// The collector's command channel. Sends never fail the caller; a collector that ended loses them.
class BleDirectCommands : public VoiceCaptureSwitch {
 public:
  // Upper-case address, or none for "no target".
  virtual void send_target_remote(std::optional<std::string> address) = 0;
  virtual void send_voice_setting(RecordMode mode) = 0;  // hold 0, toggle 1
  virtual void send_voice_enabled(bool enabled) = 0;
  virtual void send_disconnect() = 0;
  // send_voice_capture: open or close the connected remote's microphone.
};

// The collector's handle: commands, stop flag and thread. Dropping it runs `drop_ble_direct_handle`.
class BleDirectHandle final : public VoiceCaptureSwitch {
 public:
  BleDirectHandle(std::shared_ptr<BleDirectCommands> commands, std::shared_ptr<std::atomic<bool>> stop,
                  std::thread thread = {});
  ~BleDirectHandle() override;
  BleDirectHandle(const BleDirectHandle&) = delete;
  BleDirectHandle& operator=(const BleDirectHandle&) = delete;

  void send_voice_capture(bool on) override { commands_->send_voice_capture(on); }
  BleDirectCommands& commands() { return *commands_; }

 private:
  friend void drop_ble_direct_handle(BleDirectHandle& handle);
  std::shared_ptr<BleDirectCommands> commands_;
  std::shared_ptr<std::atomic<bool>> stop_;
  std::thread thread_;
};

// Sets the stop flag, sends Disconnect (a failure ignored) and joins the thread unless called on it.
void drop_ble_direct_handle(BleDirectHandle& handle);

// The bond store's answer for one address: the voice protocol text of its record (none when there is
// no record or the record names none), or the error of an unreadable store.
class BleBondLookup {
 public:
  virtual ~BleBondLookup() = default;
  virtual std::expected<std::optional<std::string>, std::string> bond_voice_protocol(
      const std::filesystem::path& data_dir, std::string_view upper_address) const = 0;
};

// ---- Bluetooth LE voice client -----------------------------------------------------------------------

using UsbIdPair = std::pair<std::uint16_t, std::uint16_t>;  // vendor, product

struct BleVoiceOptions {
  bool toggle_mode = false;
  bool remote_mic = false;
  bool operator==(const BleVoiceOptions&) const = default;
};

// The client's message channel. send_voice_capture: open or close the remote's microphone.
class BleVoiceClient : public VoiceCaptureSwitch {
 public:
  virtual void send_wanted_remote(std::optional<UsbIdPair> wanted) = 0;
  virtual void send_voice_options(BleVoiceOptions options) = 0;
  virtual void send_enable(bool enable) = 0;
};

// ---- Bluetooth system-log reader ---------------------------------------------------------------------

struct BtleLogTarget {
  std::optional<std::string> identifier;
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
  bool operator==(const BtleLogTarget&) const = default;
};

// The reader's control channel as other sinks use it. Dropping the reader's handle sends Stop and
// waits for its thread (the implementation's destructor).
class BtleLogReader {
 public:
  virtual ~BtleLogReader() = default;
  virtual void send_target(BtleLogTarget target) = 0;
  virtual void send_key_seen() = 0;
};

// ---- HID manager reader ------------------------------------------------------------------------------

struct HidLearnFilter {
  std::optional<UsbIdPair> target;
  bool learning = false;
  bool operator==(const HidLearnFilter&) const = default;
};

// The reader's shared values. Each write also sets the reader's refresh flag. Dropping the reader's
// handle sets its stop flag and joins its thread (the implementation's destructor).
class HidReader {
 public:
  virtual ~HidReader() = default;
  virtual void replace_match_list(std::vector<Connection> match_list) = 0;
  virtual void set_learn_filter(HidLearnFilter filter) = 0;
};

// ---- Process-wide values -----------------------------------------------------------------------------

// The connected Bluetooth LE voice remote, as the voice client's sink last saw it.
struct BleVoiceStatus {
  std::optional<std::string> name;
  bool pnp_seen = false;
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
};

// Written by `set_learn_mode`, read by `push_ble_voice_target`.
struct VoiceRemoteOverride {
  bool set = false;
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
};

template <class T>
class Locked {
 public:
  Locked(std::mutex& mutex, T& value) : lock_(mutex), value_(value) {}
  T& operator*() { return value_; }
  T* operator->() { return &value_; }

 private:
  std::unique_lock<std::mutex> lock_;
  T& value_;
};

Locked<BleVoiceStatus> lock_ble_voice_status();
Locked<VoiceRemoteOverride> lock_voice_remote_override();
// While the user learns keys of a USB receiver remote / of a remote on the Mac's own Bluetooth.
std::atomic<bool>& usb_receiver_learn_flag();
std::atomic<bool>& system_bluetooth_learn_flag();

// ---- The controls ------------------------------------------------------------------------------------

template <class T>
struct SourceSlot {
  mutable std::mutex mutex;
  std::shared_ptr<T> handle;
};

struct SourceControls {
  // `clock` is the program's one time base (milliseconds since the runtime started), the one the tick
  // and the commands read too; the controls never offset it.
  SourceControls(Clock& clock, SharedEngine& engine, const PlatformBackend& backend, UiPublisher& publisher)
      : clock(clock), engine(engine), backend(backend), publisher(publisher) {}
  SourceControls(const SourceControls&) = delete;
  SourceControls& operator=(const SourceControls&) = delete;
  ~SourceControls() { drop_all(); }

  Clock& clock;
  SharedEngine& engine;
  const PlatformBackend& backend;
  UiPublisher& publisher;  // the application's notification publishing
  // Appends one line to the program's "learn.log"; the desktop fills it at setup, before any source
  // starts. Left empty (tests, tools) the line is dropped.
  std::function<void(std::string)> learn_log;
  // `sent_voice_revision` and the voice-capable sources as the fan-out reaches them.
  SourceHandles voice;

  SourceSlot<UsbHelperHandle> usb_helper;
  SourceSlot<BleDirectHandle> ble_direct;
  SourceSlot<BleVoiceClient> ble_voice;
  SourceSlot<BtleLogReader> btle_log;
  SourceSlot<HidReader> hid_reader;

  // Store a started source's handle (the voice-capable ones also join the fan-out); an empty pointer
  // empties the slot, which stops the source once nobody else holds it.
  void set_usb_helper(std::shared_ptr<UsbHelperHandle> handle);
  void set_ble_direct(std::shared_ptr<BleDirectHandle> handle);
  void set_ble_voice(std::shared_ptr<BleVoiceClient> handle);
  void set_btle_log(std::shared_ptr<BtleLogReader> handle);
  void set_hid_reader(std::shared_ptr<HidReader> handle);
  // Empties every slot (on exit).
  void drop_all();

  // An event's time: the program clock's reading, comparable with every deadline the engine keeps.
  std::uint64_t event_time_ms() const { return clock.now_ms(); }
};

}  // namespace zx
