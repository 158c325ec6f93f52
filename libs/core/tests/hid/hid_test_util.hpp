#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace zx::test {

// "05 01 09 06" -> bytes; blanks are ignored.
inline std::vector<uint8_t> hex(std::string_view text) {
  std::vector<uint8_t> bytes;
  int high = -1;
  for (char c : text) {
    int nibble = -1;
    if (c >= '0' && c <= '9') nibble = c - '0';
    if (c >= 'a' && c <= 'f') nibble = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') nibble = c - 'A' + 10;
    if (nibble < 0) continue;
    if (high < 0) {
      high = nibble;
    } else {
      bytes.push_back(static_cast<uint8_t>(high * 16 + nibble));
      high = -1;
    }
  }
  return bytes;
}

// A boot keyboard without report ids: modifier bits (E0-E7), a constant byte, six array slots 0-255.
inline constexpr std::string_view kBootKeyboard =
    "05 01 09 06 A1 01 05 07 19 E0 29 E7 15 00 25 01 75 01 95 08 81 02 95 01 75 08 81 01"
    " 95 06 75 08 15 00 26 FF 00 05 07 19 00 2A FF 00 81 00 C0";

// The vendor voice receiver's layout: keyboard (report 1), consumer control (report 2), vendor reports
// 0xF8 and 0xFC of 20 bytes and 0xF9 of one byte.
inline constexpr std::string_view kVendorReceiver =
    "05 01 09 06 A1 01 85 01 05 07 19 E0 29 E7 15 00 25 01 75 01 95 08 81 02 95 01 75 08 81 01"
    " 95 06 75 08 15 00 26 FF 00 19 00 2A FF 00 81 00 C0"
    " 05 0C 09 01 A1 01 85 02 15 00 26 FF 03 19 00 2A FF 03 75 10 95 01 81 00 C0"
    " 06 00 FF 09 01 A1 01 85 F8 15 00 26 FF 00 75 08 95 14 09 01 81 02"
    " 85 FC 95 14 09 02 81 02 85 F9 95 01 09 03 81 02 C0";

// The same receiver with its microphone-control output report declared as well.
inline constexpr std::string_view kVendorReceiverWithOutput =
    "05 01 09 06 A1 01 85 01 05 07 19 E0 29 E7 15 00 25 01 75 01 95 08 81 02 95 01 75 08 81 01"
    " 95 06 75 08 15 00 26 FF 00 19 00 2A FF 00 81 00 C0"
    " 05 0C 09 01 A1 01 85 02 15 00 26 FF 03 19 00 2A FF 03 75 10 95 01 81 00 C0"
    " 06 00 FF 09 01 A1 01 85 F8 15 00 26 FF 00 75 08 95 14 09 01 81 02 85 F8 95 14 09 04 91 02"
    " 85 FC 95 14 09 02 81 02 85 F9 95 01 09 03 81 02 C0";

// A mouse: buttons and relative X/Y, nothing on the keyboard or consumer pages.
inline constexpr std::string_view kMouse =
    "05 01 09 02 A1 01 09 01 A1 00 05 09 19 01 29 03 15 00 25 01 95 03 75 01 81 02 95 01 75 05 81 01"
    " 05 01 09 30 09 31 15 81 25 7F 75 08 95 02 81 06 C0 C0";

}  // namespace zx::test
