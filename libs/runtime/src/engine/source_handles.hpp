#pragma once

// The handles of the running input sources as the engine's callers use them: switching the remote's
// microphone stream on and off in every running source, newest decision first.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "engine/engine_lock.hpp"
#include "engine/source_event.hpp"
#include "engine/ui_publisher.hpp"

namespace zx {

class PlatformBackend;

// One source's voice-capture switch: the helper daemon client's voice channel, the direct Bluetooth LE
// host's command channel, the Bluetooth LE voice client. A send on a closed channel is ignored.
class VoiceCaptureSwitch {
 public:
  virtual ~VoiceCaptureSwitch() = default;
  virtual void send_voice_capture(bool on) = 0;
};

class SourceHandles {
 public:
  // A handle is present only while its source runs; an empty pointer removes it.
  void set_helper_client(std::shared_ptr<VoiceCaptureSwitch> handle);
  void set_ble_host(std::shared_ptr<VoiceCaptureSwitch> handle);
  void set_ble_voice_client(std::shared_ptr<VoiceCaptureSwitch> handle);

  // Applies a close or open decision made at `revision`: an older decision never undoes a newer one, and
  // an open at the same revision is not repeated. Unchanged does nothing.
  void broadcast_voice_capture(std::uint64_t revision, VoiceCapture wanted);

  // After a library change: switches capture off in every source when the flag is set or a take ended
  // among the notifications, unless a newer decision was applied already.
  void stop_source_voice_capture(const UiNotifications& notifications, bool stop_flag,
                                 std::uint64_t revision);

  std::uint64_t last_applied_revision() const;

  // The revision rule alone, for a sink that answers only its own source: true (and the revision is
  // stored) when a decision at `revision` may go out; `send` then runs while the revision is held, so
  // a slower thread cannot overtake it.
  template <class Send>
  bool apply_own_decision(std::uint64_t revision, bool open, Send&& send) {
    std::lock_guard lock(revision_mutex_);
    if (revision < last_revision_ || (revision == last_revision_ && open)) return false;
    last_revision_ = revision;
    std::forward<Send>(send)();
    return true;
  }

 private:
  struct Slot {
    mutable std::mutex mutex;
    std::shared_ptr<VoiceCaptureSwitch> handle;
  };
  void send_to_all(bool on);
  static void send(Slot& slot, bool on);

  mutable std::mutex revision_mutex_;
  std::uint64_t last_revision_ = 0;
  Slot helper_;
  Slot ble_host_;
  Slot ble_voice_;
};

// A source's sink for one event: lock the engine, handle the event, release the lock, publish the
// notifications, then apply the voice-capture decision with the engine's voice-stop revision.
void deliver_source_event(SharedEngine& engine, UiPublisher& publisher, SourceHandles& sources,
                          const std::optional<std::string>& source_id, const SourceEvent& event,
                          std::uint64_t now_ms, const PlatformBackend& backend);

}  // namespace zx
