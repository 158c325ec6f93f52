#include "model/library.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "json/json_parse.hpp"
#include "model/key_ids.hpp"

namespace zx {
namespace {

std::string read_fixture(const std::string& name) {
  std::ifstream in(std::string(ZX_TEST_DIR) + "/../fixtures/model/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(LibraryDocument, FixtureWrittenBackAsGolden) {
  const auto input = read_fixture("remotes.json");
  ASSERT_FALSE(input.empty());
  auto library = parse_library_text(input);
  ASSERT_TRUE(library.has_value()) << library.error();
  const auto written = library_to_pretty_json(*library);
  if (const char* out = std::getenv("ZX_WRITE_GOLDEN")) {
    std::ofstream(out, std::ios::binary) << written;
  }
  EXPECT_EQ(written, read_fixture("remotes.golden.json"));
  // The golden file is a fixed point.
  auto again = parse_library_text(written);
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(*again, *library);
  EXPECT_EQ(library_to_pretty_json(*again), written);
}

}  // namespace
}  // namespace zx
