// A fuzzed byte stream through one helper session's framing and event handling, in chunks whose sizes
// the input's first byte picks: no crash, no unbounded buffer, and every handed event is well formed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "sources/usb_receiver_client.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = 1 + data[0] % 64;
  const std::span<const char> bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  zx::SourceSink sink = [](const zx::SourceEvent& event) {
    if (const auto* pcm = std::get_if<zx::VoicePcmEvent>(&event); pcm != nullptr && pcm->pcm.empty())
      std::abort();
    if (const auto* input = std::get_if<zx::InputEvent>(&event);
        input != nullptr && input->packet && input->packet->vendor != zx::kReceiverVendor)
      std::abort();
  };
  zx::HelperSessionReader reader(sink);
  for (std::size_t at = 0; at < bytes.size(); at += chunk) {
    if (!reader.append(bytes.subspan(at, std::min(chunk, bytes.size() - at)))) return 0;
    while (auto line = reader.take_line()) {
      if (!reader.handle_line(*line)) return 0;
    }
  }
  return 0;
}
