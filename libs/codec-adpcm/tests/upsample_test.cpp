/*
 * Checks upsample_2x, which turns each input sample into two outputs: the mean of the previous and
 * current sample, rounded down, then the current sample. Without history, the first sample serves
 * as its own previous. A table covers empty input, negative and extreme values, and a second test
 * shows that chunked calls join seamlessly.
 */
#include "adpcm/upsample.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace zx::adpcm {
namespace {

using Samples = std::vector<std::int16_t>;

TEST(Upsample2x, Cases) {
  struct Case {
    const char* name;
    Samples in;
    std::optional<std::int16_t> previous;
    Samples expected;
  };
  const Case cases[] = {
      {"no history", {100, 200}, std::nullopt, {100, 100, 150, 200}},
      {"with history", {-1}, 0, {-1, -1}},
      {"empty", {}, 5, {}},
      {"empty without history", {}, std::nullopt, {}},
      {"mean rounds down", {1, 2, -2}, std::nullopt, {1, 1, 1, 2, 0, -2}},
      {"extremes do not overflow", {32767, -32768, 32767}, 32767, {32767, 32767, -1, -32768, -1, 32767}},
      {"both negative", {-32768}, -32767, {-32768, -32768}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(upsample_2x(c.in, c.previous), c.expected);
  }
}

TEST(Upsample2x, ChunksJoinLikeOneStream) {
  const Samples all = {10, -20, 30, 31, -32768, 32767, 0, 5};
  const std::span<const std::int16_t> s(all);
  auto joined = upsample_2x(s.first(3));
  // Passing all[2], the last sample of the first chunk, as history makes this chunk's first mean
  // match what the unsplit call computes.
  const auto rest = upsample_2x(s.subspan(3), all[2]);
  joined.insert(joined.end(), rest.begin(), rest.end());
  EXPECT_EQ(joined, upsample_2x(all));
}

}  // namespace
}  // namespace zx::adpcm
