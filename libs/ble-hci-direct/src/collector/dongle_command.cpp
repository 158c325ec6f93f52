/*
 * Wrappers that put a voice-capture or target-remote request on the collector's channel and
 * discard the send result.
 */
#include "collector/dongle_command.hpp"

namespace zx {

void send_voice_capture(DongleCommandChannel& commands, bool open) {
  (void)commands.send(VoiceCaptureRequest{open});
}

void send_target_remote(DongleCommandChannel& commands, std::optional<std::string> address) {
  (void)commands.send(SetTargetRequest{std::move(address)});
}

}  // namespace zx
