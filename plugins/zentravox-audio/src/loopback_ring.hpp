#pragma once
// The loopback ring that joins the device's two streams: frames written for a sample time are read back
// for that same sample time until a frame 65536 samples later takes their slot. Lock-free and
// allocation-free, for the audio server's real-time I/O threads. Exported unmangled beside the factory.
#include <cstdint>

#define ZX_AUDIO_EXPORT __attribute__((visibility("default")))

extern "C" {
// Empties every slot (the sample data stays but is never read again).
ZX_AUDIO_EXPORT void ZXLoopbackReset(void);
// Stores `frame_count` interleaved left/right float pairs for sample times `sample_time` onwards.
// Negative sample times are skipped; a value that is not finite is stored as 0.0.
ZX_AUDIO_EXPORT void ZXLoopbackWrite(std::int64_t sample_time, std::uint32_t frame_count,
                                     const float* frames);
// Reads `frame_count` pairs for sample times `sample_time` onwards; a sample time whose frame is not in
// the ring (never written, overwritten, being rewritten, negative) reads as silence.
ZX_AUDIO_EXPORT void ZXLoopbackRead(std::int64_t sample_time, std::uint32_t frame_count, float* out);
}

namespace zx::audio {
inline constexpr std::uint32_t kLoopbackRingFrames = 65536;
}  // namespace zx::audio
