#pragma once

// The accessibility port: what the process may do to other applications' interfaces. It starts with the
// trust query; the element tree joins it as the backend needs it.

namespace zx {

class Accessibility {
 public:
  virtual ~Accessibility() = default;
  // Whether the user allowed this process to control the computer.
  virtual bool is_process_trusted() = 0;
};

}  // namespace zx
