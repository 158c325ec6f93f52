#pragma once

// The in-memory twin of the HID manager: attached devices with their properties, a timeline of attach,
// report and removal steps run by the run loop on a Clock, reports turned into element values through the
// device's report descriptor as the system would, scripted failures, and counts of the managers made.

#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "base/clock.hpp"
#include "hid/hid_report_map.hpp"
#include "hid_manager/hid_manager.hpp"

namespace zx {

struct SimHidDevice {
  HidDeviceRef ref;
  std::map<std::string, HidProperty, std::less<>> properties;
};

struct SimHidAttach {
  SimHidDevice device;
};
// An input report of the device (with its report id byte when the descriptor uses report ids).
struct SimHidReport {
  HidDeviceRef device;
  std::vector<std::uint8_t> bytes;
};
// One element value handed as it is.
struct SimHidValue {
  HidDeviceRef device;
  HidValue value;
};
struct SimHidRemove {
  HidDeviceRef device;
};
using SimHidStep = std::variant<SimHidAttach, SimHidReport, SimHidValue, SimHidRemove>;

struct SimHidTimed {
  std::uint64_t at_ms = 0;  // on the twin's clock
  SimHidStep step;
};

class SimHidManager;

class SimHidSystem final : public HidSystem {
 public:
  explicit SimHidSystem(Clock& clock) : clock_(clock) {}
  ~SimHidSystem() override;

  std::unique_ptr<HidManager> create_manager() override;
  HidProperty device_property(HidDeviceRef device, std::string_view key) override;
  RunLoopResult run_loop_slice(std::uint64_t ms) override;

  // Steps at once (their callbacks wait for the run loop) or at a time on the clock.
  void apply(SimHidStep step);
  void schedule(std::vector<SimHidTimed> timeline);
  // A fixture file: {"devices": [...], "timeline": [{"at": ms, ...}]}; times count from now, and the steps
  // due now are applied at once.
  std::expected<void, std::string> load_fixture(const std::filesystem::path& file);

  // Failures: the next `count` opens answer `code`; creating managers or copying device sets fails.
  void fail_opens(std::int32_t code, int count);
  void set_create_fails(bool fails);
  void set_copy_devices_fails(bool fails);

  int managers_created() const;
  int managers_alive() const;
  int opens() const;
  // The matching last set on a live manager, for checks of the wanted set.
  std::vector<std::optional<std::vector<HidMatchDictionary>>> live_matchings() const;

 private:
  friend class SimHidManager;
  struct Attached {
    SimHidDevice device;
    std::optional<HidReportMap> map;
  };
  struct Pending {
    SimHidManager* manager;
    int kind;  // 0 matched, 1 removed, 2 value
    HidDeviceRef device;
    HidValue value;
  };

  void apply_locked(SimHidStep step);
  void run_due_steps_locked();
  void enqueue_for_device_locked(int kind, HidDeviceRef device, const HidValue& value);
  bool matches_locked(const SimHidManager& manager, const SimHidDevice& device) const;
  void opened_locked(SimHidManager& manager);
  void forget_locked(SimHidManager* manager);

  Clock& clock_;
  mutable std::mutex mutex_;
  std::map<HidDeviceRef, Attached> attached_;
  std::map<HidDeviceRef, std::map<std::string, HidProperty, std::less<>>> departed_;
  std::multimap<std::uint64_t, SimHidStep> timeline_;
  std::deque<Pending> pending_;
  std::set<SimHidManager*> managers_;
  std::int32_t open_failure_ = 0;
  int open_failures_left_ = 0;
  bool create_fails_ = false;
  bool copy_fails_ = false;
  int created_ = 0;
  int opens_ = 0;
};

class SimHidManager final : public HidManager {
 public:
  explicit SimHidManager(SimHidSystem& system) : system_(system) {}
  ~SimHidManager() override;

  void set_device_matching(std::optional<std::vector<HidMatchDictionary>> dictionaries) override;
  std::optional<std::vector<HidDeviceRef>> copy_devices() override;
  void register_device_matching_callback(HidDeviceCallback callback, void* context) override;
  void register_device_removal_callback(HidDeviceCallback callback, void* context) override;
  void register_input_value_callback(HidValueCallback callback, void* context) override;
  void schedule_with_run_loop() override;
  void unschedule_from_run_loop() override;
  std::int32_t open() override;
  std::int32_t close() override;

 private:
  friend class SimHidSystem;
  SimHidSystem& system_;
  bool matching_set_ = false;
  std::optional<std::vector<HidMatchDictionary>> matching_;
  HidDeviceCallback on_matched_ = nullptr;
  void* matched_context_ = nullptr;
  HidDeviceCallback on_removed_ = nullptr;
  void* removed_context_ = nullptr;
  HidValueCallback on_value_ = nullptr;
  void* value_context_ = nullptr;
  bool scheduled_ = false;
  bool open_ = false;
  std::set<HidDeviceRef> matched_;
};

}  // namespace zx
