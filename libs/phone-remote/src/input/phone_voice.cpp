/*
 * Feeds a phone's voice into the voice host as 16 kHz mono 16-bit PCM. handle_voice_down opens a
 * session owned by one connection and session id, and handle_audio_chunk accepts base64 chunks of
 * that session only. Each chunk's bytes count against the byte limit, and it is converted by
 * resample_phone_audio before being pushed. The one session lives in the worker's data, so a new
 * voice_down ends the old session. end_phone_voice, run as the periodic check, ends a session when
 * voice is off, it runs too long or chunks stop.
 */
#include "input/phone_voice.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "base/log.hpp"
#include "input/input_worker.hpp"
#include "input/worker_data.hpp"
#include "server/phone_server_state.hpp"
#include "util/base64.hpp"
#include "util/message_template.hpp"

namespace zx {
namespace {

std::int16_t to_sample(double value) {
  // Values outside the int16 range are clamped after rounding: 32767.6 becomes 32767, and -40000
  // becomes -32768.
  const double rounded = std::round(value);  // half away from zero
  return static_cast<std::int16_t>(std::clamp(rounded, -32768.0, 32767.0));
}

// Low byte first; -2 (0xFFFE) is written as 0xFE, then 0xFF.
void append_sample(std::string& out, std::int16_t sample) {
  const auto bits = static_cast<std::uint16_t>(sample);
  out.push_back(static_cast<char>(bits & 0xFF));
  out.push_back(static_cast<char>(bits >> 8));
}

// The flag is read under config_mutex; a missing voice host, or one that is not ready, also counts
// as not allowed.
bool voice_allowed(InputWorkerState& worker) {
  bool enabled = false;
  {
    std::lock_guard lock(worker.server.config_mutex);
    enabled = worker.server.config.voice_enabled;
  }
  return enabled && worker.server.voice_host && worker.server.voice_host->voice_input_ready();
}

PhoneVoiceLimits voice_limits(InputWorkerState& worker) {
  std::lock_guard lock(worker.server.voice_limits_mutex);
  return worker.server.voice_limits;
}

// A missing or non-string "session" gives the id "default", so a phone that never sends one still
// matches its own session.
std::string session_of(const nlohmann::json& data) {
  const auto it = data.find("session");
  return it != data.end() && it->is_string() ? it->get<std::string>() : std::string("default");
}

// Only JSON integers count: floats, strings and negative signed values give the fallback, and
// other values are cast straight to T.
template <typename T>
T format_field(const nlohmann::json& format, std::string_view key, T fallback) {
  const auto it = format.find(key);
  if (it == format.end() || !it->is_number_integer()) return fallback;
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    return static_cast<T>(value);
  }
  const auto value = it->get<std::int64_t>();
  if (value < 0) return fallback;
  return static_cast<T>(value);
}

bool owns_session(const std::optional<PhoneVoiceSession>& session, std::uint64_t conn,
                  const std::string& id) {
  return session && session->conn_id == conn && session->session_id == id;
}

}  // namespace

std::string resample_phone_audio(std::span<const std::uint8_t> bytes, std::uint32_t sample_rate,
                                 std::uint16_t channels) {
  std::string out;
  // Already in the target format: the bytes are copied, minus an odd trailing byte, so only whole
  // samples remain.
  if (sample_rate == 16000 && channels == 1) {
    out.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size() & ~std::size_t{1});
    return out;
  }
  // Zero channels is treated as one; trailing bytes that do not fill a whole frame are ignored.
  const std::size_t c = std::max<std::size_t>(channels, 1);
  const std::size_t frame_bytes = 2 * c;
  const std::size_t n = bytes.size() / frame_bytes;
  if (n == 0) return out;
  std::vector<float> mono(n);
  for (std::size_t f = 0; f < n; ++f) {
    float sum = 0.0F;
    const std::uint8_t* frame = bytes.data() + f * frame_bytes;
    for (std::size_t ch = 0; ch < c; ++ch) {
      // Each sample is little-endian int16, and the channels are averaged per frame: stereo 1000
      // and -3000 give -1000.
      const auto raw = static_cast<std::uint16_t>(frame[2 * ch] | (frame[2 * ch + 1] << 8));
      sum += static_cast<float>(static_cast<std::int16_t>(raw));
    }
    mono[f] = sum / static_cast<float>(c);
  }
  if (sample_rate == 16000) {
    out.reserve(n * 2);
    for (const float v : mono) append_sample(out, to_sample(v));
    return out;
  }
  // Other rates are clamped into 8000..96000 and linearly interpolated. At 48000 Hz the step is 3,
  // so 480 frames give 160 samples, each read at frame 3j; at least one sample always comes out.
  const std::uint64_t r = std::clamp<std::uint32_t>(sample_rate, 8000, 96000);
  const std::size_t m = std::max<std::size_t>(static_cast<std::size_t>(n * std::uint64_t{16000} / r), 1);
  const double step = static_cast<double>(r) / 16000.0;
  out.reserve(m * 2);
  for (std::size_t j = 0; j < m; ++j) {
    const double p = static_cast<double>(j) * step;
    // Both indices stay within the last frame. Below 16 kHz the final outputs fall past it: 3
    // frames at 8000 Hz give 6 samples, and sample 5 sits at p 2.5, so k and k2 are both 2.
    const std::size_t k = std::min(static_cast<std::size_t>(std::floor(p)), n - 1);
    const std::size_t k2 = std::min(k + 1, n - 1);
    const double v = mono[k] + (static_cast<double>(mono[k2]) - mono[k]) * (p - static_cast<double>(k));
    append_sample(out, to_sample(v));
  }
  return out;
}

// The session is cleared before the host is told, and end_voice is called only when a session
// existed.
void drop_phone_voice(InputWorkerState& worker) {
  auto& session = phone_worker_data(worker).voice;
  if (!session) return;
  session.reset();
  if (worker.server.voice_host) worker.server.voice_host->end_voice();
}

bool phone_voice_active(InputWorkerState& worker) {
  return phone_worker_data(worker).voice.has_value();
}

std::uint64_t phone_voice_connection(InputWorkerState& worker) {
  const auto& session = phone_worker_data(worker).voice;
  return session ? session->conn_id : 0;
}

void handle_voice_down(InputWorkerState& worker, std::uint64_t conn, const nlohmann::json& data) {
  // A voice_down while voice is not allowed starts nothing and also ends any running session.
  if (!voice_allowed(worker)) {
    drop_phone_voice(worker);
    return;
  }
  PhoneVoiceSession next;
  next.session_id = session_of(data);
  next.conn_id = conn;
  // Without a format object the session keeps the defaults of PhoneVoiceSession.
  if (const auto format = data.find("format"); format != data.end() && format->is_object()) {
    // A missing, non-integer or negative field fails its check and gives 16000 Hz or 1 channel;
    // any other value, 0 included, is taken as sent.
    const bool rate_ok = format_field<std::int64_t>(*format, "sample_rate", -1) >= 0;
    const bool channels_ok = format_field<std::int64_t>(*format, "channels", -1) >= 0;
    next.sample_rate = rate_ok ? format_field<std::uint32_t>(*format, "sample_rate", 16000) : 16000;
    next.channels = channels_ok ? format_field<std::uint16_t>(*format, "channels", 1) : 1;
  }
  // The previous session ends before begin_voice; if beginning fails, the phone is left with no
  // session.
  drop_phone_voice(worker);
  if (auto begun = worker.server.voice_host->begin_voice(); !begun) {
    log(LogLevel::Warn, kPhoneServerTarget, fill_message("语音会话无法开始: {}", begun.error()));
    return;
  }
  // Both timestamps start here, so the idle timeout counts from voice_down until the first chunk
  // arrives.
  next.started_ms = next.last_chunk_ms = worker.server.clock.now_ms();
  phone_worker_data(worker).voice = std::move(next);
}

void handle_voice_up(InputWorkerState& worker, std::uint64_t conn, const nlohmann::json& data) {
  if (owns_session(phone_worker_data(worker).voice, conn, session_of(data))) drop_phone_voice(worker);
}

void handle_audio_chunk(InputWorkerState& worker, std::uint64_t conn, const nlohmann::json& data) {
  if (!voice_allowed(worker)) {
    drop_phone_voice(worker);
    return;
  }
  auto& session = phone_worker_data(worker).voice;
  // Chunks for another connection or session id, or sent when no session runs, are dropped without
  // effect.
  if (!owns_session(session, conn, session_of(data))) return;
  const auto bytes_it = data.find("bytes");
  if (bytes_it == data.end() || !bytes_it->is_string()) return;
  // Even with a blank after every character, the text of a chunk that fits is shorter than this; a longer
  // one is not worth decoding.
  const auto& text = bytes_it->get_ref<const std::string&>();
  if (text.size() > kMaxVoiceChunkBytes * 8) return;
  const auto decoded = decode_base64(text);
  // A chunk that fails to decode, is empty, or decodes to more than kMaxVoiceChunkBytes is
  // dropped, and the session goes on.
  if (!decoded || decoded->empty() || decoded->size() > kMaxVoiceChunkBytes) return;
  const PhoneVoiceLimits limits = voice_limits(worker);
  const std::uint64_t length = decoded->size();
  // A saturating add, so an overflowing count compares as the largest value instead of wrapping to
  // a small one.
  const std::uint64_t total = session->bytes_received > std::numeric_limits<std::uint64_t>::max() - length
                                  ? std::numeric_limits<std::uint64_t>::max()
                                  : session->bytes_received + length;
  // The chunk that would cross the limit is not pushed, and the session ends here.
  if (total > limits.max_bytes) {
    log(LogLevel::Warn, kPhoneServerTarget,
        fill_message("手机语音会话超过字节上限（{} 字节），自动结束并恢复麦克风",
                     std::to_string(limits.max_bytes)));
    drop_phone_voice(worker);
    return;
  }
  // The count covers decoded phone bytes, before resampling. Any accepted chunk refreshes the idle
  // timer, even one that resamples to nothing.
  session->bytes_received = total;
  session->last_chunk_ms = worker.server.clock.now_ms();
  const std::string pcm = resample_phone_audio(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(decoded->data()), decoded->size()),
      session->sample_rate, session->channels);
  if (!pcm.empty()) {
    worker.server.voice_host->push_voice_audio(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(pcm.data()), pcm.size()));
  }
}

void end_phone_voice(InputWorkerState& worker) {
  const auto& session = phone_worker_data(worker).voice;
  if (!session) return;
  const PhoneVoiceLimits limits = voice_limits(worker);
  const std::uint64_t now = worker.server.clock.now_ms();
  // A clock reading earlier than the stored time counts as zero elapsed rather than wrapping.
  const auto since = [now](std::uint64_t then) { return now >= then ? now - then : 0; };
  std::string_view reason;
  // The reasons are tested in this order, and only the first that applies is logged; if none
  // applies, the session continues.
  if (!voice_allowed(worker)) {
    reason = "手机语音开关已关闭";
  } else if (since(session->started_ms) >= limits.max_duration_ms) {
    reason = "单次语音达到最长时长上限";
  } else if (since(session->last_chunk_ms) >= limits.idle_timeout_ms) {
    reason = "长时间未收到手机音频块（疑似切网半断线）";
  } else {
    return;
  }
  log(LogLevel::Warn, kPhoneServerTarget, fill_message("自动结束手机语音会话：{}", reason));
  drop_phone_voice(worker);
}

}  // namespace zx
