#pragma once

// Phone dictation on the Mac: refuses while a remote dictates, focuses the front chat application's input,
// and feeds the phone's 16 kHz PCM into the virtual microphone with the active remote's gain and device.

#include <atomic>
#include <memory>

#include "backend/platform_backend.hpp"
#include "engine/engine_lock.hpp"
#include "input/phone_hosts.hpp"

namespace zx {

class DesktopPhoneVoiceHost final : public PhoneVoiceHost {
 public:
  DesktopPhoneVoiceHost(SharedBackend backend, std::shared_ptr<SharedEngine> engine);

  bool voice_input_ready() override;
  std::expected<void, std::string> begin_voice() override;
  void push_voice_audio(std::span<const std::uint8_t> pcm) override;
  void end_voice() override;

 private:
  SharedBackend backend_;
  std::shared_ptr<SharedEngine> engine_;
  std::atomic<bool> active_{false};
};

}  // namespace zx
