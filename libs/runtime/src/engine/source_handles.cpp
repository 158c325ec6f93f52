/*
 * Keeps one voice-capture switch per running source, each in its own mutex-guarded slot, and sends
 * the remote's microphone decision to every present switch. A separate revision lock guards
 * last_revision_, which only moves forward, so a decision made at an older revision is dropped.
 * deliver_source_event runs the engine step under the engine lock and publishes its notifications,
 * then forwards the capture decision. The revision lock is always taken before any slot lock.
 */
#include "engine/source_handles.hpp"

#include <algorithm>

#include "engine/input_events.hpp"

namespace zx {

void SourceHandles::set_helper_client(std::shared_ptr<VoiceCaptureSwitch> handle) {
  std::lock_guard lock(helper_.mutex);
  helper_.handle = std::move(handle);
}

void SourceHandles::set_ble_host(std::shared_ptr<VoiceCaptureSwitch> handle) {
  std::lock_guard lock(ble_host_.mutex);
  ble_host_.handle = std::move(handle);
}

void SourceHandles::set_ble_voice_client(std::shared_ptr<VoiceCaptureSwitch> handle) {
  std::lock_guard lock(ble_voice_.mutex);
  ble_voice_.handle = std::move(handle);
}

// A slot without a handle is skipped. The slot lock is held during the send, so a concurrent
// setter cannot swap the handle mid-call.
void SourceHandles::send(Slot& slot, bool on) {
  std::lock_guard lock(slot.mutex);
  if (slot.handle) slot.handle->send_voice_capture(on);
}

void SourceHandles::send_to_all(bool on) {
  // One handle locked at a time, in a fixed order.
  send(helper_, on);
  send(ble_host_, on);
  send(ble_voice_, on);
}

void SourceHandles::broadcast_voice_capture(std::uint64_t revision, VoiceCapture wanted) {
  if (wanted == VoiceCapture::Unchanged) return;
  const bool open = wanted == VoiceCapture::Open;
  std::lock_guard lock(revision_mutex_);
  // With last_revision_ at 5: a close at 5 goes out, an open at 5 is dropped, anything at 4 is
  // dropped, and an open at 6 goes out.
  if (revision < last_revision_ || (revision == last_revision_ && open)) return;
  last_revision_ = revision;
  send_to_all(open);
}

void SourceHandles::stop_source_voice_capture(const UiNotifications& notifications, bool stop_flag,
                                              std::uint64_t revision) {
  // A VoiceActive{false} among the notifications means a take ended in this change.
  const bool take_ended = std::ranges::any_of(notifications, [](const UiNotification& note) {
    const auto* active = std::get_if<VoiceActive>(&note);
    return active != nullptr && !active->active;
  });
  if (!stop_flag && !take_ended) return;
  std::lock_guard lock(revision_mutex_);
  // Unlike broadcast_voice_capture, a close at the same revision is sent again.
  if (revision < last_revision_) return;
  last_revision_ = revision;
  send_to_all(false);
}

std::uint64_t SourceHandles::last_applied_revision() const {
  std::lock_guard lock(revision_mutex_);
  return last_revision_;
}

void deliver_source_event(SharedEngine& engine, UiPublisher& publisher, SourceHandles& sources,
                          const std::optional<std::string>& source_id, const SourceEvent& event,
                          std::uint64_t now_ms, const PlatformBackend& backend) {
  // The revision is read in the same locked call as the step, so it belongs to this reply's
  // decision.
  auto [reply, revision] = engine.with_lock([&](EngineState& state) {
    EngineReply result = handle_input_event(state, source_id, event, now_ms, backend);
    return std::pair{std::move(result), state.voice_stop_revision};
  });
  publisher.publish_ui_events(reply.notifications);
  sources.broadcast_voice_capture(revision, reply.voice_capture);
}

}  // namespace zx
