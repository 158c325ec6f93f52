#pragma once

// The focus log's questions answered by the accessibility port and the workspace the backend acts
// through: whether the program is trusted, the front application, and the role of its focused element.

#include <memory>

#include "accessibility/accessibility_tree.hpp"
#include "hud/hud_focus_log.hpp"
#include "workspace/workspace.hpp"

namespace zx {

// How long one accessibility call of the focus log may wait for the front application.
inline constexpr float kHudFocusMessagingTimeoutS = 0.12f;

class AxHudFocusProbe final : public HudFocusProbe {
 public:
  AxHudFocusProbe(std::shared_ptr<AccessibilityTree> accessibility, std::shared_ptr<Workspace> workspace);

  bool process_trusted() override;
  std::optional<FrontApplication> front_application() override;
  std::optional<std::optional<FocusedElementRole>> focused_element(std::int32_t pid) override;

 private:
  std::shared_ptr<AccessibilityTree> accessibility_;
  std::shared_ptr<Workspace> workspace_;
};

}  // namespace zx
