#pragma once

// A scripted Bluetooth controller behind the USB twin: it answers HCI commands with Command Complete or
// Command Status (per opcode; LE Rand with eight bytes of its own), takes ACL data, hands out injected
// events and ACL transfers, and can stall (OUT transfers never complete) or hang (commands get no event).
// Every exchange is written as a btsnoop trace (H4, datalink 1002) that the tests decode.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "usb_devices/usb_host_twin.hpp"

namespace zx::testing {

inline constexpr std::uint8_t kSimEventEndpoint = 0x81;
inline constexpr std::uint8_t kSimAclInEndpoint = 0x82;
inline constexpr std::uint8_t kSimAclOutEndpoint = 0x02;
inline constexpr std::uint16_t kLeRand = 0x2018;

struct SimReply {
  enum class Kind { Complete, Status, Silent };
  Kind kind = Kind::Complete;
  std::vector<std::uint8_t> returned{0x00};  // Complete: status and return parameters
  std::uint8_t status = 0x00;                // Status
};

struct SimCommand {
  UsbRecipient recipient = UsbRecipient::Device;
  std::uint16_t index = 0;
  std::vector<std::uint8_t> packet;
  std::uint16_t opcode() const {
    return packet.size() >= 2 ? static_cast<std::uint16_t>(packet[0] | packet[1] << 8) : 0;
  }
  std::vector<std::uint8_t> params() const {
    return packet.size() > 3 ? std::vector<std::uint8_t>(packet.begin() + 3, packet.end())
                             : std::vector<std::uint8_t>{};
  }
};

// What a peer behind the controller hands back: events and ACL packets (each one bulk IN transfer).
struct SimPeerOutput {
  std::vector<std::vector<std::uint8_t>> events;
  std::vector<std::vector<std::uint8_t>> acl;
};

// A device on the air behind the controller. Called with the controller's lock held: it must not call
// back into the controller.
class SimPeer {
 public:
  virtual ~SimPeer() = default;
  // After the controller's own answer to a command.
  virtual void on_command(const std::vector<std::uint8_t>& packet, SimPeerOutput& out) = 0;
  // An ACL packet the host sent.
  virtual void on_acl(const std::vector<std::uint8_t>& packet, SimPeerOutput& out) = 0;
  // Each time a reader looks for input: for answers that are due later.
  virtual void poll(SimPeerOutput& out) = 0;
};

class SimController final : public UsbTwinFunction {
 public:
  // The exchange is written to `trace_path` as a btsnoop file (empty: no trace).
  explicit SimController(std::filesystem::path trace_path = {});

  // The reply to every later command with this opcode.
  void reply(std::uint16_t opcode, SimReply reply);
  // Read Local Version Information's LMP subversion and the Realtek ROM version command's answer.
  void set_realtek(std::uint16_t lmp_subversion, std::optional<std::uint8_t> rom_version);
  // The firmware download's echoed index: this byte for the fragment sent with `sent`.
  void echo_instead(std::uint8_t sent, std::uint8_t echoed);
  void set_address(std::array<std::uint8_t, 6> address);

  void inject_event(std::vector<std::uint8_t> event);
  // One bulk IN transfer exactly as given.
  void inject_acl_transfer(std::vector<std::uint8_t> bytes);
  // ACL packets back to back, cut into bulk IN transfers of at most `chunk` bytes.
  void inject_acl_packets(const std::vector<std::vector<std::uint8_t>>& packets, std::size_t chunk = 512);

  void attach_peer(std::shared_ptr<SimPeer> peer);

  void stall(bool on);  // OUT transfers never complete
  void hang(bool on);   // commands complete on the USB side but get no event

  std::vector<SimCommand> commands() const;
  std::vector<std::vector<std::uint8_t>> acl_sent() const;
  std::filesystem::path trace_path() const { return trace_path_; }

  std::optional<UsbTransferResult> out(const UsbOutRequest& request) override;
  std::optional<UsbTransferResult> in(std::uint8_t endpoint, std::size_t capacity) override;

 private:
  void record(std::uint8_t h4_type, bool received, const std::vector<std::uint8_t>& bytes);
  void record_acl_in(const std::vector<std::uint8_t>& transfer);
  std::vector<std::uint8_t> answer_command(const std::vector<std::uint8_t>& packet, SimReply& reply);
  std::vector<std::uint8_t> le_rand_answer();
  void take_peer_output(SimPeerOutput& out);

  mutable std::mutex mutex_;
  std::map<std::uint16_t, SimReply> replies_;
  std::shared_ptr<SimPeer> peer_;
  std::map<std::uint8_t, std::uint8_t> echo_instead_;
  std::deque<std::vector<std::uint8_t>> events_;
  std::deque<std::vector<std::uint8_t>> acl_in_;
  std::vector<SimCommand> commands_;
  std::vector<std::vector<std::uint8_t>> acl_sent_;
  bool stalled_ = false;
  bool hung_ = false;
  std::filesystem::path trace_path_;
  std::ofstream trace_;
  std::uint64_t trace_us_ = 0;
  std::uint64_t rand_state_ = 0;
};

// A dongle as the twin lists it: class E0/01/01 (or `device_class`) with one HCI interface carrying the
// three endpoints, at bus 1 and the given address.
UsbTwinDevice sim_dongle_device(std::uint16_t vendor, std::uint16_t product,
                                std::shared_ptr<UsbTwinFunction> function, std::uint8_t address = 5,
                                UsbClassTriple device_class = {0xE0, 0x01, 0x01},
                                std::uint8_t hci_interface = 0);

}  // namespace zx::testing
