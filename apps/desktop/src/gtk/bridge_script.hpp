#pragma once

// The bridge object the shell injects into its own pages at document start. Events arrive through
// `__dispatch(event, payloadJson)` with the JSON as an argument (never spliced into script); `invoke`
// posts {"name","args"} and resolves with the parsed answer or rejects with the error text.

#include <string_view>

namespace zx {

inline constexpr std::string_view kBridgeScriptMessageHandler = "zentravox";

// "@APP_VERSION@" is replaced by the version as a JSON string literal.
inline constexpr std::string_view kBridgeScript = R"JS((() => {
  if (window.__ZENTRAVOX_BRIDGE__ || !window.webkit || !window.webkit.messageHandlers) return;
  const handler = window.webkit.messageHandlers.zentravox;
  const listeners = new Map();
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
  Object.freeze(bridge);
  Object.defineProperty(window, "__ZENTRAVOX_BRIDGE__", { value: bridge, writable: false, configurable: false });
})();
)JS";

}  // namespace zx
