#include "g7221/bit_reader.hpp"

namespace zx::g7221 {

namespace {

unsigned bit_at(const G7221BitReader& reader, std::size_t position) {
  return (reader.bytes[position >> 3] >> (7 - (position & 7))) & 1U;
}

}  // namespace

std::optional<unsigned> read_g7221_bits(G7221BitReader& reader, int count) {
  if (count < 1 || count > 5 || reader.remaining() < static_cast<std::size_t>(count)) {
    return std::nullopt;
  }
  unsigned value = 0;
  for (int i = 0; i < count; ++i) {
    value = (value << 1) | bit_at(reader, reader.position++);
  }
  return value;
}

bool g7221_rest_all_ones(G7221BitReader& reader) {
  while (reader.position < reader.total) {
    if (bit_at(reader, reader.position++) == 0) {
      return false;
    }
  }
  return true;
}

}  // namespace zx::g7221
