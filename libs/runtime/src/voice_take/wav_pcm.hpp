#pragma once

// Test audio for the dictation path: any ordinary PCM or 32-bit float WAV file turned into the voice
// format (16 kHz mono signed 16-bit little-endian), and a gain applied to such audio. Pure functions on
// byte buffers; nothing is read outside the given buffer.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace zx {

// The one message for every malformed, truncated or unsupported file.
std::string wav_format_error();

// The first 60 seconds of the file, mixed down to mono and resampled to 16 kHz by linear interpolation.
std::expected<std::vector<std::uint8_t>, std::string> load_wav_pcm16k(std::span<const std::uint8_t> bytes);

// Gain in dB (at most 24; 0.01 dB or less leaves the audio as it is), rounded and clamped per sample.
std::vector<std::uint8_t> apply_pcm_gain(std::span<const std::uint8_t> pcm, float gain_db);

}  // namespace zx
