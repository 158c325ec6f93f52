/*
 * Tests listing and looking up running applications in the simulated workspace. The list keeps
 * regular applications only. It drops pid 0, the process's own pid, the desktop app's own bundle
 * id in any case, and missing or blank bundle ids. It gives one entry per bundle id, sorted by
 * name, and falls back to the bundle id when the name is blank.
 */
#include "apps_menus/running_apps.hpp"

#include <gtest/gtest.h>

#include "workspace/sim_workspace.hpp"

namespace zx::testing {
namespace {

class RunningAppsTest : public ::testing::Test {
 protected:
  RunningAppsTest() {
    workspace.set_own_pid(4242);
    workspace.set_running({
        {"com.b.beta", "beta", 10, ActivationPolicy::Regular},
        {" com.z.alpha ", "Alpha", 11, ActivationPolicy::Regular},
        {"com.a.alpha", " alpha ", 12, ActivationPolicy::Regular},
        {"com.a.alpha", "second process", 13, ActivationPolicy::Regular},
        {"com.c.unnamed", "  ", 14, ActivationPolicy::Regular},
        {"com.accessory", "Menu extra", 15, ActivationPolicy::Accessory},
        {"com.zero", "Zero", 0, ActivationPolicy::Regular},
        {"com.own", "Own", 4242, ActivationPolicy::Regular},
        {"ORG.ZENTRAVOX.DESKTOP", "Zentravox", 16, ActivationPolicy::Regular},
        {std::nullopt, "No bundle", 17, ActivationPolicy::Regular},
        {" ", "Blank bundle", 18, ActivationPolicy::Regular},
    });
  }
  SimWorkspace workspace;
};

TEST_F(RunningAppsTest, RegularAppsOncePerBundleOrderedByName) {
  // Of the two com.a.alpha processes only the first, pid 12, is listed. Names are trimmed, and the
  // two names equal without case come out as com.a before com.z. The blank name falls back to the
  // bundle id.
  const std::vector<RunningAppInfo> expected = {
      {"com.a.alpha", "alpha", 12},
      {"com.z.alpha", "Alpha", 11},
      {"com.b.beta", "beta", 10},
      {"com.c.unnamed", "com.c.unnamed", 14},
  };
  EXPECT_EQ(collect_running_apps(workspace), expected);
}

TEST_F(RunningAppsTest, LookupsByBundleIdAndByPid) {
  // A lookup by bundle id trims and ignores case. Accessory, self and blank entries give nullopt.
  EXPECT_EQ(pid_of_running_app(workspace, "  COM.Z.ALPHA "), 11);
  EXPECT_EQ(pid_of_running_app(workspace, "com.accessory"), std::nullopt);
  EXPECT_EQ(pid_of_running_app(workspace, "org.zentravox.desktop"), std::nullopt);
  EXPECT_EQ(pid_of_running_app(workspace, "com.own"), std::nullopt);
  EXPECT_EQ(pid_of_running_app(workspace, " "), std::nullopt);
  // A lookup by pid finds accessory apps too and gives the trimmed bundle id. An unknown pid gives
  // an empty pair.
  EXPECT_EQ(app_info_by_pid(workspace, 11), (std::pair<std::string, std::string>{"com.z.alpha", "Alpha"}));
  EXPECT_EQ(app_info_by_pid(workspace, 15),
            (std::pair<std::string, std::string>{"com.accessory", "Menu extra"}));
  EXPECT_EQ(app_info_by_pid(workspace, 99), (std::pair<std::string, std::string>{}));
}

}  // namespace
}  // namespace zx::testing
