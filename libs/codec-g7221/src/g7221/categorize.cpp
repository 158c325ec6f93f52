#include "g7221/categorize.hpp"

#include <algorithm>
#include <climits>

#include "g7221/messages.hpp"
#include "g7221/standard_tables.hpp"

namespace zx::g7221 {

namespace {

int category_for(int offset, int power) {
  // Floor division by two; anything below 2 lands in category 0.
  return std::clamp((offset - power) >> 1, 0, kCategoryCount - 1);
}

int expected_bits_at(int offset, std::span<const int, kRegions> power) {
  int bits = 0;
  for (int region = 0; region < kRegions; ++region) {
    bits += kExpectedBits[category_for(offset, power[region])];
  }
  return bits;
}

}  // namespace

std::expected<G7221Categorization, std::string> g7221_categorize(std::span<const int, kRegions> power,
                                                                 int available_bits) {
  // Longer frames count their excess bits at five eighths; a 320-bit frame never has that many left.
  if (available_bits > 320) {
    available_bits = 320 + (((available_bits - 320) * 5) >> 3);
  }

  int offset = -32;
  for (int delta = 32; delta > 0; delta >>= 1) {
    const int test = offset + delta;
    if (expected_bits_at(test, power) >= available_bits - 32) {
      offset = test;
    }
  }

  std::array<int, kRegions> max_rate{};
  int bits = 0;
  for (int region = 0; region < kRegions; ++region) {
    max_rate[region] = category_for(offset, power[region]);
    bits += kExpectedBits[max_rate[region]];
  }
  std::array<int, kRegions> min_rate = max_rate;
  int max_bits = bits;
  int min_bits = bits;

  // Higher-rate moves fill the list downwards from the middle, lower-rate moves upwards, so reading from
  // the lowest filled slot gives the higher-rate moves in reverse order followed by the lower-rate moves.
  std::array<int, 2 * (kBalanceSteps + 1)> slots{};
  int max_pointer = kBalanceSteps + 1;
  int min_pointer = kBalanceSteps + 1;

  for (int step = 0; step < kBalanceSteps; ++step) {
    if (max_bits + min_bits <= 2 * available_bits) {
      // Ties go to the lowest region.
      int best = -1;
      int best_value = INT_MAX;
      for (int region = 0; region < kRegions; ++region) {
        if (max_rate[region] > 0) {
          const int value = offset - power[region] - 2 * max_rate[region];
          if (value < best_value) {
            best_value = value;
            best = region;
          }
        }
      }
      if (best < 0) {
        return std::unexpected(std::string(messages::kInvalidHighRateCategories));
      }
      slots[--max_pointer] = best;
      max_bits -= kExpectedBits[max_rate[best]];
      --max_rate[best];
      max_bits += kExpectedBits[max_rate[best]];
    } else {
      // Ties go to the highest region.
      int best = -1;
      int best_value = INT_MIN;
      for (int region = kRegions - 1; region >= 0; --region) {
        if (min_rate[region] < kCategoryCount - 1) {
          const int value = offset - power[region] - 2 * min_rate[region];
          if (value > best_value) {
            best_value = value;
            best = region;
          }
        }
      }
      if (best < 0) {
        return std::unexpected(std::string(messages::kInvalidLowRateCategories));
      }
      slots[min_pointer++] = best;
      min_bits -= kExpectedBits[min_rate[best]];
      ++min_rate[best];
      min_bits += kExpectedBits[min_rate[best]];
    }
  }

  G7221Categorization result;
  result.categories = max_rate;
  for (int i = 0; i < kBalanceSteps; ++i) {
    result.balances[i] = slots[max_pointer + i];
  }
  return result;
}

}  // namespace zx::g7221
