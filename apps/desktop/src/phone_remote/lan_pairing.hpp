#pragma once

// What the desktop shell reads of the phone remote's status: its switch and its connections. The phone
// server is not part of this program yet, so the status says "off" until it is.

#include <vector>

namespace zx {

struct PhoneConnectionStatus {
  bool authed = false;  // completed authentication
  bool operator==(const PhoneConnectionStatus&) const = default;
};

struct PhoneRemoteStatus {
  bool enabled = false;  // switched on in the phone remote's settings
  std::vector<PhoneConnectionStatus> connections;
  bool operator==(const PhoneRemoteStatus&) const = default;
};

// The phone server's status; switched off while the program has no phone server.
inline PhoneRemoteStatus lan_pairing_info() {
  return {};
}

}  // namespace zx
