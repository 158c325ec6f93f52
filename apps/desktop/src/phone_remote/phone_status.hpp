#pragma once

// The phone remote's status as the Phone page shows it, and the event that tells the page to ask again.

#include <string_view>

#include "pairing/pairing_info.hpp"
#include "shell/live_runtime.hpp"
#include "shell/shell.hpp"

namespace zx {

inline constexpr std::string_view kPhoneStatusEvent = "zentravox://phone-status";

// The server's pairing status with the stored preferred address and the backend's permission flags.
PhoneRemoteStatus phone_status_snapshot(LiveRuntime& runtime);

// Tells the page to read the status again (no payload); a failed emission is ignored.
void emit_phone_status(Shell& shell);

}  // namespace zx
