/*
 * Checks the random UUID generator against the version 4 layout and the shape recogniser.
 */
#include "util/uuid.hpp"

#include <gtest/gtest.h>

#include <set>

// Index 14 holds the version digit and index 19 the variant digit, which must be 8, 9, a or b. All
// 200 draws must be lower-case and distinct.
TEST(Uuid, IsVersion4LowerCaseHyphenated) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string id = zx::new_uuid_v4();
    ASSERT_TRUE(zx::looks_like_uuid(id)) << id;
    EXPECT_EQ(id[14], '4');
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos);
    EXPECT_EQ(id.find_first_of("ABCDEF"), std::string::npos);
    EXPECT_TRUE(seen.insert(id).second);
  }
}

TEST(Uuid, RecognisesOnlyTheCanonicalShape) {
  // Only the 36-character hyphenated form is recognised. Dropping the hyphens or using a non-hex
  // digit fails.
  EXPECT_TRUE(zx::looks_like_uuid("123e4567-e89b-42d3-a456-426614174000"));
  EXPECT_FALSE(zx::looks_like_uuid("123e4567e89b42d3a456426614174000"));
  EXPECT_FALSE(zx::looks_like_uuid("123e4567-e89b-42d3-a456-42661417400g"));
  EXPECT_FALSE(zx::looks_like_uuid(""));
}
