// The built ravelcap as the daemon starts it. This machine has no receiver, so a root run ends at opening
// it; the run conditions are checked as they are on the Mac.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_runner.hpp"

namespace zx {
namespace {

using zx::testing::run_program;

TEST(RavelcapProgram, AnyArgumentIsRefusedSilently) {
  const auto run = run_program(ZX_RAVELCAP_PROGRAM, {"x"});
  EXPECT_EQ(run.status, 78);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
}

TEST(RavelcapProgram, NonRootIsRefusedSilently) {
  if (::geteuid() != 0) GTEST_SKIP() << "setpriv needs root";
  const auto run = run_program("/usr/bin/setpriv",
                               {"--reuid=65534", "--regid=65534", "--clear-groups", ZX_RAVELCAP_PROGRAM});
  EXPECT_EQ(run.status, 78);
  EXPECT_EQ(run.out, "");
}

TEST(RavelcapProgram, RootWithoutReceiverPrintsTwoLinesAndFails) {
  if (::geteuid() != 0) GTEST_SKIP() << "the collector only runs as root";
  const auto run = run_program(ZX_RAVELCAP_PROGRAM, {});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "{\"type\":\"debug\",\"event\":\"collector_exit\",\"phase\":0,\"code\":-4}\n"
            "{\"type\":\"error\",\"message\":\"collector open receiver: LIBUSB_ERROR_NO_DEVICE (-4)\"}\n");
}

}  // namespace
}  // namespace zx
