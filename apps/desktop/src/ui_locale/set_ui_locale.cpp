/*
 * Stores the front end's locale as the override value, sends it back unchanged in the
 * locale-changed event and asks for a tray redraw.
 */
#include "ui_locale/set_ui_locale.hpp"

#include "shell/ui_events.hpp"
#include "tray/tray_refresh.hpp"
#include "ui_language/ui_language.hpp"

namespace zx {

std::string set_ui_locale(Shell& shell, LiveRuntime& runtime, std::string_view locale) {
  runtime.ui_locale.store(ui_locale_value(locale));
  (void)emit_navigate(shell, kLocaleChangedEvent, nlohmann::json{{"locale", locale}});
  request_tray_refresh(shell);
  return "null";
}

}  // namespace zx
