#include "cli/app_layer_commands.hpp"

#include <gtest/gtest.h>

namespace zx {
namespace {

std::vector<AppLayer> layers_with_ids(std::initializer_list<const char*> ids) {
  std::vector<AppLayer> layers;
  for (const char* id : ids) {
    AppLayer layer;
    layer.id = id;
    layers.push_back(layer);
  }
  return layers;
}

TEST(NextLayerId, SmallestFreeNumber) {
  EXPECT_EQ(next_layer_id({}), "layer-1");
  EXPECT_EQ(next_layer_id(layers_with_ids({"layer-1", "layer-2"})), "layer-3");
  // After the first of three layers was deleted, counting would give "layer-3" again.
  EXPECT_EQ(next_layer_id(layers_with_ids({"layer-2", "layer-3"})), "layer-1");
  EXPECT_EQ(next_layer_id(layers_with_ids({"layer-1", "b1d7c0de-uuid", "layer-3"})), "layer-2");
}

}  // namespace
}  // namespace zx
