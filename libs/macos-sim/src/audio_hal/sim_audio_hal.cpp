/*
 * Simulates the audio hardware port entirely in memory, so tests can script devices, statuses and
 * timing and then read back what was played. One mutex_ guards all shared state. Each queue also
 * has its own callback_mutex, which is held while its callback runs. Queue calls record buffers in
 * a per-queue FIFO. pump(), or the optional playback thread, moves the oldest buffer of each
 * running queue into played_ and then hands it back through the callback. Stop and dispose wait on
 * callback_mutex, so they return only once no callback of that queue is running.
 */
#include "audio_hal/sim_audio_hal.hpp"

#include <algorithm>
#include <chrono>
#include <deque>

namespace zx {
namespace {

// 560947818 is 0x216F626A, the bytes '!', 'o', 'b', 'j' with the first character in the highest
// byte.
constexpr std::int32_t kNoSuchObject = 560947818;  // the "no such object" status ('!obj')
constexpr std::uint64_t kNsPerMs = 1'000'000;
// The playback thread waits this long between rounds, so it plays at most one buffer per queue
// each millisecond.
constexpr auto kPlaybackThreadPace = std::chrono::milliseconds(1);  // one buffer per round

// Appends v low byte first. For example, 4096 becomes 00 10 00 00.
void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

// Per-queue state, shared through shared_ptr so that pump and change_when_idle can keep using a
// queue after mutex_ is released.
struct SimAudioHal::Queue {
  struct Buffer {
    AudioQueueBuffer header;
    // The bytes that header.data points into. The Buffer lives behind a unique_ptr, so this
    // address does not move when buffers grows.
    std::vector<std::uint8_t> storage;
  };

  AudioQueueHandle handle = nullptr;
  AudioStreamFormat format;
  AudioQueueOutputCallback callback = nullptr;
  void* user_data = nullptr;
  // Stays unset until set_queue_device succeeds.
  std::optional<std::string> device_uid;
  bool started = false;
  bool stopped = false;
  bool disposed = false;
  // Owns every buffer allocated for the queue. Both enqueued and the callers hold raw pointers
  // into these headers.
  std::vector<std::unique_ptr<Buffer>> buffers;
  // Buffers waiting to play, oldest at the front.
  std::deque<AudioQueueBuffer*> enqueued;
  // Held while the callback runs, so that a stop or dispose returns only once no callback runs.
  std::mutex callback_mutex;

  // A stopped queue runs again after start_queue, because start_queue clears stopped.
  bool running() const { return started && !stopped && !disposed; }
  // A linear search over the queue's own buffers. A header from another queue does not count.
  bool owns(const AudioQueueBuffer* buffer) const {
    return std::ranges::any_of(buffers, [&](const auto& b) { return &b->header == buffer; });
  }
  SimQueueInfo info() const {
    return SimQueueInfo{format, device_uid, started, stopped, disposed, buffers.size(), enqueued.size()};
  }
};

// Builds the byte layout a test feeds in as a device's output configuration. Example: {2} gives 24
// bytes (count 1, padding 0, channels 2, size 4096, then an 8-byte zero pointer). {2, 2} gives 8 +
// 2 × 16 = 40 bytes.
std::string audio_buffer_list_bytes(const std::vector<std::uint32_t>& channel_counts) {
  std::string out;
  put_u32(out, static_cast<std::uint32_t>(channel_counts.size()));
  put_u32(out, 0);  // padding before the first buffer's pointer-aligned fields
  for (const std::uint32_t channels : channel_counts) {
    put_u32(out, channels);
    put_u32(out, 4096);   // data size
    out.append(8, '\0');  // data pointer
  }
  return out;
}

// The uptime clock starts at 5000 ms, which is 5'000'000'000 ns, so a first reading is never zero.
SimAudioHal::SimAudioHal() : uptime_ns_(5'000 * kNsPerMs) {}

// Joins the playback thread before any member is destroyed, because that thread captures this.
SimAudioHal::~SimAudioHal() {
  stop_playback_thread();
}

std::expected<std::vector<std::uint32_t>, std::int32_t> SimAudioHal::device_ids() {
  std::lock_guard lock(mutex_);
  // A scripted list error wins over any scripted devices.
  if (list_error_) return std::unexpected(*list_error_);
  std::vector<std::uint32_t> ids;
  for (const SimAudioDevice& d : devices_) ids.push_back(d.id);
  return ids;
}

// Uses the first device with a matching id. An unknown device, an unknown selector or an unset
// string all give nullopt.
std::optional<std::string> SimAudioHal::device_string_property(std::uint32_t device, std::uint32_t selector) {
  std::lock_guard lock(mutex_);
  for (const SimAudioDevice& d : devices_) {
    if (d.id != device) continue;
    if (selector == kAudioDevicePropertyDeviceUid) return d.uid;
    if (selector == kAudioObjectPropertyName) return d.name;
  }
  return std::nullopt;
}

std::expected<std::string, std::int32_t> SimAudioHal::output_stream_configuration(std::uint32_t device) {
  std::lock_guard lock(mutex_);
  for (const SimAudioDevice& d : devices_) {
    if (d.id == device) return d.output_configuration;
  }
  // An id that matches no device answers kNoSuchObject. A device's own scripted error is returned
  // as stored.
  return std::unexpected(kNoSuchObject);
}

std::expected<std::uint32_t, std::int32_t> SimAudioHal::default_input_device() {
  std::lock_guard lock(mutex_);
  // status_of runs on every call and uses up one scripted success.
  if (const std::int32_t status = status_of(AudioCall::ReadDefaultInput)) return std::unexpected(status);
  return default_input_;
}

std::int32_t SimAudioHal::set_default_input_device(std::uint32_t device) {
  std::lock_guard lock(mutex_);
  // The clock advances before the status check, so a failed write still costs the switch time.
  uptime_ns_ += switch_duration_ns_;
  if (const std::int32_t status = status_of(AudioCall::WriteDefaultInput)) return status;
  default_input_ = device;
  // Only writes that succeed are recorded.
  default_input_writes_.push_back(device);
  return 0;
}

std::expected<AudioQueueHandle, std::int32_t> SimAudioHal::new_output_queue(const AudioStreamFormat& format,
                                                                            AudioQueueOutputCallback callback,
                                                                            void* user_data) {
  std::lock_guard lock(mutex_);
  if (const std::int32_t status = status_of(AudioCall::NewQueue)) return std::unexpected(status);
  // The status check has already counted this call. The result is a success with a null handle,
  // and no queue or count changes.
  if (new_queue_gives_nothing_) return nullptr;
  auto queue = std::make_shared<Queue>();
  // Handles are numbers that are never dereferenced: 0x1000, 0x1010, 0x1020 and so on. They serve
  // only as keys in queues_.
  queue->handle = reinterpret_cast<AudioQueueHandle>(next_handle_);
  next_handle_ += 0x10;
  queue->format = format;
  queue->callback = callback;
  queue->user_data = user_data;
  queues_[queue->handle] = queue;
  // last_created_ keeps the queue alive after dispose, so last_queue can still report it as
  // disposed.
  last_created_ = queue;
  ++created_count_;
  return queue->handle;
}

std::expected<void, QueueDeviceError> SimAudioHal::set_queue_device(AudioQueueHandle handle,
                                                                    std::string_view uid) {
  std::lock_guard lock(mutex_);
  // The UID-conversion status is checked before the handle lookup. A scripted failure therefore
  // reports uid_unusable even for an unknown handle.
  if (const std::int32_t status = status_of(AudioCall::QueueDeviceUid))
    return std::unexpected(QueueDeviceError{true, status});
  const auto queue = find(handle);
  if (!queue) return std::unexpected(QueueDeviceError{false, kAudioParamError});
  if (const std::int32_t status = status_of(AudioCall::QueueDevice))
    return std::unexpected(QueueDeviceError{false, status});
  queue->device_uid = std::string(uid);
  return {};
}

std::expected<AudioQueueBuffer*, std::int32_t> SimAudioHal::allocate_queue_buffer(AudioQueueHandle handle,
                                                                                  std::uint32_t capacity) {
  std::lock_guard lock(mutex_);
  if (const std::int32_t status = status_of(AudioCall::AllocateBuffer)) return std::unexpected(status);
  const auto queue = find(handle);
  if (!queue) return std::unexpected(kAudioParamError);
  auto buffer = std::make_unique<Queue::Buffer>();
  // A capacity of 0 gives a buffer with no room, and any nonzero byte_size will then be refused at
  // enqueue.
  buffer->storage.assign(capacity, 0xA5);  // not zero: the owner must fill it
  buffer->header = AudioQueueBuffer{capacity, buffer->storage.data(), 0};
  AudioQueueBuffer* header = &buffer->header;
  // The header's address is taken before the move. It stays valid because only the unique_ptr
  // moves, not the Buffer.
  queue->buffers.push_back(std::move(buffer));
  return header;
}

std::int32_t SimAudioHal::enqueue_queue_buffer(AudioQueueHandle handle, AudioQueueBuffer* buffer) {
  std::lock_guard lock(mutex_);
  if (const std::int32_t status = status_of(AudioCall::EnqueueBuffer)) return status;
  const auto queue = find(handle);
  // Refuses an unknown queue, a null buffer, a buffer from another queue and a byte_size above
  // capacity, all with paramErr.
  if (!queue || buffer == nullptr || !queue->owns(buffer) || buffer->byte_size > buffer->capacity)
    return kAudioParamError;
  queue->enqueued.push_back(buffer);
  return 0;
}

// Starting also clears stopped. A disposed queue has left queues_, so it gets paramErr here.
std::int32_t SimAudioHal::start_queue(AudioQueueHandle handle) {
  std::lock_guard lock(mutex_);
  if (const std::int32_t status = status_of(AudioCall::StartQueue)) return status;
  const auto queue = find(handle);
  if (!queue) return kAudioParamError;
  queue->started = true;
  queue->stopped = false;
  return 0;
}

// The immediate flag is ignored. Both kinds of stop wait for a running callback, as
// change_when_idle does.
std::int32_t SimAudioHal::stop_queue(AudioQueueHandle handle, bool) {
  return change_when_idle(handle, AudioCall::StopQueue, [](Queue& queue) { queue.stopped = true; });
}

std::int32_t SimAudioHal::dispose_queue(AudioQueueHandle handle, bool) {
  // Clearing buffers frees their storage. Pointers the owner still holds to those buffers must not
  // be used after this.
  return change_when_idle(handle, AudioCall::DisposeQueue, [this, handle](Queue& queue) {
    queue.disposed = true;
    queue.enqueued.clear();
    queue.buffers.clear();
    queues_.erase(handle);
    ++disposed_count_;
  });
}

// Checks the status and looks up the queue under mutex_, then releases mutex_ before taking
// callback_mutex. A callback that is running may call enqueue, which needs mutex_; holding mutex_
// while waiting for that callback would deadlock. The lock order callback_mutex then mutex_
// matches play_one.
std::int32_t SimAudioHal::change_when_idle(AudioQueueHandle handle, AudioCall call,
                                           const std::function<void(Queue&)>& change) {
  std::shared_ptr<Queue> queue;
  {
    std::lock_guard lock(mutex_);
    if (const std::int32_t status = status_of(call)) return status;
    queue = find(handle);
    if (!queue) return kAudioParamError;
  }
  // As on the platform, an immediate stop or dispose returns only once no callback of the queue runs.
  std::lock_guard callback(queue->callback_mutex);
  // mutex_ is taken again because change touches queue fields that pump and the inspectors read
  // under mutex_.
  std::lock_guard lock(mutex_);
  change(*queue);
  return 0;
}

// Reads the clock only. Time moves solely through advance_uptime_ms and default-input writes,
// never by itself.
std::uint64_t SimAudioHal::uptime_ns() {
  return uptime_now_ns();
}

void SimAudioHal::set_devices(std::vector<SimAudioDevice> devices) {
  std::lock_guard lock(mutex_);
  devices_ = std::move(devices);
}

void SimAudioHal::set_device_list_error(std::optional<std::int32_t> error) {
  std::lock_guard lock(mutex_);
  list_error_ = error;
}

void SimAudioHal::set_call_status(AudioCall call, std::int32_t status) {
  set_call_status_after(call, 0, status);
}

// With successes 0 the next call fails at once. With status 0 every call succeeds.
void SimAudioHal::set_call_status_after(AudioCall call, int successes, std::int32_t status) {
  std::lock_guard lock(mutex_);
  statuses_[call] = Scripted{successes, status};
}

void SimAudioHal::set_new_queue_gives_nothing(bool nothing) {
  std::lock_guard lock(mutex_);
  new_queue_gives_nothing_ = nothing;
}

void SimAudioHal::set_default_input(std::uint32_t device) {
  std::lock_guard lock(mutex_);
  default_input_ = device;
}

void SimAudioHal::set_switch_duration_ms(std::uint64_t ms) {
  std::lock_guard lock(mutex_);
  switch_duration_ns_ = ms * kNsPerMs;
}

void SimAudioHal::advance_uptime_ms(std::uint64_t ms) {
  std::lock_guard lock(mutex_);
  uptime_ns_ += ms * kNsPerMs;
}

// Holds callback_mutex for the whole play, so change_when_idle cannot stop or dispose the queue
// mid-callback. Returns false when the queue is not running or has nothing enqueued.
bool SimAudioHal::play_one(const std::shared_ptr<Queue>& queue) {
  std::lock_guard callback(queue->callback_mutex);
  AudioQueueBuffer* buffer = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (!queue->running() || queue->enqueued.empty()) return false;
    buffer = queue->enqueued.front();
    queue->enqueued.pop_front();
    // The bytes are recorded under mutex_ before the callback can refill the buffer.
    played_.append(static_cast<const char*>(buffer->data), std::min(buffer->byte_size, buffer->capacity));
  }
  // Waiters are notified after mutex_ is released. The callback then runs without mutex_, so it
  // can enqueue the buffer again.
  played_changed_.notify_all();
  if (queue->callback) queue->callback(queue->user_data, queue->handle, buffer);
  return true;
}

// Each round takes a snapshot of queues_ under mutex_, then plays without holding it. Queues are
// visited in handle order. Example: two running queues with three buffers each and rounds = 2
// return 4. A buffer re-enqueued by a callback plays in a later round.
std::size_t SimAudioHal::pump(std::size_t rounds) {
  std::size_t played = 0;
  for (std::size_t round = 0; round < rounds; ++round) {
    std::vector<std::shared_ptr<Queue>> queues;
    {
      std::lock_guard lock(mutex_);
      for (const auto& [handle, queue] : queues_) queues.push_back(queue);
    }
    for (const auto& queue : queues) played += play_one(queue) ? 1 : 0;
  }
  return played;
}

// Calling this twice starts only one thread, because joinable is checked under mutex_.
void SimAudioHal::start_playback_thread() {
  std::lock_guard lock(mutex_);
  if (playback_thread_.joinable()) return;
  thread_stop_ = false;
  playback_thread_ = std::thread([this] {
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        // wait_for returns true only once thread_stop_ is set. A plain 1 ms timeout returns false,
        // and the lock is released before pump.
        if (work_ready_.wait_for(lock, kPlaybackThreadPace, [this] { return thread_stop_; })) return;
      }
      pump(1);
    }
  });
}

// This also runs from the destructor, so it must handle a thread that was never started. join is
// skipped then.
void SimAudioHal::stop_playback_thread() {
  {
    std::lock_guard lock(mutex_);
    thread_stop_ = true;
  }
  work_ready_.notify_all();
  if (playback_thread_.joinable()) playback_thread_.join();
}

// done runs with mutex_ held. It must not call any member that locks mutex_, or it will deadlock.
// It is checked again after each buffer play_one records.
bool SimAudioHal::wait_for_played(const std::function<bool(std::string_view played)>& done,
                                  std::uint64_t timeout_ms) {
  std::unique_lock lock(mutex_);
  return played_changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return done(played_); });
}

std::uint32_t SimAudioHal::default_input() const {
  std::lock_guard lock(mutex_);
  return default_input_;
}

std::vector<std::uint32_t> SimAudioHal::default_input_writes() const {
  std::lock_guard lock(mutex_);
  return default_input_writes_;
}

std::string SimAudioHal::played() const {
  std::lock_guard lock(mutex_);
  return played_;
}

std::size_t SimAudioHal::played_size() const {
  std::lock_guard lock(mutex_);
  return played_.size();
}

void SimAudioHal::clear_played() {
  std::lock_guard lock(mutex_);
  played_.clear();
}

int SimAudioHal::queues_created() const {
  std::lock_guard lock(mutex_);
  return created_count_;
}

int SimAudioHal::queues_disposed() const {
  std::lock_guard lock(mutex_);
  return disposed_count_;
}

// Counts only queues still in queues_, so disposed queues never count.
int SimAudioHal::running_queues() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(
      std::ranges::count_if(queues_, [](const auto& entry) { return entry.second->running(); }));
}

std::optional<SimQueueInfo> SimAudioHal::last_queue() const {
  std::lock_guard lock(mutex_);
  if (!last_created_) return std::nullopt;
  return last_created_->info();
}

std::uint64_t SimAudioHal::uptime_now_ns() const {
  std::lock_guard lock(mutex_);
  return uptime_ns_;
}

// Must be called with mutex_ held. Example: set_call_status_after(c, 2, -50) lets the first two
// calls return 0, and every later one returns -50.
std::int32_t SimAudioHal::status_of(AudioCall call) {
  const auto it = statuses_.find(call);
  if (it == statuses_.end()) return 0;
  if (it->second.successes_left > 0) {
    --it->second.successes_left;
    return 0;
  }
  return it->second.status;
}

// Returns null for an unknown or disposed handle.
std::shared_ptr<SimAudioHal::Queue> SimAudioHal::find(AudioQueueHandle queue) const {
  const auto it = queues_.find(queue);
  return it == queues_.end() ? nullptr : it->second;
}

}  // namespace zx
