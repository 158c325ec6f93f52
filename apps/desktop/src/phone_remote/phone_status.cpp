/*
 * Assembles the Phone page's status from the server's pairing info, a configuration snapshot and
 * the backend's permissions. It also emits the payload-free event that makes the page fetch the
 * status again.
 */
#include "phone_remote/phone_status.hpp"

namespace zx {

PhoneRemoteStatus phone_status_snapshot(LiveRuntime& runtime) {
  const PermissionStatus permissions = runtime.backend->permission_status();
  PhoneServerState& state = *runtime.phone->state();
  const DesktopConfig config = snapshot_phone_config(state);
  PhoneRemoteStatus status = lan_pairing_info(state);
  status.preferred_ip = config.preferred_ip;
  status.permission_granted = permissions.accessibility_granted;
  status.virtual_mic_installed = permissions.virtual_mic_installed;
  return status;
}

void emit_phone_status(Shell& shell) {
  (void)shell.emit(kPhoneStatusEvent, "null");
}

}  // namespace zx
