// The operations of MacBackend whose macOS side is built by later work. Each answers a plain refusal
// (or nothing, empty, false, 0 where it cannot fail), never success, so that callers and users see that
// the feature is missing rather than a silent no-op. Each definition moves out of here when it is built.

#include "backend/mac_backend.hpp"
#include "backend/mac_backend_messages.hpp"

namespace zx {
namespace {

std::unexpected<std::string> refusal() {
  return std::unexpected(std::string(mac_msg::kNotAvailableYet));
}

}  // namespace

// ---- Chat focus ----
FocusGeometry MacBackend::caret_bounds() const {
  return {};
}
void MacBackend::request_chat_focus(std::string_view, const std::optional<UiElementSpec>&) const {}
void MacBackend::focus_chat_input_now(const std::optional<std::string>&,
                                      const std::optional<UiElementSpec>&) const {}
BackendResult<bool> MacBackend::scroll_chat_history(std::string_view, const UiElementSpec&,
                                                    const std::optional<UiElementSpec>&, bool) const {
  return refusal();
}
BackendResult<std::optional<PickedUiElement>> MacBackend::learn_chat_history_area(
    const std::optional<std::string>&) const {
  return refusal();
}
void MacBackend::forget_chat_app(std::string_view) const {}
std::vector<ChatFocusStatus> MacBackend::chat_focus_statuses() const {
  return {};
}

}  // namespace zx
