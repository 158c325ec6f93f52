/*
 * Picks the one status shown to the user. First it keeps only the statuses that concern the active
 * remote, or every status when there is none. It then takes the first of these that applies: the
 * receiver's inactive-driver status when no other source has usable keys, the best source with
 * usable keys, the last voice-ready source, the first status not waiting for its device, the first
 * relevant status, or the default. A chosen status that is not voice-ready borrows another
 * source's ready voice part.
 */
#include "engine/source_status_summary.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

#include "engine/active_remote.hpp"
#include "engine/engine_messages.hpp"
#include "engine/engine_state.hpp"
#include "engine/source_event.hpp"
#include "util/utf8.hpp"

namespace zx {
namespace {

bool keys_usable(const SourceStatus& status) {
  return status.keys.state == ReadinessState::Ready || status.keys.state == ReadinessState::Degraded;
}

bool voice_ready(const SourceStatus& status) {
  return status.voice.state == ReadinessState::Ready;
}

}  // namespace

bool source_status_is_relevant(const EngineState& engine, const SourceStatus& status) {
  // With no active remote, every status counts.
  if (engine_active_remote(engine) == nullptr) return true;
  switch (status.transport) {
    case SourceTransport::UsbDirect:
      return active_remote_has_receiver(engine);
    case SourceTransport::BleDirect: {
      if (!active_remote_uses_ble(engine)) return false;
      const auto address = active_remote_ble_address(engine);
      const std::string_view id = status.source_id;
      // A status still counts without a known address, without the "ble:" prefix, or as the
      // dongle. Otherwise the rest of the id must match the address ignoring ASCII case, so
      // "ble:AB" matches "ab".
      if (!address || !id.starts_with(kBleSourcePrefix) || id == kBleDongleSourceId) return true;
      return ascii_iequals(id.substr(kBleSourcePrefix.size()), *address);
    }
    default:
      return true;
  }
}

SourceStatus build_source_status_summary(const EngineState& engine) {
  std::vector<const SourceStatus*> relevant;
  for (const auto& [id, status] : engine.source_statuses) {
    if (source_status_is_relevant(engine, status)) relevant.push_back(&status);
  }

  const SourceStatus* receiver = nullptr;
  if (active_remote_has_receiver(engine)) {
    for (const SourceStatus* status : relevant) {
      // The receiver only counts when its keys are unavailable because the driver interface is
      // inactive.
      if (status->source_id == kReceiverSourceId && status->keys.state == ReadinessState::Unavailable &&
          status->keys.code == StatusCode::DriverInterfaceInactive) {
        receiver = status;
        break;
      }
    }
  }

  const SourceStatus* voice_source = nullptr;
  for (const SourceStatus* status : relevant) {
    // The last voice-ready status in map order wins.
    if (voice_ready(*status)) voice_source = status;
  }

  const SourceStatus* candidate = nullptr;
  for (const SourceStatus* status : relevant) {
    if (!keys_usable(*status)) continue;
    // While that receiver status exists, OS HID sources cannot be the candidate.
    if (receiver != nullptr && status->transport == SourceTransport::OsHid) continue;
    if (candidate == nullptr) {
      candidate = status;
    } else if ((status->exclusive_keys && !candidate->exclusive_keys) ||
               (voice_ready(*status) && !voice_ready(*candidate))) {
      candidate = status;
    }
  }

  if (receiver != nullptr && candidate == nullptr) {
    SourceStatus result = *receiver;
    const bool os_hid_keys = std::ranges::any_of(relevant, [](const SourceStatus* status) {
      return status->transport == SourceTransport::OsHid && keys_usable(*status);
    });
    // The marker check keeps repeated refreshes from wrapping the hint twice.
    if (result.keys.state == ReadinessState::Unavailable && os_hid_keys &&
        result.keys.hint.find(engine_msg::kPartialKeysMarker) == std::string::npos) {
      result.keys.hint = engine_msg::fill_message(engine_msg::kPartialKeysHint, {result.keys.hint});
    }
    if (!voice_ready(result) && voice_source != nullptr) result.voice = voice_source->voice;
    return result;
  }
  if (candidate != nullptr) {
    SourceStatus result = *candidate;
    if (!voice_ready(result) && voice_source != nullptr) result.voice = voice_source->voice;
    return result;
  }
  if (voice_source != nullptr) return *voice_source;
  for (const SourceStatus* status : relevant) {
    // Statuses still waiting for their device are passed over here.
    if (!(status->keys.state == ReadinessState::Unavailable &&
          status->keys.code == StatusCode::WaitingForDevice)) {
      return *status;
    }
  }
  if (!relevant.empty()) return *relevant.front();
  return default_summary_status();
}

bool refresh_source_status_summary(EngineState& engine) {
  SourceStatus summary = build_source_status_summary(engine);
  // An equal summary leaves engine.status untouched.
  if (summary == engine.status) return false;
  engine.status = std::move(summary);
  return true;
}

}  // namespace zx
