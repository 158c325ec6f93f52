#pragma once

// The wiring between the input sources and the engine: the sinks through which a source hands its
// events to the engine (the common sink pattern), the voice-capture fan-out back to the sources, and
// aiming every source at the active remote after the library changed.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine_state.hpp"
#include "engine/source_event.hpp"
#include "sources/source_controls.hpp"

namespace zx {

// ---- The common sink pattern -------------------------------------------------------------------------

// How the active remote's voice reaches the program.
enum class VoiceRoute : std::uint8_t { Receiver = 0, BleDirect = 1, None = 2 };

// "usb-0416-0602" -> Receiver; "fiber0d", "atv_voice", "hid_msbc" -> BleDirect; no protocol or no
// active remote -> None. Called with the engine lock held.
VoiceRoute active_remote_voice_kind(const EngineState& engine);

// What one event did, as the sink needs it after releasing the engine lock.
struct SinkStep {
  EngineReply reply;
  VoiceCapture wanted = VoiceCapture::Unchanged;  // Close when the engine's stop flag was taken
  std::uint64_t revision = 0;
  VoiceRoute route = VoiceRoute::None;
};

// Steps 1 to 4: the event time, the engine lock, `handle_input_event`, the stop flag taken, the
// revision and the voice route read; `under_lock` (when given) runs last with the lock still held, for a
// sink's own steps. The lock is released on return.
SinkStep feed_engine(SourceControls& controls, const std::optional<std::string>& source_id,
                     const SourceEvent& event,
                     const std::function<void(EngineState&, EngineReply&)>& under_lock = {});

// Step 5 for a sink that answers only its own source: nothing while `wanted` is unchanged or the cell is
// empty; an opening only when the route is `own_route`; the revision rule before the send.
void answer_own_source(SourceControls& controls, const VoiceSenderCell& cell, const SinkStep& step,
                       VoiceRoute own_route);

// A sink: called on its source's thread with one event; returns when the event is handled and the
// notifications are published.
using SourceSink = std::function<void(SourceEvent)>;

// The USB receiver helper client's sink (source id "usb:0416:0602").
void on_usb_receiver_event(SourceControls& controls, const VoiceSenderCell& cell, SourceEvent event);

// The direct Bluetooth LE host's sink; after a connect status of a bonded remote it gives the remote
// the bond's voice protocol when it has none yet.
void ble_bond_event_handler(SourceControls& controls, const VoiceSenderCell& cell, const BleBondLookup& bonds,
                            const std::filesystem::path& data_dir, std::string_view source_id,
                            SourceEvent event);

// ---- The fan-out -------------------------------------------------------------------------------------

void broadcast_voice_capture(SourceControls& controls, std::uint64_t revision, VoiceCapture wanted);
void stop_source_voice_capture(const UiNotifications& notifications, bool force, std::uint64_t revision,
                               SourceControls& controls);

// ---- Aiming the sources at the active remote ---------------------------------------------------------

std::vector<Connection> hid_match_list_for_active_remote(const RemoteLibrary& library);
// The first unit of the active remote's Bluetooth connections that is a device address, upper case.
std::optional<std::string> ble_direct_target_address(const RemoteLibrary& library);

void push_ble_direct_target(const RemoteLibrary& library, SourceControls& controls);
void push_ble_voice_target(const RemoteLibrary& library, SourceControls& controls);
void update_usb_receiver_enabled(const RemoteLibrary& library, SourceControls& controls);
void sync_sources_with_active_remote(const RemoteLibrary& library, SourceControls& controls);

// What `set_learn_mode` changes in the sources: the learn flags, the voice-remote override, the HID
// reader's learn filter; then the receiver's enabled flag and the voice client's target follow.
struct SourceLearnMode {
  bool enabled = false;
  bool usb_receiver = false;      // a USB receiver remote is being learned
  bool system_bluetooth = false;  // a remote on the Mac's own Bluetooth is being learned
  // The HID reader's learn target: the pair when both are given and not both 0.
  std::optional<std::uint16_t> target_vendor;
  std::optional<std::uint16_t> target_product;
  // The remote the Bluetooth LE voice client follows instead of the active remote's while learning.
  std::optional<UsbIdPair> voice_remote;
};
void apply_learn_mode_to_sources(const SourceLearnMode& mode, const RemoteLibrary& library,
                                 SourceControls& controls);

}  // namespace zx
