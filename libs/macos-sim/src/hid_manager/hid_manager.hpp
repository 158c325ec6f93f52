#pragma once

// The IOKit HID manager as the input sources use it: managers that match devices by property numbers (or
// all devices), the set of matched devices, typed device properties, three callbacks delivered on the
// calling thread's run loop, open and close with the system's result code, and the input values of the
// matched devices' elements.

#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace zx {

// An attached device as the system names it; 0 is no device.
struct HidDeviceRef {
  std::uint64_t id = 0;
  explicit operator bool() const { return id != 0; }
  auto operator<=>(const HidDeviceRef&) const = default;
};

// A number property: an integer or a floating value, as the system stores it.
struct HidNumber {
  std::variant<std::int64_t, double> value;
  bool operator==(const HidNumber&) const = default;
};
// The value as a 32-bit signed number, when it can be read so without loss.
std::optional<std::int32_t> hid_number_i32(const HidNumber& number);

struct HidData {
  std::vector<std::uint8_t> bytes;
  bool operator==(const HidData&) const = default;
};

// A device property: absent, a number, a boolean, a string (its UTF-8 bytes) or data.
using HidProperty = std::variant<std::monostate, HidNumber, bool, std::string, HidData>;

struct HidElement {
  HidDeviceRef device;  // none when the element has no device
  std::uint32_t usage_page = 0;
  std::uint32_t usage = 0;
  std::uint32_t report_id = 0;
};

// One input value of an element.
struct HidValue {
  std::optional<HidElement> element;
  std::int64_t integer = 0;
  std::optional<std::vector<std::uint8_t>> bytes;  // nothing: the system gave no byte pointer
};

// The callbacks' shape: context, result, sender, then the device or the value.
using HidDeviceCallback = void (*)(void* context, std::int32_t result, void* sender, HidDeviceRef device);
using HidValueCallback = void (*)(void* context, std::int32_t result, void* sender, const HidValue* value);

// One matching dictionary: property key and the 32-bit number it must hold.
using HidMatchDictionary = std::vector<std::pair<std::string, std::int32_t>>;

inline constexpr std::int32_t kHidReturnSuccess = 0;

enum class RunLoopResult : std::uint8_t { Finished, Stopped, TimedOut, HandledSource };

// One manager. Destroying it releases it (after close and unschedule, as the caller does).
class HidManager {
 public:
  virtual ~HidManager() = default;
  // Nothing: every HID device.
  virtual void set_device_matching(std::optional<std::vector<HidMatchDictionary>> dictionaries) = 0;
  // The matched attached devices in no defined order; nothing when the set cannot be had.
  virtual std::optional<std::vector<HidDeviceRef>> copy_devices() = 0;
  virtual void register_device_matching_callback(HidDeviceCallback callback, void* context) = 0;
  virtual void register_device_removal_callback(HidDeviceCallback callback, void* context) = 0;
  virtual void register_input_value_callback(HidValueCallback callback, void* context) = 0;
  // On the calling thread's run loop, default mode.
  virtual void schedule_with_run_loop() = 0;
  virtual void unschedule_from_run_loop() = 0;
  virtual std::int32_t open() = 0;
  virtual std::int32_t close() = 0;
};

// The entry points: managers, device properties and the calling thread's run loop.
class HidSystem {
 public:
  virtual ~HidSystem() = default;
  // Nothing when the manager cannot be created.
  virtual std::unique_ptr<HidManager> create_manager() = 0;
  virtual HidProperty device_property(HidDeviceRef device, std::string_view key) = 0;
  // Runs the calling thread's run loop for `ms` (not returning after the first source), delivering the
  // pending callbacks of the managers scheduled on it; Finished when nothing is scheduled.
  virtual RunLoopResult run_loop_slice(std::uint64_t ms) = 0;
};

}  // namespace zx
