#pragma once

#include <array>
#include <expected>
#include <span>
#include <string>

namespace zx::g7221 {

inline constexpr int kRegions = 14;
inline constexpr int kRegionSize = 20;
inline constexpr int kCategoryCount = 8;
inline constexpr int kNoiseCategory = 7;
inline constexpr int kBalanceSteps = 15;

struct G7221Categorization {
  // Maximum-rate categories: what the frame gets with rate control 0.
  std::array<int, kRegions> categories{};
  // Regions to move one category down the rate, in the order rate control applies them.
  std::array<int, kBalanceSteps> balances{};
};

// Chooses each region's category from its power index so the expected bits meet `available_bits`, and
// lists the balance steps that rate control applies.
std::expected<G7221Categorization, std::string> g7221_categorize(std::span<const int, kRegions> power,
                                                                 int available_bits);

}  // namespace zx::g7221
