/*
 * Turns a WAV byte buffer into 16 kHz mono signed 16-bit little-endian PCM, and applies a dB gain
 * to such PCM. load_wav_pcm16k checks the RIFF/WAVE header, find_chunks locates the chunk bodies,
 * and read_format decodes and validates the format. mix_to_mono then averages each frame's
 * channels into floats, capped at 60 seconds, and resample_to_16k interpolates those floats to 16
 * kHz and clamps them to 16 bits. Every structural failure gives the same format message, and a
 * data chunk too short for one frame gives the no-audio message.
 */
#include "voice_take/wav_pcm.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "util/pcm16.hpp"
#include "voice_take/voice_take_messages.hpp"

namespace zx {
namespace {

constexpr std::uint32_t kTargetRate = 16000;
// supported() refuses rates outside 4000..192000, so resample_to_16k never divides by a zero rate.
constexpr std::uint32_t kMinRate = 4000;
constexpr std::uint32_t kMaxRate = 192000;
// mix_to_mono keeps at most rate * 60 frames; at 44100 Hz that is 2,646,000 frames.
constexpr std::uint64_t kMaxSeconds = 60;
constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
// For the extensible WAV format, the real format code is the first two bytes of the SubFormat
// GUID, which sits 24 bytes into the fmt body.
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
constexpr std::size_t kExtensibleSubFormatOffset = 24;
constexpr float kMaxGainDb = 24.0f;
constexpr float kNoGainDb = 0.01f;

// Little-endian reads with no bounds check: callers must first ensure that at + 1 (or at + 3) lies
// inside the span.
std::uint16_t read_u16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

std::uint32_t read_u32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
         (static_cast<std::uint32_t>(bytes[at + 2]) << 16) |
         (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

bool id_is(std::span<const std::uint8_t> bytes, std::size_t at, const char (&id)[5]) {
  return std::memcmp(bytes.data() + at, id, 4) == 0;
}

// Clamps at SIZE_MAX instead of wrapping, so a chunk size near 4 GiB cannot move `at` back into
// the file; SIZE_MAX then fails `at <= bytes.size()` and ends the loop.
std::size_t saturating_add(std::size_t a, std::size_t b) {
  return b > SIZE_MAX - a ? SIZE_MAX : a + b;
}

struct Chunks {
  std::optional<std::span<const std::uint8_t>> fmt;
  std::optional<std::span<const std::uint8_t>> data;
};

// The last "fmt " and "data" chunks; sizes past the end of the file are cut to it.
Chunks find_chunks(std::span<const std::uint8_t> bytes) {
  Chunks chunks;
  // Skips the 12-byte header ("RIFF", the size, "WAVE"); a later chunk with the same id replaces
  // an earlier one.
  std::size_t at = 12;
  // The first test guards the subtraction, and the second requires a whole 8-byte chunk header.
  while (at <= bytes.size() && bytes.size() - at >= 8) {
    const std::uint32_t size = read_u32(bytes, at + 4);
    const std::size_t start = at + 8;
    const std::size_t available = std::min<std::size_t>(size, bytes.size() - start);
    const auto body = bytes.subspan(start, available);
    if (id_is(bytes, at, "fmt ")) chunks.fmt = body;
    if (id_is(bytes, at, "data")) chunks.data = body;
    // Chunks are padded to an even length: a 5-byte body at start 20 puts the next header at 26.
    at = saturating_add(saturating_add(start, size), size % 2);
  }
  return chunks;
}

struct Format {
  std::uint16_t code = 0;
  // read_format forces at least 1, so mix_to_mono never divides by zero channels.
  std::uint16_t channels = 1;
  std::uint32_t rate = 0;
  std::uint16_t bits = 0;
};

bool supported(const Format& format) {
  if (format.rate < kMinRate || format.rate > kMaxRate) return false;
  if (format.code == kFormatPcm)
    return format.bits == 8 || format.bits == 16 || format.bits == 24 || format.bits == 32;
  return format.code == kFormatFloat && format.bits == 32;
}

std::optional<Format> read_format(std::span<const std::uint8_t> fmt) {
  // The 16 bytes cover code, channels, rate, byte rate, block align and bits (at offset 14); an
  // extensible body shorter than 26 bytes keeps code 0xFFFE and is refused by supported().
  if (fmt.size() < 16) return std::nullopt;
  Format format;
  format.code = read_u16(fmt, 0);
  if (format.code == kFormatExtensible && fmt.size() >= kExtensibleSubFormatOffset + 2)
    format.code = read_u16(fmt, kExtensibleSubFormatOffset);
  format.channels = std::max<std::uint16_t>(read_u16(fmt, 2), 1);
  format.rate = read_u32(fmt, 4);
  format.bits = read_u16(fmt, 14);
  if (!supported(format)) return std::nullopt;
  return format;
}

float sample_value(const Format& format, const std::uint8_t* p) {
  switch (format.bits) {
    case 8:
      // 8-bit samples are unsigned around 128: byte 0 gives -1.0, and 255 gives 0.9921875.
      return (static_cast<float>(p[0]) - 128.0f) / 128.0f;
    case 16:
      return static_cast<float>(static_cast<std::int16_t>(p[0] | (p[1] << 8))) / 32768.0f;
    case 24: {
      std::int32_t value = p[0] | (p[1] << 8) | (p[2] << 16);
      // Sign-extends 24 bits: 0xFFFFFF becomes -1, and 0x800000 becomes -8388608, which is -1.0.
      if ((value & 0x800000) != 0) value -= 0x1000000;
      return static_cast<float>(value) / 8388608.0f;
    }
    default: {
      std::uint32_t word = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                           (static_cast<std::uint32_t>(p[2]) << 16) |
                           (static_cast<std::uint32_t>(p[3]) << 24);
      if (format.code == kFormatFloat) {
        float value = 0.0f;
        std::memcpy(&value, &word, sizeof value);
        // Stored bytes are outside input: a NaN is silence and an infinity full scale, so that the mean
        // and the conversion to 16 bits only ever see numbers.
        if (std::isnan(value)) return 0.0f;
        if (std::isinf(value)) return value > 0.0f ? 1.0f : -1.0f;
        return value;
      }
      // Divides in double so the 32-bit integer keeps its precision before scaling to about ±1.
      return static_cast<float>(static_cast<double>(static_cast<std::int32_t>(word)) / 2147483648.0);
    }
  }
}

std::vector<float> mix_to_mono(const Format& format, std::span<const std::uint8_t> data) {
  const std::size_t sample_bytes = format.bits / 8;
  const std::size_t frame_bytes = sample_bytes * format.channels;
  // A trailing partial frame is dropped: stereo 16-bit data of 10 bytes gives 2 frames of 4 bytes.
  const std::size_t frames =
      std::min<std::size_t>(data.size() / frame_bytes, static_cast<std::size_t>(format.rate) * kMaxSeconds);
  std::vector<float> mono(frames);
  for (std::size_t frame = 0; frame < frames; ++frame) {
    const std::uint8_t* p = data.data() + frame * frame_bytes;
    float sum = 0.0f;
    for (std::size_t channel = 0; channel < format.channels; ++channel)
      sum += sample_value(format, p + channel * sample_bytes);
    mono[frame] = sum / static_cast<float>(format.channels);
  }
  return mono;
}

std::vector<std::uint8_t> resample_to_16k(const std::vector<float>& mono, std::uint32_t rate) {
  // Sample count is size * 16000 / rate, at least 1. For example, 441 frames at 44100 Hz give 160
  // samples with step 2.75625. The caller guarantees `mono` is non-empty, so `last` cannot wrap.
  const std::size_t count = std::max<std::size_t>(
      static_cast<std::size_t>(static_cast<std::uint64_t>(mono.size()) * kTargetRate / rate), 1);
  const double step = static_cast<double>(rate) / kTargetRate;
  const std::size_t last = mono.size() - 1;
  std::vector<std::uint8_t> out;
  out.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    const double position = static_cast<double>(i) * step;
    const auto k = static_cast<std::size_t>(position);
    const double a = mono[std::min(k, last)];
    const double b = mono[std::min(k + 1, last)];
    // Linear interpolation: for i = 1, position 2.75625 mixes mono[2] and mono[3] with weight
    // 0.75625; indices past `last` repeat the final frame.
    const double mixed = a + (b - a) * (position - static_cast<double>(k));
    // A NaN would pass the clamps and make the conversion to an integer undefined.
    const double v = std::isnan(mixed) ? 0.0 : std::clamp(mixed, -1.0, 1.0);
    // Since v is within ±1, samples span -32767..32767; the low byte is pushed first.
    const auto sample = static_cast<std::int16_t>(std::clamp(v * 32767.0, -32768.0, 32767.0));
    out.push_back(static_cast<std::uint8_t>(sample & 0xFF));
    out.push_back(static_cast<std::uint8_t>((sample >> 8) & 0xFF));
  }
  return out;
}

}  // namespace

std::string wav_format_error() {
  return std::string(voice_msg::kWavFormat);
}

std::expected<std::vector<std::uint8_t>, std::string> load_wav_pcm16k(std::span<const std::uint8_t> bytes) {
  // 20 bytes is the 12-byte header plus one 8-byte chunk header.
  if (bytes.size() < 20 || !id_is(bytes, 0, "RIFF") || !id_is(bytes, 8, "WAVE"))
    return std::unexpected(wav_format_error());
  const Chunks chunks = find_chunks(bytes);
  if (!chunks.fmt || !chunks.data) return std::unexpected(wav_format_error());
  const auto format = read_format(*chunks.fmt);
  if (!format) return std::unexpected(wav_format_error());
  const std::vector<float> mono = mix_to_mono(*format, *chunks.data);
  // Empty when the data chunk holds less than one frame.
  if (mono.empty()) return std::unexpected(std::string(voice_msg::kWavNoAudio));
  return resample_to_16k(mono, format->rate);
}

std::vector<std::uint8_t> apply_pcm_gain(std::span<const std::uint8_t> pcm, float gain_db) {
  // The negated comparison also sends a NaN gain to the unchanged copy, as it does a buffer
  // shorter than one sample.
  if (pcm.size() < 2 || !(gain_db > kNoGainDb)) return {pcm.begin(), pcm.end()};
  // Converts dB to a factor: 6 dB is about 1.995, and the 24 dB cap is about 15.85.
  return scale_pcm16(pcm, std::pow(10.0f, std::min(gain_db, kMaxGainDb) / 20.0f));
}

}  // namespace zx
