#pragma once

// The bridge object the shell injects into its own pages at document start. Events arrive through
// `__dispatch(event, payloadJson)` with the JSON as an argument (never spliced into script); `invoke`
// posts {"name","args"} and resolves with the parsed answer or rejects with the error text. File drags over
// the window arrive through `__dispatchDrag(payloadJson)` for this page only; `setWindowTheme` asks the
// shell for the window's light or dark look (null: follow the system) and ignores anything else.

#include <string_view>

namespace zx {

inline constexpr std::string_view kBridgeScriptMessageHandler = "zentravox";
inline constexpr std::string_view kThemeMessageHandler = "zentravoxTheme";

// "@APP_VERSION@" is replaced by the version as a JSON string literal.
inline constexpr std::string_view kBridgeScript = R"JS((() => {
  if (window.__ZENTRAVOX_BRIDGE__ || !window.webkit || !window.webkit.messageHandlers) return;
  const handler = window.webkit.messageHandlers.zentravox;
  const listeners = new Map();
  const dragHandlers = new Set();
  const themeHandler = window.webkit.messageHandlers.zentravoxTheme;
  const errorText = (error) => (error && error.message !== undefined ? String(error.message) : String(error));
  const bridge = {
    appVersion: @APP_VERSION@,
    invoke(name, args) {
      const message = JSON.stringify({ name: String(name), args: args === undefined ? {} : args });
      return handler.postMessage(message).then(
        (text) => JSON.parse(text),
        (error) => Promise.reject(errorText(error)));
    },
    listen(event, callback) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(callback);
      return () => listeners.get(event).delete(callback);
    },
    onDragDrop(handler) {
      dragHandlers.add(handler);
      return () => dragHandlers.delete(handler);
    },
    setWindowTheme(theme) {
      if (theme !== "light" && theme !== "dark" && theme !== null) return;
      if (themeHandler) themeHandler.postMessage(theme === null ? "" : theme);
    },
  };
  Object.defineProperty(bridge, "__dispatch", {
    value(event, payloadJson) {
      const callbacks = listeners.get(event);
      if (!callbacks) return;
      let payload = null;
      try { payload = JSON.parse(payloadJson); } catch (error) { return; }
      for (const callback of [...callbacks]) {
        try { callback(payload); } catch (error) { console.error(error); }
      }
    },
  });
  Object.defineProperty(bridge, "__dispatchDrag", {
    value(payloadJson) {
      let payload = null;
      try { payload = JSON.parse(payloadJson); } catch (error) { return; }
      for (const handler of [...dragHandlers]) {
        try { handler(payload); } catch (error) { console.error(error); }
      }
    },
  });
  Object.freeze(bridge);
  Object.defineProperty(window, "__ZENTRAVOX_BRIDGE__", { value: bridge, writable: false, configurable: false });
})();
)JS";

}  // namespace zx
