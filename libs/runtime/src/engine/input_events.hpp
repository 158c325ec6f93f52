#pragma once

// The engine's one entry for what the input sources receive, with the checks that tie a source to the
// active remote, learn mode, the recording of raw key packets, and the bookkeeping of statuses,
// batteries, released keys and disconnects.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/source_event.hpp"
#include "model/library.hpp"

namespace zx {

class PlatformBackend;
struct EngineState;

inline constexpr std::uint8_t kBatteryFullPercent = 100;
inline constexpr std::uint8_t kLowBatteryPercent = 20;    // at or below: warn once
inline constexpr std::uint8_t kBatteryRearmPercent = 26;  // at or above: the next low battery warns again

// The caller holds the engine lock for the whole call.
EngineReply handle_input_event(EngineState& engine, const std::optional<std::string>& source_id,
                               const SourceEvent& event, std::uint64_t now_ms,
                               const PlatformBackend& backend);

// Whether key input from this source belongs to the active remote.
bool source_accepted(const EngineState& engine, const std::optional<std::string>& source_id);
// Whether voice from this source belongs to the active remote.
bool source_matches_voice_remote(const EngineState& engine, const std::optional<std::string>& source_id);
// The source id the active remote's voice protocol expects; none without a protocol.
std::optional<std::string_view> expected_voice_source(const EngineState& engine);

// Learn mode: whether a key event counts for the learn target.
bool learn_event_accepted(const EngineState& engine, const std::optional<std::string>& source_id,
                          const InputEvent& event);

// Stores a captured packet in the active remote's buttons bound to the key and saves the library;
// true when the library changed. The windows are told of a change, and of a refusal because the file
// changed.
bool record_raw_packet(EngineState& engine, std::string_view key_id, bool pressed, const RawKeyPacket& packet,
                       const PlatformBackend& backend, UiNotifications& notifications);
// The merge of one capture into a stored packet; true when a field was set or cleared.
bool merge_captured_packet(RawKeyPacket& stored, const RawKeyPacket& capture, bool pressed);

// Records a new frontmost application; gestures begun under the previous one are dropped, and chat focus
// is requested for the new one (no answer awaited).
void refresh_front_app(EngineState& engine, const std::optional<std::string>& front_app,
                       const PlatformBackend& backend);

}  // namespace zx
