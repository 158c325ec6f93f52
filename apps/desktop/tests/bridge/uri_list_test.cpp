/*
 * Tests read_uri_list, which turns the text of a file drop into local paths, and drag_event_json,
 * which builds the JSON event the page gets for hover, leave and drop.
 */
#include "bridge/uri_list.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace zx {
namespace {

// Lines may end in CRLF or LF, and comments and blank lines are skipped. The scheme is matched
// without regard to case, and only an empty host or "localhost" counts as local. Percent escapes
// are decoded, but a malformed escape or %00 drops that whole line. A query or fragment is cut
// off.
TEST(UriList, LocalFilesBecomePaths) {
  const struct {
    const char* text;
    std::vector<std::string> paths;
  } cases[] = {
      {"file:///home/u/a%20b.png\r\n", {"/home/u/a b.png"}},
      {"file:///a\r\nfile:///b\r\n", {"/a", "/b"}},
      {"file:///a\nfile:///b", {"/a", "/b"}},
      {"# from the file manager\r\nfile://localhost/tmp/x\r\n", {"/tmp/x"}},
      {"FILE:///Up/%E4%B8%AD.txt", {"/Up/中.txt"}},
      {"  file:///trimmed  \r\n", {"/trimmed"}},
      {"https://example.org/x.png\r\nfile://remote-host/x\r\nfile:relative\r\n", {}},
      {"file:///broken%2\r\nfile:///nul%00byte\r\nfile:///bad%zz\r\nfile:///ok\r\n", {"/ok"}},
      {"file:///q?x=1#frag", {"/q"}},
      {"", {}},
      {"\r\n\r\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_uri_list(c.text), c.paths) << c.text;
}

TEST(UriList, FiveHundredFilesAllArrive) {
  std::string text;
  for (int i = 0; i < 500; ++i) text += "file:///tmp/f" + std::to_string(i) + "\r\n";
  const auto paths = read_uri_list(text);
  ASSERT_EQ(paths.size(), 500U);
  EXPECT_EQ(paths.back(), "/tmp/f499");
  // The 500 paths must also survive the trip into a drop event's "paths" array.
  EXPECT_EQ(nlohmann::json::parse(drag_event_json("drop", paths))["paths"].size(), 500U);
}

TEST(UriList, DragEventsForThePage) {
  EXPECT_EQ(drag_event_json("hover"), R"({"type":"hover"})");
  EXPECT_EQ(drag_event_json("leave"), R"({"type":"leave"})");
  // A drop always carries a "paths" array, even an empty one, and keys come out sorted, as
  // nlohmann's default object ordering gives.
  EXPECT_EQ(drag_event_json("drop"), R"({"paths":[],"type":"drop"})");
  // A file name that is not UTF-8 still gives valid JSON.
  const auto event = nlohmann::json::parse(drag_event_json("drop", {"/tmp/\xff.png"}));
  EXPECT_EQ(event["paths"].size(), 1U);
}

}  // namespace
}  // namespace zx
