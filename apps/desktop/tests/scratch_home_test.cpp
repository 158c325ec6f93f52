// Every test of this program runs with HOME in a scratch folder: the run writes its phone-remote log and
// reads its default data directory there, never in the real home of whoever runs the tests.

#include <gtest/gtest.h>

#include <cstdlib>

#include "store/store_test_support.hpp"

namespace zx {
namespace {

class ScratchHome final : public ::testing::Environment {
 public:
  void SetUp() override {
    home_ = std::make_unique<test::ScratchDir>();
    ::setenv("HOME", home_->path().c_str(), 1);
  }
  void TearDown() override { home_.reset(); }

 private:
  std::unique_ptr<test::ScratchDir> home_;
};

[[maybe_unused]] const auto* const kScratchHome = ::testing::AddGlobalTestEnvironment(new ScratchHome);

}  // namespace
}  // namespace zx
