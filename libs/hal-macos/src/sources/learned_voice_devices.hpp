#pragma once

// The (vendor, product) pairs of the remotes the Bluetooth LE voice client has read a PnP ID from, that is
// remotes that speak Android TV voice. Process-wide, empty at start, only grows, never stored: the voice
// client's sink adds to it and the device listing marks those remotes as "atv_voice".

#include <set>

#include "sources/source_controls.hpp"

namespace zx {

using LearnedVoiceDevices = std::set<UsbIdPair>;

// The set behind its own mutex; hold the guard only to add one pair or to copy the set.
Locked<LearnedVoiceDevices> lock_learned_voice_devices();

}  // namespace zx
