#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/channel.hpp"
#include "base/clock.hpp"
#include "voice/system_bluetooth_voice_streams.hpp"

// The input source for voice remotes paired with the Mac's own Bluetooth: drives the central, one
// Android TV voice session for the remote it connected, the streams file and "ble-system.log".

namespace zx::macos_sim {
class SerialQueue;
}

namespace zx {

struct BleVoiceCommand {
  // One callback of the central (its kinds), posted by `ble_voice_callback`.
  struct CentralEvent {
    uint32_t kind = 0;
    std::vector<uint8_t> bytes;
  };
  struct VoiceCapture {
    bool open = false;
  };
  struct VoiceOptions {
    bool toggle_mode = false;
    bool remote_mic = false;
  };
  struct WantedRemote {
    std::optional<BlePnpId> remote;
  };
  struct Enable {
    bool on = false;
  };
  std::variant<CentralEvent, VoiceCapture, VoiceOptions, WantedRemote, Enable> value;
};

using BleVoiceChannel = Channel<BleVoiceCommand>;

// What the central's callback gets as its context: a sending end of the client's channel.
struct BleVoiceCallbackContext {
  std::shared_ptr<BleVoiceChannel> channel;
};

// The audio notifications since the last status line.
struct BleAudioStatistics {
  std::optional<uint64_t> window_start_ms;
  std::optional<uint64_t> last_audio_ms;
  uint64_t bytes = 0;
  uint64_t max_gap_ms = 0;
  uint32_t packets = 0;
  uint32_t open_packets = 0;
};

// "audio {} notes {} B in take {} (max_gap {} ms)", once a second (or at once when forced); clears the
// statistics when it gives a line.
std::optional<std::string> format_ble_voice_status_line(BleAudioStatistics& stats, uint64_t now_ms,
                                                        bool force);

// "HOME"/Library/Application Support/Zentravox, none without "HOME".
std::optional<std::filesystem::path> data_dir_for_logs();
// One stamped line in logs/ble-system.log of that folder; nothing without "HOME", failures ignored.
void append_ble_system_log(std::string_view text);

// The streams file's ids: hexadecimal bytes (an optional "+") among white-space separated pieces, the
// last four of them.
std::vector<uint8_t> parse_ble_voice_streams(std::string_view text);
std::string format_ble_voice_streams(const std::vector<uint8_t>& ids);
// A missing or unreadable file gives no ids.
std::vector<uint8_t> read_ble_voice_streams(const std::filesystem::path& file);
// Notes an AUDIO_START's stream id and rewrites the streams file when the list changed.
void record_ble_stream_id(BleVoiceStream& stream, uint8_t id);

// The central's callback: copies the bytes into a CentralEvent on the context's channel; never blocks.
void ble_voice_callback(void* context, uint32_t kind, const uint8_t* bytes, std::size_t length);
// Stops the central (no callback follows), then frees the context.
void drop_ble_voice_handle(void* handle, BleVoiceCallbackContext* context);

// The client's state and its one step; the thread's loop only waits for commands around it.
class BleVoiceClientCore {
 public:
  BleVoiceClientCore(std::shared_ptr<BleVoiceChannel> channel, uint64_t started_ms);
  ~BleVoiceClientCore();
  BleVoiceClientCore(const BleVoiceClientCore&) = delete;
  BleVoiceClientCore& operator=(const BleVoiceClientCore&) = delete;

  // How long the loop waits for a command: 50 ms with a remote ready, else 500 ms.
  uint64_t wait_ms() const { return stream_.ready ? 50 : 500; }
  // One pass: the command (none after a time-out) at `now_ms` on the monotonic clock; writes what the
  // remote gets through the central and returns the events for the sink, in order.
  std::vector<BleVoiceMessage> step(std::optional<BleVoiceCommand>&& command, uint64_t now_ms);

  const BleVoiceStream& stream() const { return stream_; }
  bool running() const { return handle_ != nullptr; }
  // The running central's queue, none while it is stopped.
  std::shared_ptr<macos_sim::SerialQueue> central_queue() const;

 private:
  BleStreamOutput handle(BleVoiceCommand& command, uint64_t now_ms);
  BleStreamOutput central_event(uint32_t kind, const std::vector<uint8_t>& bytes, uint64_t now_ms);
  BleStreamOutput enable(bool on);
  void write_tx(const std::vector<uint8_t>& message);
  void write_status_line(uint64_t now_ms, bool force);
  void stale_stream_recovery(BleStreamOutput& out);
  void stop_central();

  std::shared_ptr<BleVoiceChannel> channel_;
  BleVoiceStream stream_;
  void* handle_ = nullptr;
  BleVoiceCallbackContext* context_ = nullptr;
  uint64_t started_ms_;
  std::optional<uint64_t> last_periodic_ms_;
  BleAudioStatistics stats_;
  // The last wanted remote written to the log; it starts as "any", so a first "any" is not logged.
  std::optional<BlePnpId> logged_wanted_;
};

using BleVoiceSink = std::function<void(const BleVoiceMessage&)>;

// Runs the client until the channel is closed (the program keeps it open for its life), then stops the
// central. Waits on the real clock; the step reads `clock`. The thread also runs the central's queue when
// its work is due, so the central's reports (and its delayed searches) reach the client.
void run_ble_voice_client(std::shared_ptr<BleVoiceChannel> channel, BleVoiceSink sink, Clock& clock);
// The body of the thread "ble-system-voice".
void ble_voice_thread_main(std::shared_ptr<BleVoiceChannel> channel, BleVoiceSink sink, Clock& clock);

}  // namespace zx
