/*
 * Runs ATT requests over one LE link of the dongle and builds GATT procedures on them. att_request
 * sends one PDU on L2CAP channel 4, then waits in short slices for the link's next ATT answer; SMP
 * traffic that arrives meanwhile is handled inline, and the call bonds once if the peer demands
 * security. The read, write and discovery functions each build their request, call att_request and
 * decode what comes back. Discovery repeats from one past the last handle seen. The link's cancel
 * flag, the dongle's stop flags and the link's optional deadline end any wait.
 */
#include "att/att_client.hpp"

#include <algorithm>

#include "hci/hci_wait.hpp"
#include "log/ble_log.hpp"
#include "messages/ble_messages.hpp"
#include "util/message_template.hpp"
#include "util/utf8.hpp"

namespace zx {

namespace {

// These are the fixed L2CAP channel IDs for ATT (0x0004) and SMP (0x0006), compared against the
// CID in bytes 6..7 of each ACL packet.
constexpr std::uint16_t kAttChannel = 0x0004;
constexpr std::uint16_t kSmpChannel = 0x0006;
// Each receive waits at most this long, so cancellation and the deadline are rechecked at least
// every 60 ms.
constexpr std::uint64_t kWaitSliceMs = 60;
// These are per-request answer limits in milliseconds, further capped by the link deadline inside
// att_request.
constexpr std::uint64_t kReadLimitMs = 1200;
constexpr std::uint64_t kWriteLimitMs = 1000;
constexpr std::uint64_t kFindLimitMs = 1000;

std::string cancelled() {
  return std::string(ble_msg::kRequestCancelled);
}

bool stopped(const AttLink& link) {
  return link.dongle.stopping() || link.cancel.load();
}

// A link without a deadline never expires; only cancel or the stop flags can end its waits.
bool expired(const AttLink& link) {
  return link.deadline && link.dongle.clock->now_ms() >= *link.deadline;
}

// Little-endian read; the caller must ensure that at + 1 is inside the span.
std::uint16_t get16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

// Builds the opcode followed by the little-endian handle, for example 0x0A with handle 0x0123
// giving 0A 23 01.
Bytes request3(std::uint8_t opcode, std::uint16_t handle) {
  return {opcode, static_cast<std::uint8_t>(handle), static_cast<std::uint8_t>(handle >> 8)};
}

Bytes range_request(std::uint8_t opcode, std::uint16_t start, std::uint16_t end) {
  return {opcode, static_cast<std::uint8_t>(start), static_cast<std::uint8_t>(start >> 8),
          static_cast<std::uint8_t>(end), static_cast<std::uint8_t>(end >> 8)};
}

// An Error Response is opcode, request opcode, handle (2 bytes), code, so the code is byte 4. A
// response too short to hold it is reported as FF.
std::string error_code_of(const Bytes& response) {
  return hex2(response.size() >= 5 ? response[4] : 0xFF);
}

// Matches Error Responses with the ATT codes Insufficient Authentication (0x05), Insufficient
// Encryption Key Size (0x0C) or Insufficient Encryption (0x0F), which att_request answers by
// bonding.
bool demands_security(const Bytes& r) {
  return r.size() >= 5 && r[0] == 0x01 && (r[4] == 0x05 || r[4] == 0x0C || r[4] == 0x0F);
}

// Never goes below kDefaultAttMtu, even when the stored MTU is smaller or still zero.
std::size_t effective_mtu(const AttLink& link) {
  return std::max<std::size_t>(link.dongle.att_mtu->load(), kDefaultAttMtu);
}

}  // namespace

// Lists the opcodes a peer sends on its own: its requests (the even opcodes), notifications
// (0x1B), indications (0x1D) and write commands. att_request skips these instead of taking them as
// the answer.
bool is_unsolicited_att(std::uint8_t op) {
  switch (op) {
    case 0x02:
    case 0x04:
    case 0x06:
    case 0x08:
    case 0x0A:
    case 0x0C:
    case 0x0E:
    case 0x10:
    case 0x12:
    case 0x16:
    case 0x18:
    case 0x20:
    case 0x1B:
    case 0x1D:
    case 0x52:
    case 0xD2:
      return true;
    default:
      return false;
  }
}

AttResult att_request(const AttLink& link, std::span<const std::uint8_t> request, std::uint64_t limit_ms) {
  HciDongle& dongle = link.dongle;
  Clock& clock = *dongle.clock;
  if (dongle.reader_stop->load()) return std::unexpected(cancelled());
  // Bonding happens at most once per call. If the peer still demands security after that, its
  // error response is returned as the answer.
  bool paired = false;
  while (!dongle.collector_stop->load() && !link.cancel.load()) {
    if (expired(link)) return std::unexpected(cancelled());
    // The request is sent again on every outer pass, which is how it is retried after bonding.
    if (auto sent = send_l2cap_pdu(dongle, link.handle, kAttChannel, request, link.cancel, link.deadline);
        !sent)
      return std::unexpected(sent.error());
    // The answer window is the per-request limit or the link deadline, whichever ends first.
    std::uint64_t until = clock.now_ms() + limit_ms;
    if (link.deadline) until = std::min(until, *link.deadline);
    std::optional<Bytes> response;
    while (!response) {
      const std::uint64_t now = clock.now_ms();
      if (now >= until) break;
      if (stopped(link)) return std::unexpected(cancelled());
      std::optional<Packet> packet;
      // For example, with 25 ms left before `until`, this waits 25 ms rather than a full 60 ms
      // slice.
      const auto got = receive_within(*dongle.acl, clock, std::min(kWaitSliceMs, until - now), packet);
      if (got == ReceiveStatus::Closed) return std::unexpected(std::string(ble_msg::kLinkLost));
      if (got == ReceiveStatus::Empty) continue;
      const Packet& p = *packet;
      // Four ACL header bytes plus four L2CAP header bytes come first. Requiring more than 8 bytes
      // guarantees payload[0] exists, and packets of other links are dropped.
      if (p.size() <= 8 || (get16(p, 0) & 0x0FFF) != link.handle) continue;
      const std::uint16_t cid = get16(p, 6);
      const auto payload = std::span<const std::uint8_t>(p).subspan(8);
      // Pairing PDUs are answered while waiting, so a peer that starts SMP mid-request can finish
      // it; an SMP failure ends the request.
      if (cid == kSmpChannel) {
        if (auto r = handle_smp_pdu(dongle, link.handle, payload, link.session, link.keys, link.cancel,
                                    link.deadline);
            !r)
          return std::unexpected(r.error());
        continue;
      }
      // The first ATT PDU that is not unsolicited becomes the response; its opcode is not matched
      // against the request.
      if (cid != kAttChannel || is_unsolicited_att(payload[0])) continue;
      response.emplace(payload.begin(), payload.end());
    }
    // The timeout message appears only when neither cancel nor the deadline ended the wait;
    // otherwise the caller sees the cancelled message.
    if (!response) {
      if (!link.cancel.load() && !expired(link)) return std::unexpected(std::string(ble_msg::kGattTimedOut));
      return std::unexpected(cancelled());
    }
    if (demands_security(*response) && !paired) {
      if (auto r = bond_up_front(dongle, link.handle, link.session, link.keys, link.cancel, link.deadline);
          !r)
        return std::unexpected(r.error());
      paired = true;
      if (dongle.reader_stop->load()) return std::unexpected(cancelled());
      continue;
    }
    return *response;
  }
  return std::unexpected(cancelled());
}

// An answer other than a Read Response (0x0B), such as an Error Response, yields an empty optional
// rather than an error. Errors are only transport failures and cancellation.
std::expected<std::optional<Bytes>, std::string> gatt_read(const AttLink& link, std::uint16_t handle) {
  const auto r = att_request(link, request3(0x0A, handle), kReadLimitMs);
  if (!r) return std::unexpected(r.error());
  if (r->empty() || (*r)[0] != 0x0B) return std::optional<Bytes>{};
  return std::optional<Bytes>(Bytes(r->begin() + 1, r->end()));
}

// Reads the first part with a Read Request, then sends Read Blob Requests (0x0C) at offset
// value.size() while the previous answer filled the MTU. With MTU 23, a 23-byte Read Response
// (opcode plus 22 value bytes) asks for more. The limit is checked only before each blob, so the
// value can pass kLongReadLimit by up to one answer's payload.
AttResult gatt_read_long(const AttLink& link, std::uint16_t handle) {
  const auto first = att_request(link, request3(0x0A, handle), kReadLimitMs);
  if (!first) return first;
  if (first->empty() || (*first)[0] != 0x0B)
    return std::unexpected(fill_message(ble_msg::kReadFailed, {hex4(handle), error_code_of(*first)}));
  Bytes value(first->begin() + 1, first->end());
  const std::size_t mtu = effective_mtu(link);
  bool filled = first->size() >= mtu;
  while (value.size() < kLongReadLimit && filled) {
    Bytes blob = request3(0x0C, handle);
    blob.push_back(static_cast<std::uint8_t>(value.size()));
    blob.push_back(static_cast<std::uint8_t>(value.size() >> 8));
    const auto part = att_request(link, blob, kReadLimitMs);
    if (!part) return part;
    if (part->empty()) break;
    if ((*part)[0] == 0x01) {
      // Invalid Offset (0x07) means the value ended exactly on an MTU boundary, so the read ends
      // quietly with what it has.
      if (part->size() >= 5 && (*part)[4] == 0x07) break;
      return std::unexpected(fill_message(ble_msg::kBlobReadFailed, {hex4(handle), error_code_of(*part)}));
    }
    // An empty Read Blob Response (0x0D) or any other opcode ends the read with the bytes
    // collected so far.
    if ((*part)[0] != 0x0D || part->size() == 1) break;
    value.insert(value.end(), part->begin() + 1, part->end());
    filled = part->size() >= mtu;
  }
  return value;
}

// Any failure becomes empty bytes, so callers cannot tell a failed read from an empty value.
Bytes gatt_read_or_empty(const AttLink& link, std::uint16_t handle) {
  auto r = gatt_read_long(link, handle);
  return r ? std::move(*r) : Bytes{};
}

// Writes 01 00, the little-endian CCCD value enabling notifications. Only a Write Response (0x13)
// counts as success.
std::expected<void, std::string> write_cccd(const AttLink& link, std::uint16_t descriptor) {
  Bytes request = request3(0x12, descriptor);
  request.push_back(0x01);
  request.push_back(0x00);
  const auto r = att_request(link, request, kWriteLimitMs);
  if (!r) return std::unexpected(r.error());
  if (!r->empty() && (*r)[0] == 0x13) return {};
  return std::unexpected(fill_message(ble_msg::kWriteFailed, {hex4(descriptor), error_code_of(*r)}));
}

std::expected<void, std::string> check_cancelled(const AttLink& link) {
  if (stopped(link) || expired(link)) return std::unexpected(cancelled());
  return {};
}

// Sends Read By Type Requests for 0x2803 (characteristic declarations). Each entry of a 0x09
// response is handle (2), properties (1), value handle (2) and UUID (entry − 5 bytes), so an entry
// length of 7 carries a 16-bit UUID and 21 a 128-bit one. Attribute Not Found (0x0A) ends
// discovery normally.
std::expected<std::vector<GattCharacteristic>, std::string> discover_characteristics(const AttLink& link,
                                                                                     std::uint16_t start,
                                                                                     std::uint16_t end) {
  std::vector<GattCharacteristic> found;
  if (end < start) return found;
  while (true) {
    if (auto c = check_cancelled(link); !c) return std::unexpected(c.error());
    Bytes request = range_request(0x08, start, end);
    request.push_back(0x03);
    request.push_back(0x28);
    const auto r = att_request(link, request, kReadLimitMs);
    if (!r) return std::unexpected(r.error());
    if (r->size() < 2 || ((*r)[0] != 0x01 && (*r)[0] != 0x09)) break;
    if ((*r)[0] == 0x01) {
      const std::uint8_t code = r->size() >= 5 ? (*r)[4] : 0xFF;
      if (code == 0x0A) break;
      return std::unexpected(fill_message(ble_msg::kCharacteristicDiscoveryFailed, hex2(code)));
    }
    const std::size_t entry = (*r)[1];
    if (entry < 7) break;
    std::optional<std::uint16_t> last;
    for (std::size_t at = 2; at + entry <= r->size(); at += entry) {
      GattCharacteristic c;
      c.declaration = get16(*r, at);
      c.value_handle = get16(*r, at + 3);
      c.uuid.assign(r->begin() + static_cast<std::ptrdiff_t>(at + 5),
                    r->begin() + static_cast<std::ptrdiff_t>(at + entry));
      last = c.declaration;
      found.push_back(std::move(c));
    }
    // Continuing from last + 1 only while last lies within [start, end) guarantees progress. A
    // last handle of 0xFFFF always stops, so start never wraps to 0.
    if (!last || *last >= end || *last < start) break;
    start = static_cast<std::uint16_t>(*last + 1);
  }
  return found;
}

// Sends Find Information Requests (0x04). Format 1 answers hold 4-byte entries with 16-bit UUIDs,
// which are kept; format 2 entries are 18 bytes with 128-bit UUIDs, which are skipped but still
// move start forward. A failed request that is not a cancel returns the entries found so far.
std::expected<std::vector<DescriptorEntry>, std::string> find_information(const AttLink& link,
                                                                          std::uint16_t start,
                                                                          std::uint16_t end) {
  std::vector<DescriptorEntry> found;
  if (end < start) return found;
  while (true) {
    if (auto c = check_cancelled(link); !c) return std::unexpected(c.error());
    const auto r = att_request(link, range_request(0x04, start, end), kFindLimitMs);
    if (!r) {
      if (stopped(link) || expired(link)) return std::unexpected(cancelled());
      return found;
    }
    if (r->size() < 6 || (*r)[0] != 0x05 || ((*r)[1] != 1 && (*r)[1] != 2)) break;
    std::uint16_t last = start;
    if ((*r)[1] == 1) {
      for (std::size_t at = 2; at + 4 <= r->size(); at += 4) {
        found.push_back({get16(*r, at), get16(*r, at + 2)});
        last = get16(*r, at);
      }
    } else {
      for (std::size_t at = 2; at + 18 <= r->size(); at += 18) last = get16(*r, at);
    }
    if (last >= end || last < start) break;
    start = static_cast<std::uint16_t>(last + 1);
  }
  return found;
}

// A 2-byte UUID prints as 0x plus four hex digits, and sizes other than 2 or 16 use hex_preview. A
// 16-byte UUID is printed with its byte order reversed, since ATT carries it little-endian. Dashes
// go before output bytes 4, 6, 8 and 10, giving the 8-4-4-4-12 digit groups.
std::string uuid_text(std::span<const std::uint8_t> uuid) {
  if (uuid.size() == 2) return "0x" + hex4(get16(uuid, 0));
  if (uuid.size() != 16) return hex_preview(uuid, uuid.size());
  std::string out;
  static constexpr char kDigits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < 16; ++i) {
    const std::uint8_t b = uuid[15 - i];
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

// After the lossy UTF-8 decode, NULs and white space are stripped in turn until a pass removes
// nothing, because each can hide the other. For example, " \0A" first loses its space, leaving
// "\0A"; the next pass drops the NUL, leaving "A".
std::string trimmed_text(std::span<const std::uint8_t> bytes) {
  const std::string text =
      decode_utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  std::string_view view = text;
  while (true) {
    const std::size_t before = view.size();
    while (!view.empty() && view.front() == '\0') view.remove_prefix(1);
    while (!view.empty() && view.back() == '\0') view.remove_suffix(1);
    view = trim_white_space(view);
    if (view.size() == before) break;
  }
  return std::string(view);
}

}  // namespace zx
