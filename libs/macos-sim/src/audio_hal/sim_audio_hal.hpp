#pragma once

// The in-memory twin of the audio hardware port: scripted devices with their strings and raw stream
// configurations, the system's default input, output queues whose callbacks the test pumps (or one real
// playback thread runs), and an uptime clock that the default-input switch advances by a scripted time.
// Every call can be made to fail with a status; every played byte is recorded in order.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "audio_hal/audio_hal.hpp"

namespace zx {

struct SimAudioDevice {
  std::uint32_t id = 0;
  std::optional<std::string> uid;
  std::optional<std::string> name;
  // Raw bytes, or the error status of the call.
  std::expected<std::string, std::int32_t> output_configuration = std::string();
};

// An audio buffer list with one buffer per channel count, as the system lays it out on 64-bit Macs.
std::string audio_buffer_list_bytes(const std::vector<std::uint32_t>& channel_counts);

// The port's calls a test can make fail.
enum class AudioCall {
  ReadDefaultInput,
  WriteDefaultInput,
  NewQueue,
  QueueDeviceUid,  // making the UID into the platform's string
  QueueDevice,
  AllocateBuffer,
  EnqueueBuffer,
  StartQueue,
  StopQueue,
  DisposeQueue,
};

// What a test can read of one queue, alive or disposed.
struct SimQueueInfo {
  AudioStreamFormat format;
  std::optional<std::string> device_uid;
  bool started = false;
  bool stopped = false;
  bool disposed = false;
  std::size_t buffers_allocated = 0;
  std::size_t buffers_enqueued = 0;  // waiting to play now
};

class SimAudioHal final : public AudioHal {
 public:
  SimAudioHal();
  ~SimAudioHal() override;
  SimAudioHal(const SimAudioHal&) = delete;
  SimAudioHal& operator=(const SimAudioHal&) = delete;

  std::expected<std::vector<std::uint32_t>, std::int32_t> device_ids() override;
  std::optional<std::string> device_string_property(std::uint32_t device, std::uint32_t selector) override;
  std::expected<std::string, std::int32_t> output_stream_configuration(std::uint32_t device) override;
  std::expected<std::uint32_t, std::int32_t> default_input_device() override;
  std::int32_t set_default_input_device(std::uint32_t device) override;
  std::expected<AudioQueueHandle, std::int32_t> new_output_queue(const AudioStreamFormat& format,
                                                                 AudioQueueOutputCallback callback,
                                                                 void* user_data) override;
  std::expected<void, QueueDeviceError> set_queue_device(AudioQueueHandle queue,
                                                         std::string_view uid) override;
  std::expected<AudioQueueBuffer*, std::int32_t> allocate_queue_buffer(AudioQueueHandle queue,
                                                                       std::uint32_t capacity) override;
  std::int32_t enqueue_queue_buffer(AudioQueueHandle queue, AudioQueueBuffer* buffer) override;
  std::int32_t start_queue(AudioQueueHandle queue) override;
  std::int32_t stop_queue(AudioQueueHandle queue, bool immediate) override;
  std::int32_t dispose_queue(AudioQueueHandle queue, bool immediate) override;
  std::uint64_t uptime_ns() override;

  // ---- Script ----
  void set_devices(std::vector<SimAudioDevice> devices);
  void set_device_list_error(std::optional<std::int32_t> error);
  // Makes every later `call` answer `status` (0 lets it succeed again).
  void set_call_status(AudioCall call, std::int32_t status);
  // Lets `successes` more `call`s succeed, then makes the later ones answer `status`.
  void set_call_status_after(AudioCall call, int successes, std::int32_t status);
  // A queue creation that succeeds without handing out a queue.
  void set_new_queue_gives_nothing(bool nothing);
  // The default input as the system (or the user in its sound settings) sets it; not a write of the port.
  void set_default_input(std::uint32_t device);
  // How long each write of the default input takes on the uptime clock.
  void set_switch_duration_ms(std::uint64_t ms);
  void advance_uptime_ms(std::uint64_t ms);

  // ---- Playback ----
  // Plays the oldest enqueued buffer of every running queue, `rounds` times: its bytes are recorded, then
  // the queue's callback runs with it on the calling thread. Returns the number of buffers played.
  std::size_t pump(std::size_t rounds = 1);
  // One real thread that pumps while buffers wait (for the concurrency test); stopped by the destructor.
  void start_playback_thread();
  void stop_playback_thread();
  // Waits (on the real clock, for the playback thread) until `done` holds for the played bytes; false
  // when `timeout_ms` passed first.
  bool wait_for_played(const std::function<bool(std::string_view played)>& done, std::uint64_t timeout_ms);

  // ---- Inspect ----
  std::uint32_t default_input() const;
  // Every successful write of the default input, in order.
  std::vector<std::uint32_t> default_input_writes() const;
  // Every byte played by any queue, in order.
  std::string played() const;
  std::size_t played_size() const;
  void clear_played();
  int queues_created() const;
  int queues_disposed() const;
  // Queues started and neither stopped nor disposed.
  int running_queues() const;
  // The most recently created queue.
  std::optional<SimQueueInfo> last_queue() const;
  // Nanoseconds as the uptime clock reads them now.
  std::uint64_t uptime_now_ns() const;

 private:
  struct Queue;

  std::int32_t status_of(AudioCall call);                     // mutex_ held; counts the call
  std::shared_ptr<Queue> find(AudioQueueHandle queue) const;  // mutex_ held
  bool play_one(const std::shared_ptr<Queue>& queue);
  // Applies `change` (under mutex_) once no callback of the queue runs.
  std::int32_t change_when_idle(AudioQueueHandle handle, AudioCall call,
                                const std::function<void(Queue&)>& change);

  mutable std::mutex mutex_;
  std::condition_variable played_changed_;
  std::condition_variable work_ready_;
  std::vector<SimAudioDevice> devices_;
  std::optional<std::int32_t> list_error_;
  struct Scripted {
    int successes_left = 0;
    std::int32_t status = 0;
  };
  std::map<AudioCall, Scripted> statuses_;
  bool new_queue_gives_nothing_ = false;
  std::uint32_t default_input_ = 0;
  std::vector<std::uint32_t> default_input_writes_;
  std::uint64_t switch_duration_ns_ = 0;
  std::uint64_t uptime_ns_ = 0;
  std::map<AudioQueueHandle, std::shared_ptr<Queue>> queues_;
  std::shared_ptr<Queue> last_created_;
  std::string played_;
  int created_count_ = 0;
  int disposed_count_ = 0;
  std::uintptr_t next_handle_ = 0x1000;
  bool thread_stop_ = false;
  std::thread playback_thread_;
};

}  // namespace zx
