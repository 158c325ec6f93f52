#pragma once

// The accessibility port: what the process may do to other applications' interfaces. It holds the trust
// query and prompt; the element tree joins it as the backend needs it.

namespace zx {

class Accessibility {
 public:
  virtual ~Accessibility() = default;
  // Whether the user allowed this process to control the computer.
  virtual bool is_process_trusted() = 0;
  // Asks the system to show its prompt that leads the user to the Accessibility settings.
  virtual void prompt_trust() = 0;
};

}  // namespace zx
