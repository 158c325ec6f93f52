#pragma once

// A remote on the air behind the simulated controller: it answers LE Create Connection (at once, late,
// with an error, for a foreign device, or never), runs the responder side of legacy pairing, checks the
// key a link is encrypted with, and serves a GATT database built from a table. It counts the ATT
// requests it is sent.

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "sim/sim_controller.hpp"
#include "smp/smp_crypto.hpp"

namespace zx::testing {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint16_t kSimLinkHandle = 0x0040;
inline constexpr std::uint64_t kSimRemoteAddress = 0xC1B2A3948576ULL;
inline constexpr Address6 kSimDongleAddress{0x11, 0x22, 0x33, 0x44, 0x55, 0x66};

struct SimAttribute {
  std::uint16_t handle = 0;
  Bytes type;  // 2 or 16 bytes, least significant first
  Bytes value;
};

// Builds a database with handles in order from 1.
class SimGattBuilder {
 public:
  SimGattBuilder& service(const Bytes& uuid);
  SimGattBuilder& service16(std::uint16_t uuid);
  // A characteristic declaration and its value; returns the value handle.
  std::uint16_t characteristic(const Bytes& uuid, std::uint8_t properties, Bytes value = {});
  std::uint16_t characteristic16(std::uint16_t uuid, std::uint8_t properties, Bytes value = {});
  std::uint16_t descriptor16(std::uint16_t type, Bytes value = {});
  std::uint16_t cccd() { return descriptor16(0x2902, {0x00, 0x00}); }
  // A Report characteristic with a Report Reference (when `id` is given) and CCCDs.
  std::uint16_t report(std::optional<std::uint8_t> id, std::uint8_t type, int cccds);
  std::vector<SimAttribute> build() const { return attributes_; }

 private:
  std::vector<SimAttribute> attributes_;
};

Bytes uuid16(std::uint16_t uuid);
// The 128-bit UUID of the Android TV voice service family, "ab5e000N-5a21-4f05-bc7d-af01f617b664".
Bytes atv_uuid(std::uint8_t n);

// Remotes of the tests, each a database.
std::vector<SimAttribute> keys_only_database();
// The keys-only remote without a Device Information service, so without a PnP ID.
std::vector<SimAttribute> no_pnp_database();
std::vector<SimAttribute> atv_voice_database();
std::vector<SimAttribute> msbc_database();
// A fiber0d voice remote: the vendor receiver's map and a firmware name of its family.
std::vector<SimAttribute> fiber0d_database();
std::vector<SimAttribute> no_report_reference_database();
std::vector<SimAttribute> two_command_outputs_database();
std::vector<SimAttribute> two_revisions_database();
std::vector<SimAttribute> long_report_map_database();
// The Report Map the profiles carry (a keyboard with consumer keys); `long_map` pads it past one MTU.
Bytes sim_report_map(bool long_map = false);

// The value handle of the input report with this id in a database (0 when there is none).
std::uint16_t report_value_handle(const std::vector<SimAttribute>& database, std::uint8_t id);

// One LE Advertising Report event for one device (address most significant byte first in `address`).
Bytes advertising_report(std::uint64_t address, std::uint8_t address_type, const Bytes& data,
                         std::int8_t rssi);
// AD structures: a complete (0x09) or shortened (0x08) name, the HID service UUID, an appearance.
Bytes ad_name(std::string_view name, bool complete = true);
Bytes ad_hid_uuid();
Bytes ad_appearance(std::uint16_t appearance);
// An L2CAP frame of the remote on the connected link as the controller hands it up.
Bytes l2cap_packet(std::uint16_t cid, const Bytes& payload);
// A Handle Value Notification of the connected link as the controller hands it up.
Bytes notification_packet(std::uint16_t att_handle, const Bytes& value);

// UpAfterCancel: the link comes up right after the cancel's completion; UpDuringCancel: before it (the
// controller's own answer to the cancel must then be silenced, the remote sends it).
enum class ConnectAnswer { Accept, Error, Never, UpAfterCancel, UpDuringCancel };

class SimRemote final : public SimPeer {
 public:
  explicit SimRemote(Clock& clock) : clock_(clock) {}
  // Attaches itself to the controller and sets its command answers.
  static std::shared_ptr<SimRemote> attach(SimController& controller, Clock& clock);

  // Connection.
  std::uint64_t address = kSimRemoteAddress;
  std::uint8_t address_type = 1;
  ConnectAnswer connect = ConnectAnswer::Accept;
  std::uint8_t connect_status = 0x3E;
  bool error_at_zero_address = false;
  std::uint64_t connect_delay_ms = 0;
  bool foreign_first = false;
  std::optional<std::uint8_t> reported_type;  // instead of address_type
  // Advertising: LE Advertising Report events sent this many ms after scanning is switched on.
  std::vector<std::pair<std::uint64_t, Bytes>> advertising;
  // Pairing.
  std::uint8_t max_key_size = 16;
  std::uint8_t responder_dist = 0x03;
  bool send_identity = true;  // IdKey announced and sent
  bool reject_without_reason = false;
  bool wrong_confirm = false;
  Block16 srand{0x5A, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0};
  Block16 ltk{0x4C, 0x54, 0x4B, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D};
  std::array<std::uint8_t, 8> rand{0x52, 0x41, 0x4E, 0x44, 0x01, 0x02, 0x03, 0x04};
  std::uint16_t ediv = 0xBEEF;
  Block16 irk{0x49, 0x52, 0x4B, 0x0F, 0x0E, 0x0D, 0x0C, 0x0B, 0x0A, 0x09, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03};
  bool answer_encryption = true;
  bool drop_link_on_encryption = false;  // the link is lost instead of being encrypted
  bool knows_bond = true;                // false: the remote has forgotten the key (status 0x06)
  // ATT.
  std::vector<SimAttribute> database;
  std::uint16_t mtu = 23;
  bool encryption_required = false;             // 0x05 to reads and writes until the link is encrypted
  std::set<std::uint16_t> always_insufficient;  // reads of these get 0x05 whatever the link
  std::set<std::uint16_t> failing_writes;       // writes of these get 0x03
  std::optional<int> security_request_at;       // sends a Security Request before answering request n
  std::optional<int> notify_before;             // sends a notification before answering request n
  std::set<std::uint8_t> silent_opcodes;        // requests never answered
  std::deque<Bytes> scripted;                   // answers given in place of the database's, in order
  // Notifications sent this long after the first CCCD was switched on: (ms, attribute handle, value).
  struct LaterNotification {
    std::uint64_t after_ms = 0;
    std::uint16_t handle = 0;
    Bytes value;
  };
  std::vector<LaterNotification> after_subscribe;

  // What happened.
  int att_requests = 0;
  bool encrypted = false;
  std::optional<Block16> encrypted_with;
  std::vector<Bytes> smp_received;
  std::map<std::uint16_t, Bytes> writes;
  std::vector<std::pair<std::uint16_t, Bytes>> write_commands;  // handle, value; never answered

  void on_command(const Bytes& packet, SimPeerOutput& out) override;
  void on_acl(const Bytes& packet, SimPeerOutput& out) override;
  void poll(SimPeerOutput& out) override;

 private:
  Bytes connection_complete(std::uint8_t status, std::uint16_t handle, std::uint8_t type,
                            std::uint64_t peer) const;
  void on_smp(const Bytes& pdu, SimPeerOutput& out);
  void on_att(const Bytes& pdu, SimPeerOutput& out);
  Bytes answer_att(const Bytes& pdu);
  void send(std::uint16_t cid, const Bytes& payload, SimPeerOutput& out) const;
  void distribute_keys(SimPeerOutput& out);

  Clock& clock_;
  std::deque<std::pair<std::uint64_t, Bytes>> due_events_;
  std::deque<std::pair<std::uint64_t, Bytes>> due_notifications_;  // ATT PDUs
  bool subscribed_ = false;
  bool connected_ = false;
  Pdu7 preq_{};
  Pdu7 pres_{};
  Block16 mconfirm_{};
  std::optional<Block16> stk_;
};

}  // namespace zx::testing
