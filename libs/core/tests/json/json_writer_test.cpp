#include "json/json_writer.hpp"

#include <gtest/gtest.h>

namespace zx {
namespace {

TEST(JsonWriter, EmptyObjectAndArray) {
  EXPECT_EQ(json_to_pretty(nlohmann::json::object()), "{}");
  EXPECT_EQ(json_to_pretty(nlohmann::json::array()), "[]");
}

}  // namespace
}  // namespace zx
