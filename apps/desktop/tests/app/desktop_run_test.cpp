#include "app/desktop_run.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "channel/control_client.hpp"
#include "desktop_test_support.hpp"
#include "shell/main_window.hpp"

namespace zx {
namespace {

using ::testing::ElementsAre;

TEST(DesktopRun, StartsHeadlessServesStatusAndEndsWithTheRequestedStatus) {
  test::ScratchDir dir;
  test::RunningDesktop desktop(dir.path());
  ASSERT_TRUE(desktop.shell().window(kMainWindow).has_value());
  EXPECT_TRUE(desktop.shell().window_visible(kMainWindow));
  EXPECT_FALSE(desktop.shell().window_visible(kHudWindow));
  EXPECT_TRUE(std::filesystem::exists(dir / ".zentravox-instance.lock"));

  const auto reply = send_control_request(dir.path(), "status", nlohmann::json::object());
  ASSERT_TRUE(reply.has_value()) << reply.error();
  ASSERT_TRUE(reply->has_value());
  EXPECT_TRUE((*reply)->ok);
  EXPECT_EQ((*reply)->payload["mode"], "online");
  EXPECT_EQ((*reply)->payload["remotes"], 0);

  EXPECT_EQ(desktop.stop(0), 0);
  EXPECT_TRUE(desktop.runtime().shutting_down->load());
}

}  // namespace
}  // namespace zx
