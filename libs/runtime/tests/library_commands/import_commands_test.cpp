#include "library_commands/import_commands.hpp"

#include <gtest/gtest.h>

#include "engine/engine_lock.hpp"
#include "engine/engine_state.hpp"
#include "engine/source_handles.hpp"
#include "engine/ui_publisher.hpp"
#include "store/store_test_support.hpp"
#include "support/fake_backend.hpp"

namespace zx {
namespace {

class CountingPublisher final : public UiPublisher {
 public:
  explicit CountingPublisher(SharedEngine& engine) : engine_(engine) {}
  void publish_ui_events(const UiNotifications& notifications) override {
    EXPECT_FALSE(engine_.held_by_this_thread()) << "published under the engine lock";
    for (const auto& note : notifications) library_changes += std::holds_alternative<LibraryChanged>(note);
  }
  int library_changes = 0;

 private:
  SharedEngine& engine_;
};

constexpr std::string_view kLibraryFile = R"({"version":2,"remotes":[{"id":"r1","name":"客厅","connections":[
  {"transport":"USB","vendor":1046,"product":1538}],"profiles":[{"id":"p1","name":"默认","buttons":[]}],
  "active_profile_id":"p1"}],"active":"r1"})";

TEST(ImportCommandsTest, AReplacingImportIsSavedAndTakenOverByTheEngine) {
  test::ScratchDir dir;
  testing::FakeBackend backend;
  SharedEngine engine(load_engine_state(dir.path()));
  CountingPublisher publisher(engine);
  SourceHandles sources;
  int syncs = 0;
  LibraryCommandRuntime runtime{engine, publisher, sources, backend, [&](const RemoteLibrary&) { ++syncs; }};

  const auto reply = import_backup_json({{"rawJson", kLibraryFile}, {"replace", true}}, runtime);
  ASSERT_TRUE(reply) << reply.error();
  const auto parsed = nlohmann::json::parse(*reply);
  EXPECT_EQ(parsed.at("summary").at("imported_remotes"), 1);
  EXPECT_EQ(parsed.at("revision").get<std::string>().size(), 64u);
  engine.with_lock([&](EngineState& e) {
    ASSERT_EQ(e.library.remotes.size(), 1u);
    EXPECT_EQ(e.library.remotes[0].name, "客厅");
    EXPECT_EQ(e.revisions.remotes, parsed.at("revision").get<std::string>());
  });
  EXPECT_EQ(publisher.library_changes, 1);
  EXPECT_EQ(syncs, 1);
  EXPECT_TRUE(test::read_bytes(dir.path() / "remotes.json"));

  const auto profile_reply = import_profile_json({{"rawJson", "not json"}, {"replace", false}}, runtime);
  ASSERT_FALSE(profile_reply);
  EXPECT_TRUE(profile_reply.error().starts_with("配置文件解析失败：")) << profile_reply.error();
  EXPECT_FALSE(import_profile_json({{"rawJson", kLibraryFile}}, runtime));  // "replace" missing
  EXPECT_EQ(publisher.library_changes, 1);
}

}  // namespace
}  // namespace zx
