#pragma once

// The HID manager reader: one HID manager matching exactly the vendor and product ids it is told to
// watch (the active remote's connections, or while learning the learned remote or every attached
// keyboard-like device that is not Apple's), each key usage change handed to the engine as an Input, the
// keys each device holds released when it goes or stops matching, its readiness reported as
// "macos:iohid", and every step written to "hid-learn.log" while learning. The USB receiver 0416:0602 is
// never matched here: the helper client owns it.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/clock.hpp"
#include "hid_manager/hid_manager.hpp"
#include "model/library.hpp"
#include "sources/btle_log_reader.hpp"
#include "sources/hid_device_listing.hpp"
#include "sources/source_controls.hpp"
#include "sources/source_wiring.hpp"

namespace zx {

inline constexpr std::string_view kHidReaderSourceId = "macos:iohid";
inline constexpr std::uint64_t kHidRetryMs = 10'000;
inline constexpr std::uint64_t kHidListingIntervalMs = 2'000;
inline constexpr std::uint64_t kHidSliceMs = 100;
inline constexpr std::size_t kHidMaxValueBytes = 64;
inline constexpr std::uint64_t kHidLearnLogLimitBytes = 512 * 1024;

// The values the reader shares with the commands.
struct HidReaderShared {
  std::atomic<bool> stop{false};
  std::atomic<bool> refresh{true};  // the first pass builds the manager
  std::mutex match_mutex;
  std::vector<Connection> match_list;
  std::mutex learn_mutex;
  HidLearnFilter learn_filter;
};

struct HidDeviceIdentity {
  std::optional<std::string> unit_id;  // SHA-256 of the serial number, else of the device address
  std::optional<std::uint8_t> vendor_id_source;
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
  bool bluetooth = false;
  bool operator==(const HidDeviceIdentity&) const = default;
};

// Nothing for a device on another transport or without vendor and product numbers of 0-0xFFFF.
std::optional<HidDeviceIdentity> hid_device_identity(HidSystem& hid, HidDeviceRef device,
                                                     const HidPropertyKeys& keys);

// What the three callbacks share with the loop. Touched only on the reader thread, but each table keeps
// its own lock; the sink is never called with one held.
struct HidReaderContext {
  HidReaderContext(HidSystem& hid, std::shared_ptr<HidReaderShared> shared, SourceSink sink)
      : hid(hid), shared(std::move(shared)), sink(std::move(sink)) {}

  HidSystem& hid;
  std::shared_ptr<HidReaderShared> shared;
  SourceSink sink;
  HidPropertyKeys keys = hid_property_keys();
  std::mutex devices_mutex;
  std::map<HidDeviceRef, HidDeviceIdentity> connected_devices;
  std::mutex held_mutex;
  std::map<HidDeviceRef, std::set<std::string>> held_keys;
  std::atomic<bool> any_connected{false};
};

void on_hid_device_matched(void* context, std::int32_t result, void* sender, HidDeviceRef device);
void on_hid_device_removed(void* context, std::int32_t result, void* sender, HidDeviceRef device);
void on_hid_input_value(void* context, std::int32_t result, void* sender, const HidValue* value);

bool device_matches_connections(HidReaderShared& shared, const HidDeviceIdentity& identity);
std::vector<Connection> copy_match_list(HidReaderShared& shared);
bool hid_learning_active(HidReaderShared& shared);
void update_hid_source_status(HidReaderContext& context, bool force);
void release_stale_hid_keys(HidReaderContext& context, const std::vector<Connection>& connections);
void release_all_hid_keys(HidReaderContext& context);
void close_hid_manager(std::unique_ptr<HidManager>& manager);

// One stamped line in "hid-learn.log" of the default data folder under HOME (owner-only; nothing without
// HOME; failures ignored).
void append_hid_learn_log(std::string_view line);

// The reader's loop, pass by pass. Destroying it closes the manager and releases every held key.
class HidManagerReader {
 public:
  HidManagerReader(HidSystem& hid, Clock& clock, std::shared_ptr<HidReaderShared> shared, SourceSink sink);
  ~HidManagerReader();
  HidManagerReader(const HidManagerReader&) = delete;
  HidManagerReader& operator=(const HidManagerReader&) = delete;

  // One pass: the wanted set, a rebuild when it changed or a retry is due, one run-loop slice. False once
  // `stop` is set.
  bool pass();
  bool has_manager() const { return manager_ != nullptr; }
  const std::vector<UsbIdPair>& applied() const { return applied_; }

 private:
  void rebuild(const std::vector<UsbIdPair>& wanted, bool learning, std::uint64_t now);

  HidSystem& hid_;
  Clock& clock_;
  HidReaderContext context_;
  std::unique_ptr<HidManager> manager_;
  std::vector<UsbIdPair> applied_;
  std::optional<std::uint64_t> retry_at_;
  std::uint64_t next_listing_;
  std::vector<UsbIdPair> last_listing_;
};

// The thread body of "zentravox-mac-iohid"; returns once `stop` is seen.
void run_hid_reader(HidSystem& hid, Clock& clock, std::shared_ptr<HidReaderShared> shared, SourceSink sink);

// The handle kept in the controls: the shared values and the thread (none when it could not start).
// Dropping it sets `stop` and joins the thread.
class HidReaderHandle final : public HidReader {
 public:
  HidReaderHandle(std::shared_ptr<HidReaderShared> shared, std::thread thread);
  ~HidReaderHandle() override;
  void replace_match_list(std::vector<Connection> match_list) override;
  void set_learn_filter(HidLearnFilter filter) override;

 private:
  std::shared_ptr<HidReaderShared> shared_;
  std::thread thread_;
};

// The reader's sink: a press of the Bluetooth remote whose PnP id the voice client saw first tells the
// system-log reader (KeySeen on `key_seen`, which may be null); then the common sink pattern without a
// source id; an opening goes to the helper client or the direct host by the voice route, a closing to
// both; then the notifications are published.
void feed_hid_event(SourceControls& controls, const std::shared_ptr<BtleLogChannel>& key_seen,
                    SourceEvent event);

// Setup's part for this source: the shared values (the active remote's connections as the match list, no
// learn target, refresh set) and the thread "zentravox-mac-iohid" feeding `feed_hid_event`; the handle
// has no thread when it cannot be started.
std::shared_ptr<HidReaderHandle> start_hid_reader(SourceControls& controls, HidSystem& hid, Clock& clock,
                                                  std::shared_ptr<BtleLogChannel> key_seen);

}  // namespace zx
