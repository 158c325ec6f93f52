#pragma once

// The in-memory twin of the accessibility port; tests switch the trust on and off and
// count the prompts.

#include <atomic>

#include "accessibility/accessibility.hpp"

namespace zx {

class SimAccessibility final : public Accessibility {
 public:
  explicit SimAccessibility(bool trusted = true) : trusted_(trusted) {}
  bool is_process_trusted() override { return trusted_.load(); }
  void prompt_trust() override { prompts_.fetch_add(1); }
  void set_trusted(bool trusted) { trusted_.store(trusted); }
  int prompts() const { return prompts_.load(); }

 private:
  std::atomic<bool> trusted_;
  std::atomic<int> prompts_{0};
};

}  // namespace zx
