#pragma once

#include <string>

namespace zx {

// One key press or release decoded from a remote's report, named by its HID usage.
struct HidKeyEvent {
  std::string key_id;  // "hid:<page>:<usage>"
  bool pressed = false;
  bool operator==(const HidKeyEvent&) const = default;
};

}  // namespace zx
