/*
 * Runs LE legacy Just Works pairing as initiator and encrypts links, driving the state kept in
 * SmpSession. bond_up_front sends the Pairing Request, then reads ACL packets for the link's SMP
 * channel and feeds each PDU to handle_smp_pdu. That function steps the state from RequestSent
 * through ConfirmSent, RandomSent, Encrypting and Distributing to Done, computing confirm values
 * and the STK with c1 and s1. Key PDUs fill the session until take_bond_keys moves the remote's
 * keys into the caller's slot, and send_initiator_keys answers once with the host's own keys. The
 * session's mrand, addresses and address types are read here but never set, so they must be filled
 * before pairing starts. encrypt_with_bond and the STK step share enable_link_encryption, which
 * sends LE Enable Encryption and waits on the event queue for the outcome.
 */
#include "smp/smp_session.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "hci/hci_wait.hpp"
#include "log/ble_log.hpp"
#include "messages/ble_messages.hpp"
#include "model/key_ids.hpp"
#include "util/message_template.hpp"

namespace zx {

namespace {

// The fixed L2CAP channel of the Security Manager; the LE Rand and LE Enable Encryption opcodes
// follow.
constexpr std::uint16_t kSmpChannel = 0x0006;
constexpr std::uint16_t kLeRand = 0x2018;
constexpr std::uint16_t kLeEnableEncryption = 0x2019;
constexpr std::uint64_t kLeRandLimitMs = 500;
constexpr std::uint64_t kStkEncryptionLimitMs = 3500;
constexpr std::uint64_t kBondEncryptionLimitMs = 3000;
constexpr std::uint64_t kPairingLimitMs = 5000;
// After this long in Distributing, bond_up_front takes whatever keys have arrived instead of
// waiting for the identity keys too.
constexpr std::uint64_t kForceKeysAfterMs = 450;
// Each wait is cut into slices no longer than this, so a stop or cancel is noticed within about 60
// ms.
constexpr std::uint64_t kWaitSliceMs = 60;
constexpr std::uint64_t kAfterKeysPauseMs = 100;
// Bits of the key distribution fields: bit 0 announces the LTK with EDIV and Rand, and bit 1 the
// IRK with the identity address.
constexpr std::uint8_t kEncKey = 0x01;
constexpr std::uint8_t kIdKey = 0x02;
// Fill bytes of the blocks the initiator's own keys are derived from.
constexpr std::uint8_t kLtkFill = 0xA5;
constexpr std::uint8_t kIrkFill = 0x5A;
constexpr std::uint8_t kEdivRandFill = 0x3C;

// Without a deadline, nothing expires.
bool expired(Clock& clock, Deadline deadline) {
  return deadline && clock.now_ms() >= *deadline;
}

bool stopped(const HciDongle& dongle, const std::atomic<bool>& cancel) {
  return dongle.stopping() || cancel.load();
}

std::string cancelled() {
  return std::string(ble_msg::kRequestCancelled);
}

// Accepts exactly two digits per byte, in either case. For example "0aFF" with bytes 2 gives
// {0x0A, 0xFF}, while "0a" with bytes 2, or any non-hex character, gives nullopt.
std::optional<std::vector<std::uint8_t>> decode_hex_exact(std::string_view text, std::size_t bytes) {
  if (text.size() != bytes * 2) return std::nullopt;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < bytes; ++i) {
    const int hi = digit(text[2 * i]);
    const int lo = digit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
  }
  return out;
}

SmpResult send_smp(HciDongle& dongle, std::uint16_t handle, std::span<const std::uint8_t> pdu,
                   const std::atomic<bool>& cancel, Deadline deadline) {
  return send_l2cap_pdu(dongle, handle, kSmpChannel, pdu, cancel, deadline);
}

// The own address fills octets 0..5 and the fill byte octets 6..15. With the LTK fill, for
// example, that is the six address octets followed by ten 0xA5.
Block16 derivation_block(const Address6& ia, std::uint8_t fill) {
  Block16 block;
  std::ranges::copy(ia, block.begin());
  std::fill(block.begin() + 6, block.end(), fill);
  return block;
}

void log(const HciDongle& dongle, std::string_view text) {
  append_ble_log(dongle.log_path, text);
}

// Runs after every received key PDU. It takes the remote's keys without force, and only once they
// are complete are they stored and the host's own keys sent, so the initiator answers after the
// responder's keys. While keys are still missing, it succeeds without doing anything.
SmpResult key_distribution_step(HciDongle& dongle, std::uint16_t handle, SmpSession& session,
                                BondKeysSlot& keys, const std::atomic<bool>& cancel, Deadline deadline) {
  if (auto taken = take_bond_keys(session, false)) {
    keys = std::move(*taken);
    return send_initiator_keys(dongle, handle, session, cancel, deadline);
  }
  return {};
}

// Done counts as well, so key PDUs arriving after the keys were taken still update the session and
// the slot. Own keys still go out only once, because own_keys_sent guards them.
bool distributing(const SmpSession& session) {
  return session.state == SmpState::Distributing || session.state == SmpState::Done;
}

}  // namespace

// Builds the value in two 8-byte halves. A half comes from LE Rand when the reply carries a zero
// status byte and at least 8 random bytes after it; otherwise it comes from getentropy. The
// command cannot be cancelled and has no deadline. An error returns only when getentropy also
// fails for a half.
std::expected<Block16, std::string> pairing_random(HciDongle& dongle) {
  Block16 out{};
  const std::atomic<bool> never{false};
  for (std::size_t half = 0; half < 2; ++half) {
    const auto r = hci_command(dongle, kLeRand, {}, kLeRandLimitMs, never, std::nullopt);
    if (r && r->size() >= 9 && (*r)[0] == 0x00) {
      std::copy_n(r->begin() + 1, 8, out.begin() + static_cast<std::ptrdiff_t>(8 * half));
      continue;
    }
    if (::getentropy(out.data() + 8 * half, 8) != 0)
      return std::unexpected(fill_message(ble_msg::kNoPairingRandom, std::strerror(errno)));
  }
  return out;
}

// Clears every received key, flag, failure reason and negotiated distribution, so a repeated
// pairing does not mix in keys from an earlier attempt. mrand, sconfirm and pres are left as they
// are.
Pdu7 build_pairing_request(SmpSession& session) {
  session.state = SmpState::RequestSent;
  session.key_size = 16;
  session.ltk_hex.reset();
  session.rand_hex.reset();
  session.ediv.reset();
  session.irk_received = false;
  session.identity_address_received = false;
  session.own_keys_sent = false;
  session.fail_reason = 0;
  session.initiator_dist = 0;
  session.responder_dist = 0;
  session.preq = kPairingRequest;
  return session.preq;
}

SmpResult handle_smp_pdu(HciDongle& dongle, std::uint16_t handle, std::span<const std::uint8_t> pdu,
                         SmpSession& s, BondKeysSlot& keys, const std::atomic<bool>& cancel,
                         Deadline deadline) {
  // An empty PDU carries no code and is ignored.
  if (pdu.empty()) return {};
  const Block16 tk{};  // Just Works
  switch (pdu[0]) {
    case 0x02: {  // Pairing Response
      log(dongle, fill_message(ble_msg::kLogSmpPairingRsp, hex_preview(pdu, 7)));
      // A PDU that arrives outside its expected state or is too short is dropped, and success is
      // returned. A duplicate or late answer therefore leaves the pairing where it is.
      if (s.state != SmpState::RequestSent || pdu.size() < 7) return {};
      std::copy_n(pdu.begin(), 7, s.pres.begin());
      // Octet 4 is the remote's maximum key size. Anything outside 7..16 fails the pairing with
      // reason 0x06, and that Pairing Failed is sent to the remote.
      const std::uint8_t max_key = pdu[4];
      if (max_key < 7 || max_key > 16) {
        s.state = SmpState::Failed;
        s.fail_reason = 0x06;
        const std::uint8_t failed[] = {0x05, 0x06};
        return send_smp(dongle, handle, failed, cancel, deadline);
      }
      s.key_size = std::min<std::uint8_t>(max_key, 16);
      // Each side's distribution is what both PDUs announce, limited to the two bits handled here.
      // For example, request 0x03 and response 0x01 give 0x01, so only the LTK, EDIV and Rand are
      // exchanged.
      s.initiator_dist = s.preq[5] & pdu[5] & 0x03;
      s.responder_dist = s.preq[6] & pdu[6] & 0x03;
      const Block16 mconfirm = smp_c1(tk, s.mrand, s.preq, s.pres, s.iat, s.ia, s.rat, s.ra);
      s.state = SmpState::ConfirmSent;
      std::vector<std::uint8_t> out{0x03};
      out.insert(out.end(), mconfirm.begin(), mconfirm.end());
      return send_smp(dongle, handle, out, cancel, deadline);
    }
    case 0x03: {  // Pairing Confirm
      if (s.state != SmpState::ConfirmSent || pdu.size() < 17) return {};
      // The remote's confirm value is kept so that it can be checked once the remote's random
      // value arrives.
      std::copy_n(pdu.begin() + 1, 16, s.sconfirm.begin());
      s.state = SmpState::RandomSent;
      std::vector<std::uint8_t> out{0x04};
      out.insert(out.end(), s.mrand.begin(), s.mrand.end());
      return send_smp(dongle, handle, out, cancel, deadline);
    }
    case 0x04: {  // Pairing Random
      if (s.state != SmpState::RandomSent || pdu.size() < 17) return {};
      Block16 srand;
      std::copy_n(pdu.begin() + 1, 16, srand.begin());
      // The remote's random value is checked by recomputing c1 with it. A mismatch fails the
      // pairing with reason 0x04 and tells the remote.
      if (smp_c1(tk, srand, s.preq, s.pres, s.iat, s.ia, s.rat, s.ra) != s.sconfirm) {
        s.state = SmpState::Failed;
        s.fail_reason = 0x04;
        const std::uint8_t failed[] = {0x05, 0x04};
        return send_smp(dongle, handle, failed, cancel, deadline);
      }
      const Block16 stk = smp_s1(tk, srand, s.mrand, s.key_size);
      s.state = SmpState::Encrypting;
      const std::array<std::uint8_t, 8> zero_rand{};
      // Encryption with the STK uses a zero Rand and an EDIV of 0. A failed or timed-out
      // encryption ends the pairing with that error, leaving the state at Encrypting.
      if (auto enc = enable_link_encryption(dongle, handle, zero_rand, 0, stk, kStkEncryptionLimitMs, cancel,
                                            deadline);
          !enc)
        return enc;
      if (s.state == SmpState::Encrypting) s.state = SmpState::Distributing;
      // A remote that distributes nothing sends no key PDU that could trigger
      // key_distribution_step, so the host's keys go out at once.
      if (s.responder_dist == 0) return send_initiator_keys(dongle, handle, s, cancel, deadline);
      return {};
    }
    case 0x05: {  // Pairing Failed
      // A Pairing Failed without a reason octet is recorded as 0x08.
      const std::uint8_t reason = pdu.size() >= 2 ? pdu[1] : 0x08;
      log(dongle, fill_message(ble_msg::kLogSmpPairingFailed, pdu.size() >= 2 ? hex2(pdu[1]) : "FF"));
      s.state = SmpState::Failed;
      s.fail_reason = reason;
      return std::unexpected(fill_message(ble_msg::kPairingRejected, hex2(reason)));
    }
    case 0x06: {  // Encryption Information
      log(dongle, ble_msg::kLogSmpEncInfo);
      if (!distributing(s) || pdu.size() < 17) return {};
      // The LTK is kept as 32 lowercase hex digits; the log line only names the PDU.
      s.ltk_hex = encode_hex_lower(pdu.subspan(1, 16));
      return key_distribution_step(dongle, handle, s, keys, cancel, deadline);
    }
    case 0x07: {  // Master Identification
      log(dongle, ble_msg::kLogSmpMasterIdent);
      if (!distributing(s) || pdu.size() < 11) return {};
      // EDIV is octets 1..2, little endian, and Rand is octets 3..10.
      s.ediv = static_cast<std::uint16_t>(pdu[1] | pdu[2] << 8);
      s.rand_hex = encode_hex_lower(pdu.subspan(3, 8));
      return key_distribution_step(dongle, handle, s, keys, cancel, deadline);
    }
    case 0x08: {  // Identity Information
      log(dongle, ble_msg::kLogSmpIdentInfo);
      // Only the arrival of the IRK is recorded; its value is not kept.
      if (!distributing(s) || pdu.size() < 17) return {};
      s.irk_received = true;
      return key_distribution_step(dongle, handle, s, keys, cancel, deadline);
    }
    case 0x09: {  // Identity Address Information
      log(dongle, fill_message(ble_msg::kLogSmpIdentAddr, pdu.size() >= 2 ? hex2(pdu[1]) : "FF"));
      if (!distributing(s) || pdu.size() < 8) return {};
      s.identity_address_received = true;
      return key_distribution_step(dongle, handle, s, keys, cancel, deadline);
    }
    case 0x0B: {  // Security Request
      log(dongle, fill_message(ble_msg::kLogSmpSecurityReq, hex2(pdu.size() >= 2 ? pdu[1] : 0x00)));
      // A Security Request starts a new pairing only from Idle or Failed; during a pairing it is
      // ignored. Answering it resets the session through build_pairing_request.
      if (s.state != SmpState::Idle && s.state != SmpState::Failed) return {};
      const Pdu7 request = build_pairing_request(s);
      return send_smp(dongle, handle, request, cancel, deadline);
    }
    default:
      return {};  // Signing Information and codes we do not know
  }
}

// The LTK part is complete when LTK, EDIV and Rand have all arrived, or when the remote never
// announced them. The identity part is complete when both identity PDUs arrived, or when it was
// not announced. For example, with responder_dist 0x03 and everything but the IRK in, the result
// is nullopt without force and the keys with force. Taking the keys sets Done.
std::optional<BondKeys> take_bond_keys(SmpSession& s, bool force) {
  const bool have_enc = s.ltk_hex && s.ediv && s.rand_hex;
  const bool enc_complete = have_enc || (s.responder_dist & kEncKey) == 0;
  const bool id_complete =
      (s.irk_received && s.identity_address_received) || (s.responder_dist & kIdKey) == 0;
  if (!(enc_complete && id_complete) && !force) return std::nullopt;
  if (!have_enc) return std::nullopt;
  s.state = SmpState::Done;
  return BondKeys{*s.ltk_hex, *s.rand_hex, *s.ediv};
}

SmpResult send_initiator_keys(HciDongle& dongle, std::uint16_t handle, SmpSession& s,
                              const std::atomic<bool>& cancel, Deadline deadline) {
  // The flag is set before sending, so a failed send is not retried on a later call.
  if (s.own_keys_sent || !distributing(s)) return {};
  s.own_keys_sent = true;
  std::vector<std::vector<std::uint8_t>> queued;
  if (s.initiator_dist & kEncKey) {
    // The host's LTK, its EDIV and Rand, and its IRK are each derived by encrypting a derivation
    // block of its own address under mrand. Only the fill byte differs between them. The first 10
    // octets of x supply EDIV (2) and Rand (8) for Master Identification.
    const Block16 ltk = aes128_encrypt(s.mrand, derivation_block(s.ia, kLtkFill));
    const Block16 x = aes128_encrypt(s.mrand, derivation_block(s.ia, kEdivRandFill));
    std::vector<std::uint8_t> enc{0x06};
    enc.insert(enc.end(), ltk.begin(), ltk.end());
    queued.push_back(std::move(enc));
    std::vector<std::uint8_t> ident{0x07};
    ident.insert(ident.end(), x.begin(), x.begin() + 10);
    queued.push_back(std::move(ident));
  }
  if (s.initiator_dist & kIdKey) {
    const Block16 irk = aes128_encrypt(s.mrand, derivation_block(s.ia, kIrkFill));
    std::vector<std::uint8_t> info{0x08};
    info.insert(info.end(), irk.begin(), irk.end());
    queued.push_back(std::move(info));
    // Bit 0 of iat gives the address type, followed by the six address octets.
    std::vector<std::uint8_t> address{0x09, static_cast<std::uint8_t>(s.iat & 0x01)};
    address.insert(address.end(), s.ia.begin(), s.ia.end());
    queued.push_back(std::move(address));
  }
  if (queued.empty()) return {};
  log(dongle, fill_message(ble_msg::kLogSmpInitKeys,
                           {std::to_string(queued.size()), hex2(s.initiator_dist), hex2(s.responder_dist)}));
  // PDUs go out in order, and the first failed send stops the rest and is returned.
  for (const auto& pdu : queued)
    if (auto sent = send_smp(dongle, handle, pdu, cancel, deadline); !sent) return sent;
  dongle.clock->sleep_ms(kAfterKeysPauseMs);
  return {};
}

SmpResult bond_up_front(HciDongle& dongle, std::uint16_t handle, SmpSession& s, BondKeysSlot& keys,
                        const std::atomic<bool>& cancel, Deadline deadline) {
  Clock& clock = *dongle.clock;
  if (stopped(dongle, cancel) || expired(clock, deadline)) return std::unexpected(cancelled());
  // Idle and Failed lie outside RequestSent..Done, so a pairing already under way, for example one
  // a Security Request started, is continued without a second request.
  if (s.state < SmpState::RequestSent || s.state > SmpState::Done) {
    const Pdu7 request = build_pairing_request(s);
    log(dongle, fill_message(ble_msg::kLogSmpPairingReq, hex_preview(request, request.size())));
    if (auto sent = send_smp(dongle, handle, request, cancel, deadline); !sent) return sent;
  }
  // The pairing gets 5 s, cut short by the caller's deadline.
  std::uint64_t until = clock.now_ms() + kPairingLimitMs;
  if (deadline) until = std::min(until, *deadline);
  std::optional<std::uint64_t> distributing_since;
  while (true) {
    const std::uint64_t now = clock.now_ms();
    if (now >= until) {
      // Once the link is encrypted with the STK, running out of time still counts as success,
      // whether or not all keys have arrived.
      if (distributing(s)) return {};
      return std::unexpected(std::string(ble_msg::kPairingTimedOut));
    }
    if (stopped(dongle, cancel)) return std::unexpected(cancelled());
    // In Distributing, the keys are forced 450 ms after the state was first seen, and own keys are
    // sent. This returns even when the forced take finds no LTK.
    if (s.state == SmpState::Distributing) {
      if (!distributing_since) distributing_since = now;
      if (now - *distributing_since >= kForceKeysAfterMs) {
        if (auto taken = take_bond_keys(s, true)) keys = std::move(*taken);
        return send_initiator_keys(dongle, handle, s, cancel, deadline);
      }
    }
    if (s.state == SmpState::Done) return {};
    std::optional<Packet> packet;
    const auto got = receive_within(*dongle.acl, clock, std::min(kWaitSliceMs, until - now), packet);
    if (got == ReceiveStatus::Closed) return std::unexpected(std::string(ble_msg::kLinkLost));
    if (got == ReceiveStatus::Empty) continue;
    const Packet& p = *packet;
    // Packets need more than the 8 header bytes so that an SMP code is present. The handle is the
    // low 12 bits of octets 0..1 and the CID is octets 6..7. Other links and channels are read
    // from the queue and skipped.
    if (p.size() <= 8 || ((p[0] | p[1] << 8) & 0x0FFF) != handle || (p[6] | p[7] << 8) != kSmpChannel)
      continue;
    if (auto r = handle_smp_pdu(dongle, handle, std::span(p).subspan(8), s, keys, cancel, deadline); !r)
      return r;
  }
}

SmpResult encrypt_with_bond(HciDongle& dongle, std::uint16_t handle, const BleBondRecord& bond,
                            const std::atomic<bool>& cancel, Deadline deadline) {
  const auto ltk = decode_hex_exact(bond.ltk_hex, 16);
  if (!ltk) return {};  // the link stays as it is; a remote that demands security gets a pairing
  std::array<std::uint8_t, 8> rand{};
  // A Rand that is missing or malformed is left as eight zero bytes; only the LTK is required.
  if (auto r = decode_hex_exact(bond.rand_hex, 8)) std::ranges::copy(*r, rand.begin());
  Block16 key;
  std::ranges::copy(*ltk, key.begin());
  return enable_link_encryption(dongle, handle, rand, bond.ediv, key, kBondEncryptionLimitMs, cancel,
                                deadline);
}

SmpResult enable_link_encryption(HciDongle& dongle, std::uint16_t handle,
                                 std::span<const std::uint8_t, 8> rand, std::uint16_t ediv,
                                 const Block16& key, std::uint64_t limit_ms, const std::atomic<bool>& cancel,
                                 Deadline deadline) {
  Clock& clock = *dongle.clock;
  if (stopped(dongle, cancel) || expired(clock, deadline)) return std::unexpected(cancelled());
  // The parameters are 28 bytes: a 12-bit handle, the 8-byte Rand, EDIV in little-endian order,
  // and the 16-byte key.
  std::vector<std::uint8_t> params{static_cast<std::uint8_t>(handle),
                                   static_cast<std::uint8_t>((handle >> 8) & 0x0F)};
  params.insert(params.end(), rand.begin(), rand.end());
  params.push_back(static_cast<std::uint8_t>(ediv));
  params.push_back(static_cast<std::uint8_t>(ediv >> 8));
  params.insert(params.end(), key.begin(), key.end());
  if (auto sent =
          send_hci_command_packet(dongle, build_hci_command(kLeEnableEncryption, params), cancel, deadline);
      !sent)
    return sent;
  std::uint64_t until = clock.now_ms() + limit_ms;
  if (deadline) until = std::min(until, *deadline);
  const std::string h = hex4(handle);
  while (true) {
    const std::uint64_t now = clock.now_ms();
    if (now >= until) return std::unexpected(std::string(ble_msg::kEncryptionTimedOut));
    if (stopped(dongle, cancel)) return std::unexpected(cancelled());
    std::optional<Packet> event;
    const auto got = receive_within(*dongle.events, clock, std::min(kWaitSliceMs, until - now), event);
    if (got == ReceiveStatus::Closed) return std::unexpected(std::string(ble_msg::kDongleDisconnected));
    if (got == ReceiveStatus::Empty) continue;
    const Packet& e = *event;
    // Encryption Change for this handle: octet 2 is the status and octet 5 the enabled flag. Only
    // status 0 with encryption on succeeds; any other combination is logged and returned as a
    // failure.
    if (e.size() >= 6 && e[0] == 0x08 && ((e[3] | e[4] << 8) & 0x0FFF) == handle) {
      if (e[2] == 0x00 && e[5] != 0) return {};
      const std::string enabled = std::to_string(e[5]);
      log(dongle, fill_message(ble_msg::kLogEncChange, {h, hex2(e[2]), enabled}));
      return std::unexpected(fill_message(ble_msg::kEncryptionFailed, {hex2(e[2]), enabled}));
    }
    // Command Status for LE Enable Encryption: octets 4..5 hold the opcode. A zero status only
    // means the command is pending, so the loop keeps waiting for Encryption Change.
    if (e.size() >= 6 && e[0] == 0x0F && (e[4] | e[5] << 8) == kLeEnableEncryption) {
      if (e[2] == 0x00) continue;
      log(dongle, fill_message(ble_msg::kLogEncCmdStatus, {h, hex2(e[2])}));
      return std::unexpected(fill_message(ble_msg::kEncryptionRefused, hex2(e[2])));
    }
    // Disconnection Complete for this handle ends the wait. Octet 5, the reason, is logged when
    // present. Any other event is read from the queue and dropped.
    if (e.size() >= 5 && e[0] == 0x05 && ((e[3] | e[4] << 8) & 0x0FFF) == handle) {
      log(dongle, fill_message(ble_msg::kLogEncDisconnect, {h, e.size() >= 6 ? hex2(e[5]) : "FF"}));
      return std::unexpected(std::string(ble_msg::kEncryptionLinkLost));
    }
  }
}

}  // namespace zx
