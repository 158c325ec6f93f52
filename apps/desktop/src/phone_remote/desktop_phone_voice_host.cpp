/*
 * Handles dictation from the phone. begin_voice checks for the virtual microphone, reads the
 * engine's take state and the active remote's voice settings under the engine lock, and refuses
 * while a take is feeding or armed. It then optionally focuses the front chat application's input,
 * opens the microphone feed and marks the host active. push_voice_audio forwards PCM only while
 * active, and end_voice closes the feed once.
 */
#include "phone_remote/desktop_phone_voice_host.hpp"

#include "engine/active_remote.hpp"
#include "phone_remote/phone_host_messages.hpp"
#include "phone_remote/phone_voice_focus.hpp"

namespace zx {
namespace {

// The gain used when no remote is active.
constexpr float kNoRemoteGainDb = 6.0F;

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\n\r\f\v");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\n\r\f\v");
  return std::string(text.substr(first, last - first + 1));
}

struct EngineFacts {
  bool busy = false;
  float gain_db = kNoRemoteGainDb;
  std::optional<std::string> device;
  ChatFocusConfig chat_focus;
};

}  // namespace

DesktopPhoneVoiceHost::DesktopPhoneVoiceHost(SharedBackend backend, std::shared_ptr<SharedEngine> engine)
    : backend_(std::move(backend)), engine_(std::move(engine)) {}

bool DesktopPhoneVoiceHost::voice_input_ready() {
  return backend_->permission_status().virtual_mic_installed;
}

std::expected<void, std::string> DesktopPhoneVoiceHost::begin_voice() {
  if (!backend_->permission_status().virtual_mic_installed)
    return std::unexpected(std::string(phone_host_msg::kNoVirtualMic));
  // Read under the engine lock; focusing and the feed run without it.
  const EngineFacts facts = engine_->with_lock([](EngineState& engine) {
    EngineFacts out;
    const VoiceTake& take = engine.voice;
    // A take is busy while it is feeding or armed; in that case the remaining facts are not read.
    out.busy = take.take_feed != TakeFeed::None || take.take_state == TakeState::Armed;
    if (out.busy) return out;
    if (const Remote* remote = engine_active_remote(engine)) {
      out.gain_db = remote->voice.gain_db;
      // A blank device name leaves the device unset.
      if (std::string device = trimmed(remote->voice.output_device); !device.empty())
        out.device = std::move(device);
    }
    out.chat_focus.voice_auto_focus = engine.chat_focus.voice_auto_focus;
    out.chat_focus.apps = engine.chat_focus.apps;
    return out;
  });
  if (facts.busy) return std::unexpected(std::string(phone_host_msg::kRemoteDictating));
  if (facts.chat_focus.voice_auto_focus) {
    if (const auto front = backend_->frontmost_bundle_id()) {
      if (const auto focus = phone_voice_focus_target(facts.chat_focus, *front))
        backend_->focus_chat_input_now(focus->application, focus->spec);
    }
  }
  if (auto opened = backend_->open_virtual_mic_feed_on(true, facts.device, facts.gain_db); !opened)
    return std::unexpected(opened.error());
  // The host is marked active only after the feed has opened, so audio pushed earlier is dropped.
  active_.store(true);
  return {};
}

void DesktopPhoneVoiceHost::push_voice_audio(std::span<const std::uint8_t> pcm) {
  if (!active_.load()) return;
  (void)backend_->write_virtual_mic_test_pcm(pcm);
}

void DesktopPhoneVoiceHost::end_voice() {
  // Exchanging the flag means repeated end_voice calls close the feed only once, and a call
  // without a prior begin_voice closes nothing.
  if (active_.exchange(false)) backend_->close_virtual_mic_test_feed();
}

}  // namespace zx
