#pragma once

// The host's security layer: LE legacy pairing (Just Works) as initiator, key distribution, and link
// encryption with the keys of a stored bond. Key material is never logged.

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "bonds/bond_store.hpp"
#include "hci/hci_dongle.hpp"
#include "hci/hci_send.hpp"
#include "smp/smp_crypto.hpp"

namespace zx {

using SmpResult = std::expected<void, std::string>;

enum class SmpState : std::uint8_t {
  Idle = 0,
  RequestSent = 1,
  ConfirmSent = 2,
  RandomSent = 3,
  Encrypting = 4,
  Distributing = 5,
  Done = 6,
  Failed = 7,
};

// The pairing record of one connection attempt.
struct SmpSession {
  std::optional<std::string> ltk_hex;   // the remote's LTK, 32 lowercase hex digits
  std::optional<std::string> rand_hex;  // the remote's Rand, 16 lowercase hex digits
  Block16 mrand{};
  Block16 sconfirm{};
  std::optional<std::uint16_t> ediv;
  SmpState state = SmpState::Idle;
  std::uint8_t fail_reason = 0;
  Address6 ia{};
  Address6 ra{};
  bool irk_received = false;
  bool identity_address_received = false;
  bool own_keys_sent = false;
  std::uint8_t iat = 0;
  std::uint8_t rat = 0;
  Pdu7 preq{};
  Pdu7 pres{};
  std::uint8_t key_size = 16;
  std::uint8_t initiator_dist = 0;
  std::uint8_t responder_dist = 0;
};

struct BondKeys {
  std::string ltk_hex;
  std::string rand_hex;
  std::uint16_t ediv = 0;
  bool operator==(const BondKeys&) const = default;
};

using BondKeysSlot = std::optional<BondKeys>;

inline constexpr Pdu7 kPairingRequest{0x01, 0x03, 0x00, 0x01, 0x10, 0x03, 0x03};

// 16 bytes from the controller's LE Rand, or the system's entropy for a half it cannot give.
std::expected<Block16, std::string> pairing_random(HciDongle& dongle);

// Resets the record to a fresh pairing (state 1) and returns the Pairing Request.
Pdu7 build_pairing_request(SmpSession& session);

// One SMP PDU from the remote; answers go out on channel 0x0006.
SmpResult handle_smp_pdu(HciDongle& dongle, std::uint16_t handle, std::span<const std::uint8_t> pdu,
                         SmpSession& session, BondKeysSlot& keys, const std::atomic<bool>& cancel,
                         Deadline deadline);

// First-time pairing on a fresh link, up to 5 s.
SmpResult bond_up_front(HciDongle& dongle, std::uint16_t handle, SmpSession& session, BondKeysSlot& keys,
                        const std::atomic<bool>& cancel, Deadline deadline);

// Encryption with a stored bond; a bond without a well-formed LTK leaves the link as it is.
SmpResult encrypt_with_bond(HciDongle& dongle, std::uint16_t handle, const BleBondRecord& bond,
                            const std::atomic<bool>& cancel, Deadline deadline);

SmpResult enable_link_encryption(HciDongle& dongle, std::uint16_t handle,
                                 std::span<const std::uint8_t, 8> rand, std::uint16_t ediv,
                                 const Block16& key, std::uint64_t limit_ms, const std::atomic<bool>& cancel,
                                 Deadline deadline);

// The remote's keys once complete (or at once with `force`); nothing without LTK, EDIV and Rand.
std::optional<BondKeys> take_bond_keys(SmpSession& session, bool force);

// The initiator's keys, once per session, in states 5 and 6 only.
SmpResult send_initiator_keys(HciDongle& dongle, std::uint16_t handle, SmpSession& session,
                              const std::atomic<bool>& cancel, Deadline deadline);

}  // namespace zx
