#pragma once

// Phone dictation: one session at a time, its limits, the three voice messages and the conversion of the
// phone's PCM to 16 kHz mono 16-bit for the virtual microphone.

#include <cstdint>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

namespace zx {

struct InputWorkerState;

inline constexpr std::size_t kMaxVoiceChunkBytes = 262144;

struct PhoneVoiceSession {
  std::string session_id = "default";
  std::uint64_t conn_id = 0;
  std::uint64_t started_ms = 0;
  std::uint64_t last_chunk_ms = 0;
  std::uint64_t bytes_received = 0;
  std::uint32_t sample_rate = 16000;
  std::uint16_t channels = 1;
};

// Signed 16-bit little-endian interleaved samples at any rate and channel count -> 16 kHz mono.
std::string resample_phone_audio(std::span<const std::uint8_t> bytes, std::uint32_t sample_rate,
                                 std::uint16_t channels);

void handle_voice_down(InputWorkerState& worker, std::uint64_t conn, const nlohmann::json& data);
void handle_voice_up(InputWorkerState& worker, std::uint64_t conn, const nlohmann::json& data);
void handle_audio_chunk(InputWorkerState& worker, std::uint64_t conn, const nlohmann::json& data);

// Ends the session when voice was switched off, it ran too long or its chunks stopped.
void end_phone_voice(InputWorkerState& worker);

// Drops the session (if any) and tells the voice host once.
void drop_phone_voice(InputWorkerState& worker);

bool phone_voice_active(InputWorkerState& worker);
std::uint64_t phone_voice_connection(InputWorkerState& worker);

}  // namespace zx
