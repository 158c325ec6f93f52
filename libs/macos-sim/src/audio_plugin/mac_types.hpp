#pragma once
// The scalar type names the macOS frameworks use, for code written once for macOS and for this stand-in.
#ifdef __APPLE__
#include <MacTypes.h>
#else
#include <cstdint>

using UInt8 = std::uint8_t;
using UInt16 = std::uint16_t;
using UInt32 = std::uint32_t;
using UInt64 = std::uint64_t;
using SInt16 = std::int16_t;
using SInt32 = std::int32_t;
using SInt64 = std::int64_t;
using Float32 = float;
using Float64 = double;
using Boolean = unsigned char;
using OSStatus = SInt32;
#endif

namespace zx::macos_sim {
// A four-character code as the frameworks spell it ('bcls'), without relying on multi-character literals.
constexpr UInt32 four_cc(const char (&code)[5]) {
  return (UInt32(UInt8(code[0])) << 24) | (UInt32(UInt8(code[1])) << 16) | (UInt32(UInt8(code[2])) << 8) |
         UInt32(UInt8(code[3]));
}
}  // namespace zx::macos_sim
