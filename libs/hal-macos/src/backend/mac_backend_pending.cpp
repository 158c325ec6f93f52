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

// ---- Controls, menus and running applications ----
BackendStatus MacBackend::activate_ui_element(std::string_view, UiElementOp, const UiElementSpec&) const {
  return refusal();
}
BackendResult<PickedUiElement> MacBackend::pick_ui_element_at_mouse() const {
  return refusal();
}
BackendResult<std::optional<PickedUiElement>> MacBackend::probe_ui_element_at_mouse(
    const std::optional<std::string>&, UiElementOp) const {
  return refusal();
}
std::vector<RunningAppInfo> MacBackend::enumerate_running_apps() const {
  return {};
}
BackendResult<std::vector<AppMenuEntry>> MacBackend::read_app_menus(std::string_view) const {
  return refusal();
}
BackendStatus MacBackend::press_menu_item(std::string_view, const std::vector<std::string>&) const {
  return refusal();
}
BackendResult<bool> MacBackend::focus_text_input() const {
  return refusal();
}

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
BackendResult<std::optional<PickedUiElement>> MacBackend::learn_input_box(
    const std::optional<std::string>&) const {
  return refusal();
}
void MacBackend::forget_chat_app(std::string_view) const {}
std::vector<ChatFocusStatus> MacBackend::chat_focus_statuses() const {
  return {};
}

// ---- Device scans ----
std::vector<HidDeviceInfo> MacBackend::scan_input_devices() const {
  return {};
}
std::vector<HidDescriptorDump> MacBackend::dump_hid_report_descriptors() const {
  return {};
}

}  // namespace zx
