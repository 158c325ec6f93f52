#pragma once
// The dongle collector: the one thread above the HCI transport. It owns the opened dongle, the one
// connected remote, the bond store file and auto-reconnect, takes requests from its command channel and
// hands the remote's events to its sink.
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include "base/clock.hpp"
#include "collector/dongle_command.hpp"
#include "collector/remote_decoder.hpp"
#include "hci/hci_dongle.hpp"
#include "log/notification_trace.hpp"
#include "smp/smp_session.hpp"
#include "usb_devices/usb_host.hpp"

namespace zx {

struct CollectorConfig {
  UsbHost* host = nullptr;
  Clock* clock = nullptr;
  std::filesystem::path data_dir;
  SharedFlag stop = std::make_shared<Flag>(false);
  std::shared_ptr<DongleCommandChannel> commands;
  CollectorSink sink;
  // Wall-clock milliseconds since 1970 for the bonds' last_used_ms.
  std::function<std::uint64_t()> wall_ms;
};

// The connected remote and everything the connected pass routes by.
struct DongleConnection {
  DongleConnection(std::filesystem::path log_path, Clock& clock) : trace(std::move(log_path), clock) {}
  std::string address;    // upper case
  std::string source_id;  // "ble:" + address
  std::uint16_t handle = 0;
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
  RemoteDecoder decoder;
  std::map<std::uint16_t, std::uint8_t> input_reports;
  std::optional<std::uint16_t> battery_handle;
  std::optional<std::uint64_t> battery_read_at;
  bool battery_pending = false;
  std::uint8_t battery_attempts = 0;
  // A fiber0d take asked to stop ends here unless the remote restarts it first.
  std::optional<std::uint64_t> vendor_voice_end_at;
  SmpSession session;
  NotificationTrace trace;
};

// "ble:" and the address with ASCII letters upper-cased.
std::string remote_source_id(std::string_view address);

// The next battery read 4 s from now, unless a level is known or there is no battery handle.
std::optional<std::uint64_t> first_battery_read_at(bool level_known, std::uint16_t battery_handle,
                                                   std::uint64_t now_ms);

// New keys for an existing record; the store's error text, or the missing record's.
std::expected<void, std::string> store_repaired_keys(const std::expected<BleBondStore, std::string>& loaded,
                                                     const std::string& address, const BondKeys& keys,
                                                     const std::filesystem::path& path);

class Collector {
 public:
  explicit Collector(CollectorConfig config);
  ~Collector();
  Collector(const Collector&) = delete;
  Collector& operator=(const Collector&) = delete;

  // One pass of the loop: a request, else the connected or the idle pass. False once the stop flag
  // was seen and the stop sequence ran.
  bool pass();

  bool has_dongle() const { return dongle_ != nullptr; }
  // The open dongle, for a benchmark that feeds its ACL channel directly.
  HciDongle* dongle() { return dongle_.get(); }
  bool connected() const { return connection_ != nullptr; }
  const std::optional<std::string>& target() const { return target_; }
  const std::filesystem::path& bond_path() const { return bond_path_; }
  const std::filesystem::path& log_path() const { return log_path_; }

 private:
  void handle(DongleCommand command);
  void scan(ScanRequest& request);
  void connect(ConnectRequest& request);
  void set_target(const std::optional<std::string>& address);
  void disconnect();
  void idle_pass();
  void auto_reconnect();
  void connected_pass();
  void idle_wait();
  // Up to `ms` for a request, which the next pass then handles.
  void wait_for_request(std::uint64_t ms);
  // The error of an encryption that the remote's own pairing started, when it failed.
  std::optional<std::string> on_acl(const Packet& packet);
  void on_notification(std::uint16_t att_handle, std::span<const std::uint8_t> value);
  void on_battery_answer(const Packet& packet);
  void step_rule(const AtvVoiceStep& step, const std::optional<RawReport>& raw);
  void voice_timers();
  void stop_sequence();
  bool close_connection(bool send_disconnect, std::string_view message);
  void release();
  bool ensure_dongle(const std::atomic<bool>& cancel, std::uint64_t deadline_ms, std::string* error);
  void install_connection(const std::string& address, std::uint16_t handle, std::uint16_t vendor,
                          std::uint16_t product, RemoteDecoder decoder, const GattSession& gatt,
                          SmpSession session, std::optional<std::string> degraded_hint);
  void log(std::string_view text) const;
  std::uint64_t now() const { return clock_.now_ms(); }
  // The voice decoders' clock: milliseconds since the collector started.
  std::uint64_t voice_ms() const { return now() - started_; }

  CollectorConfig config_;
  Clock& clock_;
  std::filesystem::path bond_path_;
  std::filesystem::path log_path_;
  std::uint64_t started_ = 0;
  std::unique_ptr<HciDongle> dongle_;
  std::unique_ptr<DongleConnection> connection_;
  std::optional<std::string> target_;
  bool reconnect_suppressed_ = false;
  std::uint64_t last_reconnect_attempt_ = 0;
  std::uint32_t reconnect_try_ = 0;
  std::optional<std::uint64_t> last_dongle_use_;
  std::optional<DongleCommand> waiting_;
  bool voice_enabled_ = true;
  std::uint8_t trigger_mode_ = 0;
  Flag never_cancelled_{false};
  bool stopped_ = false;
};

// The thread body: passes until the stop flag is set.
void run_collector(CollectorConfig config);

}  // namespace zx
