/*
 * Checks that every bit after the current position is a one, reading bits most significant first
 * within each byte.
 */
#include "g7221/bit_reader.hpp"

namespace zx::g7221 {

namespace {

unsigned bit_at(const G7221BitReader& reader, std::size_t position) {
  return (reader.bytes[position >> 3] >> (7 - (position & 7))) & 1U;
}

}  // namespace

bool g7221_rest_all_ones(G7221BitReader& reader) {
  while (reader.position < reader.total) {
    if (bit_at(reader, reader.position++) == 0) {
      return false;
    }
  }
  return true;
}

}  // namespace zx::g7221
