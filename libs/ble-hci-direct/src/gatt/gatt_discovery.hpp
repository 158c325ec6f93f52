#pragma once

// The remote's GATT layout: found once by a full discovery, stored with the bond, and confirmed on later
// connections by two reads before it is used again.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "att/att_client.hpp"
#include "bonds/bond_store.hpp"
#include "gatt/hid_subscription.hpp"

namespace zx {

// The full discovery; a version 2 layout. Works on a copy of `link.keys`, put back on success.
std::expected<GattLayout, std::string> discover_gatt(const AttLink& link);

// Whether a firmware value read now (nothing: no Read Response) is the cached firmware text.
bool firmware_matches(const std::optional<Bytes>& value, const std::string& cached);

// The cached layout when it still matches, else a full discovery; then the subscriptions.
std::expected<GattSession, std::string> setup_gatt(HciDongle& dongle, std::uint16_t handle,
                                                   SmpSession& session, const std::atomic<bool>& cancel,
                                                   Deadline deadline,
                                                   const std::optional<GattLayout>& cached);

// The 16 bytes, least significant first, of a UUID written "AB5E0001-5A21-...".
Bytes uuid_bytes(std::string_view text);

}  // namespace zx
