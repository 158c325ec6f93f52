#pragma once

// The in-memory twin of the accessibility port; tests switch the trust on and off.

#include <atomic>

#include "accessibility/accessibility.hpp"

namespace zx {

class SimAccessibility final : public Accessibility {
 public:
  explicit SimAccessibility(bool trusted = true) : trusted_(trusted) {}
  bool is_process_trusted() override { return trusted_.load(); }
  void set_trusted(bool trusted) { trusted_.store(trusted); }

 private:
  std::atomic<bool> trusted_;
};

}  // namespace zx
