/*
 * gMock matchers for std::expected: IsOk accepts any value, IsOkAnd and IsErr hand the value or
 * the error to an inner matcher, and each one prints what is held when it holds the wrong side.
 */
#pragma once

#include <gmock/gmock.h>

#include <expected>

namespace zx::testing {

// EXPECT_THAT(result, IsOk());  EXPECT_THAT(result, IsOkAnd(Eq(3)));  EXPECT_THAT(result,
// IsErr(HasSubstr("x")));
MATCHER(IsOk, "holds a value") {
  if (arg) return true;
  *result_listener << "holds the error " << ::testing::PrintToString(arg.error());
  return false;
}

MATCHER_P(IsOkAnd, value_matcher, "holds a matching value") {
  if (!arg) {
    *result_listener << "holds the error " << ::testing::PrintToString(arg.error());
    return false;
  }
  // ExplainMatchResult passes the inner matcher's explanation on to the failure message.
  return ::testing::ExplainMatchResult(value_matcher, *arg, result_listener);
}

MATCHER_P(IsErr, error_matcher, "holds a matching error") {
  if (arg) {
    *result_listener << "holds a value";
    return false;
  }
  return ::testing::ExplainMatchResult(error_matcher, arg.error(), result_listener);
}

}  // namespace zx::testing
