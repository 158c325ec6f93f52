#pragma once

#include <string_view>

namespace zx {

// Only keyboard and consumer keys reach the Bluetooth LE host; buttons and other pages are dropped.
inline bool is_keyboard_or_consumer_key(std::string_view key_id) {
  return key_id.starts_with("hid:7:") || key_id.starts_with("hid:12:");
}

}  // namespace zx
