/*
 * Tests the scene file support. Parsing turns JSON into the running applications and the front
 * pid, and refuses malformed input. The scene workspace picks up rewrites of the file, keeps the
 * last good scene when the file is malformed, and passes other questions to an inner workspace.
 * Loading the accessibility part builds a tree whose changes are logged as JSON lines.
 */
#include "scene/scene_workspace.hpp"

#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace zx {
namespace {

// A private temporary folder made with mkdtemp and removed with all its contents on destruction;
// removal errors are ignored, so cleanup never throws from the destructor.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zx-scene-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so the string's own buffer is passed; without a folder
    // the tests cannot run, hence the abort.
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

void write_whole(const std::filesystem::path& path, std::string_view text) {
  // Writes to a sibling file and renames it over the target, so a reader never sees a half-written
  // file; even the malformed scene below arrives whole.
  const std::filesystem::path temporary = path.string() + ".new";
  std::ofstream(temporary, std::ios::binary) << text;
  std::filesystem::rename(temporary, path);
}

TEST(SceneApplications, ParsesTheApplicationsAndRefusesWhatIsWrong) {
  const auto apps = parse_scene_applications(
      R"({"running": [{"pid": 31, "bundle_id": "com.example.chat", "name": "Chat"},
                      {"pid": 9, "policy": "accessory"}], "front": 31})");
  ASSERT_TRUE(apps.has_value()) << apps.error();
  ASSERT_EQ(apps->running.size(), 2u);
  EXPECT_EQ(apps->running[0],
            (RunningApplication{"com.example.chat", "Chat", 31, ActivationPolicy::Regular}));
  EXPECT_EQ(apps->running[1],
            (RunningApplication{std::nullopt, std::nullopt, 9, ActivationPolicy::Accessory}));
  EXPECT_EQ(apps->front, 31);
  // A null front parses as no frontmost pid.
  EXPECT_FALSE(parse_scene_applications(R"({"front": null})")->front.has_value());

  // Each input is refused: truncated JSON, a top-level array, "running" not an array, an entry
  // without a pid, an unknown policy, and a front given as a string.
  for (const std::string_view wrong :
       {R"({"running": [{"pid": 31)", "[]", R"({"running": {}})", R"({"running": [{"name": "no pid"}]})",
        R"({"running": [{"pid": 1, "policy": "odd"}]})", R"({"front": "31"})"}) {
    EXPECT_FALSE(parse_scene_applications(wrong).has_value()) << wrong;
  }
}

TEST(SceneWorkspace, FollowsTheFileAndKeepsTheLastGoodScene) {
  Scratch scratch;
  const std::filesystem::path file = scratch.path() / "scene.json";
  auto inner = std::make_shared<SimWorkspace>();
  // The inner workspace answers what the scene does not script, such as the own pid checked at the
  // end.
  inner->set_own_pid(77);
  SceneWorkspace workspace(file.string(), inner);
  // Without the file, no application runs and none is frontmost.
  EXPECT_FALSE(workspace.frontmost_application().has_value());  // no file yet: nothing runs

  write_whole(file,
              R"({"running": [{"pid": 1, "bundle_id": "a"}, {"pid": 2, "bundle_id": "b"}], "front": 1})");
  EXPECT_EQ(workspace.frontmost_application()->bundle_id, "a");
  write_whole(file,
              R"({"running": [{"pid": 1, "bundle_id": "a"}, {"pid": 2, "bundle_id": "b"}], "front": 2})");
  EXPECT_EQ(workspace.frontmost_application()->bundle_id, "b");
  EXPECT_EQ(workspace.application_with_pid(1)->bundle_id, "a");

  // A malformed write leaves the previous scene in force, both its front and its running list.
  write_whole(file, R"({"running": [{"pid": 1, "bund)");
  EXPECT_EQ(workspace.frontmost_application()->bundle_id, "b");
  EXPECT_EQ(workspace.running_applications().size(), 2u);
  EXPECT_EQ(workspace.own_pid(), 77);
}

TEST(SceneAccessibility, LoadsTheTreesAndLogsWhatTheProgramChanges) {
  Scratch scratch;
  const std::filesystem::path file = scratch.path() / "scene.json";
  const std::filesystem::path log = scratch.path() / "events.jsonl";
  write_whole(file, R"({"front": 5, "accessibility": {"applications": [{"name": "app", "pid": 5,
    "children": [{"name": "box", "role": "AXTextArea", "settable": ["AXFocused"]}]}]}})");
  SimAccessibilityTree tree(true);
  ASSERT_TRUE(load_scene_accessibility(file.string(), tree).has_value());
  // Each change the program makes is appended to this file as one JSON line.
  tree.set_action_log(log.string());
  {
    const AxElement box = tree.handle(tree.node("box"));
    EXPECT_EQ(tree.set_attribute_bool(box, "AXFocused", true), AxError::Success);
  }
  std::ifstream in(log);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // The line names the attribute with its new value, the element by its fixture name and the
  // numeric result.
  EXPECT_NE(text.find(R"("ax":"AXFocused=true","element":"box","result":0)"), std::string::npos) << text;
  EXPECT_EQ(tree.live_references(), 0);

  // A missing scene file is an error.
  EXPECT_FALSE(load_scene_accessibility((scratch.path() / "missing.json").string(), tree).has_value());
}

}  // namespace
}  // namespace zx
