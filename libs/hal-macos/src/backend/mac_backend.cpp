#include "backend/mac_backend.hpp"

#include <cassert>

#include "accessibility/sim_accessibility.hpp"
#include "backend/mouse_output.hpp"
#include "backend/system_actions.hpp"
#include "backend/text_typing.hpp"
#include "events/sim_event_poster.hpp"

namespace zx {

MacBackend::MacBackend(MacBackendParts parts) : parts_(std::move(parts)) {
  assert(parts_.events && parts_.accessibility && parts_.clock && parts_.keys && parts_.clicks &&
         parts_.scroll_direction);
}

MacPorts MacBackend::ports() const {
  return MacPorts{*parts_.events, *parts_.accessibility, *parts_.clock, *parts_.keys,
                  *parts_.clicks, *parts_.scroll_direction, parts_.tools};
}

BackendStatus MacBackend::hold_key_combo(const KeyNames& keys, bool down) const {
  return post_key_transitions(ports().key_output(), keys, down);
}

BackendStatus MacBackend::press_key_combo(const KeyNames& keys) const {
  return post_key_combo(ports().key_output(), keys);
}

BackendStatus MacBackend::repeat_keys(const KeyNames& keys) const {
  return zx::repeat_keys(ports().key_output(), keys);
}

BackendStatus MacBackend::post_media_key(std::string_view name) const {
  return post_system_defined_key(ports(), name);
}

BackendStatus MacBackend::scroll_lines(bool up) const { return post_scroll_lines(ports(), up); }

BackendStatus MacBackend::mouse_button(MouseButton button, bool down) const {
  return zx::mouse_button(ports().mouse_output(), button, down);
}

BackendStatus MacBackend::double_click() const { return zx::double_click(ports().mouse_output()); }

BackendStatus MacBackend::move_mouse_by(std::int32_t dx, std::int32_t dy) const {
  return zx::move_mouse_by(ports().mouse_output(), dx, dy);
}

BackendStatus MacBackend::type_text(std::string_view text, bool press_enter) const {
  return zx::type_text(ports(), text, press_enter);
}

BackendStatus MacBackend::run_system_action(std::string_view name) const {
  return zx::run_system_action(ports(), name);
}

SharedBackend new_platform_backend() {
  Clock& clock = system_clock();
  MacBackendParts parts;
  // A bounded record: the stand-in runs for the life of the program.
  parts.events = std::make_shared<SimEventPoster>(clock, 1024);
  parts.accessibility = std::make_shared<SimAccessibility>(true);
  parts.clock = &clock;
  parts.keys = &process_key_output_state();
  parts.clicks = &process_click_state();
  parts.scroll_direction = &process_scroll_direction_cache();
  parts.tools = ToolRoot("/");
  return std::make_shared<const MacBackend>(std::move(parts));
}

}  // namespace zx
