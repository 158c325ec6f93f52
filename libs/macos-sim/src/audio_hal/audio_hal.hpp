#pragma once

// The audio hardware layer as the backend and the audio bridge use it: the device list, a device's string
// properties and its output stream configuration, the system's default input device, output audio queues
// and the uptime clock. Property selectors and format ids are the platform's four-character codes; a
// status is the platform's OSStatus (0 success).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zx {

constexpr std::uint32_t four_char_code(const char (&code)[5]) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

inline constexpr std::uint32_t kAudioDevicePropertyDeviceUid = four_char_code("uid ");
inline constexpr std::uint32_t kAudioObjectPropertyName = four_char_code("lnam");

// The status of a call given a bad argument (paramErr).
inline constexpr std::int32_t kAudioParamError = -50;

// The stream format of an output queue, as the platform describes one.
struct AudioStreamFormat {
  double sample_rate = 0.0;
  std::uint32_t format_id = 0;
  std::uint32_t format_flags = 0;
  std::uint32_t bytes_per_packet = 0;
  std::uint32_t frames_per_packet = 0;
  std::uint32_t bytes_per_frame = 0;
  std::uint32_t channels_per_frame = 0;
  std::uint32_t bits_per_channel = 0;
  bool operator==(const AudioStreamFormat&) const = default;
};

inline constexpr std::uint32_t kAudioFormatLinearPcm = four_char_code("lpcm");
inline constexpr std::uint32_t kAudioFormatFlagIsSignedInteger = 1u << 2;
inline constexpr std::uint32_t kAudioFormatFlagIsPacked = 1u << 3;

// One buffer of an output queue: its owner fills `data` (room for `capacity` bytes) and sets `byte_size`
// before enqueuing it.
struct AudioQueueBuffer {
  std::uint32_t capacity = 0;
  void* data = nullptr;
  std::uint32_t byte_size = 0;
};

// An output queue as the port hands it out; only the port that made it knows what it points to.
using AudioQueueHandle = struct AudioQueueObject*;

// Called on the queue's own thread with each buffer that has finished playing; the callback refills the
// buffer and enqueues it again. Any argument may be null.
using AudioQueueOutputCallback = void (*)(void* user_data, AudioQueueHandle queue, AudioQueueBuffer* buffer);

// Why a queue could not be bound to a device: the UID could not be made into the platform's string
// (`uid_unusable`), or the property call failed with `status`.
struct QueueDeviceError {
  bool uid_unusable = false;
  std::int32_t status = 0;
  bool operator==(const QueueDeviceError&) const = default;
};

class AudioHal {
 public:
  virtual ~AudioHal() = default;
  // The ids of all audio devices, or the error status of the size or list query.
  virtual std::expected<std::vector<std::uint32_t>, std::int32_t> device_ids() = 0;
  // A string property as the UTF-8 bytes the conversion produced (not yet checked or cut at a NUL);
  // nothing when the device has no such string.
  virtual std::optional<std::string> device_string_property(std::uint32_t device, std::uint32_t selector) = 0;
  // The raw bytes of the device's output-scope stream configuration (an audio buffer list: a 32-bit buffer
  // count, then per buffer the channel count, the data size and an 8-byte data pointer), or the error status.
  virtual std::expected<std::string, std::int32_t> output_stream_configuration(std::uint32_t device) = 0;

  // ---- The system's default input device ----
  // The id the system reports (0 is possible), or the call's status.
  virtual std::expected<std::uint32_t, std::int32_t> default_input_device() = 0;
  // Makes `device` the default input; the call's status.
  virtual std::int32_t set_default_input_device(std::uint32_t device) = 0;

  // ---- Output audio queues ----
  // A new output queue playing `format`, whose own thread calls `callback` with `user_data`; or the
  // call's status. A success may still hand out no queue (null).
  virtual std::expected<AudioQueueHandle, std::int32_t> new_output_queue(const AudioStreamFormat& format,
                                                                         AudioQueueOutputCallback callback,
                                                                         void* user_data) = 0;
  // Plays the queue into the device with this UID (the queue's current-device property).
  virtual std::expected<void, QueueDeviceError> set_queue_device(AudioQueueHandle queue,
                                                                 std::string_view uid) = 0;
  // A buffer of `capacity` bytes owned by the queue (freed with it), or the call's status.
  virtual std::expected<AudioQueueBuffer*, std::int32_t> allocate_queue_buffer(AudioQueueHandle queue,
                                                                               std::uint32_t capacity) = 0;
  virtual std::int32_t enqueue_queue_buffer(AudioQueueHandle queue, AudioQueueBuffer* buffer) = 0;
  // Starts playing at once.
  virtual std::int32_t start_queue(AudioQueueHandle queue) = 0;
  // With `immediate`, no callback runs once these return; dispose frees the queue and its buffers.
  virtual std::int32_t stop_queue(AudioQueueHandle queue, bool immediate) = 0;
  virtual std::int32_t dispose_queue(AudioQueueHandle queue, bool immediate) = 0;

  // ---- Time ----
  // The system's uptime clock in nanoseconds (monotonic, not advanced during sleep).
  virtual std::uint64_t uptime_ns() = 0;
};

}  // namespace zx
