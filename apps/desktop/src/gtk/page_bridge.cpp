// The page side of the shell's windows: the web context serving the embedded assets on the program's
// scheme, the navigation policy that keeps every view on its own pages, the bridge's command messages and
// theme requests, and app events and file drags handed to the pages.

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "bridge/bridge_message.hpp"
#include "bridge/bridge_messages.hpp"
#include "gtk/bridge_script.hpp"
#include "gtk/command_key.hpp"
#include "gtk/downloads.hpp"
#include "gtk/file_chooser.hpp"
#include "gtk/shell_impl.hpp"
#include "shell/live_runtime.hpp"
#include "util/message_template.hpp"
#include "util/utf8.hpp"

namespace zx {
namespace {

// Event names: the characters the front end's listeners use ("zentravox://event").
bool valid_event_name(std::string_view event) {
  // Accepts a nonempty name of ASCII letters, digits and - / : _ only; "app:update-ready" passes,
  // while "" and "a b" fail.
  return !event.empty() && std::ranges::all_of(event, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

}  // namespace

// A prefix test on the scheme and its colon; a null URI, as from a view with nothing loaded, is
// not an own page.
bool own_page(const char* uri) {
  return uri != nullptr && std::string_view(uri).starts_with("zentravox:");
}

void connect_with_target(gpointer instance, const char* signal, GCallback callback, GtkShell::Impl* impl,
                         const std::string& label) {
  // Each connection gets its own heap MessageTarget, deleted by the destroy notifier when the
  // handler goes away, so the label outlives every call of the callback.
  g_signal_connect_data(
      instance, signal, callback, new MessageTarget{impl, label},
      [](gpointer data, GClosure*) { delete static_cast<MessageTarget*>(data); }, GConnectFlags(0));
}

void GtkShell::Impl::create_web_context() {
  // An ephemeral context keeps no website data on disk.
  web_context = webkit_web_context_new_ephemeral();
  webkit_web_context_register_uri_scheme(web_context, kPageScheme, &Impl::scheme_request_cb, this, nullptr);
  // The mode is computed at each download: the LiveRuntime state decides it, and without one files
  // get 0644. The member's address is handed over, so it must stay where it is while downloads can
  // happen.
  download_mode = [this] {
    const auto runtime = shell.state<LiveRuntime>();
    return runtime ? export_file_mode(*runtime) : mode_t{0644};
  };
  accept_own_downloads(web_context, &download_mode);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  // Pages of the scheme count as a secure origin and may take part in CORS requests.
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
}

WebKitWebView* GtkShell::Impl::create_page_view(const WindowDeclaration& declaration,
                                                const std::string& bridge_script,
                                                WebKitUserContentManager*& content) {
  content = webkit_user_content_manager_new();
  // The bridge script goes only into top-frame documents matching this pattern, at document start,
  // so it exists before any page script runs.
  const char* allow[] = {"zentravox://*/*", nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(bridge_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  // The with-reply variant lets the page await an answer; the detail after the colons picks this
  // handler's messages only.
  const std::string signal =
      "script-message-with-reply-received::" + std::string(kBridgeScriptMessageHandler);
  connect_with_target(content, signal.c_str(), G_CALLBACK(script_message_cb), this, declaration.label);
  webkit_user_content_manager_register_script_message_handler_with_reply(
      content, std::string(kBridgeScriptMessageHandler).c_str(), nullptr);
  // Theme messages use the plain variant: the page gets no answer.
  const std::string theme_signal = "script-message-received::" + std::string(kThemeMessageHandler);
  connect_with_target(content, theme_signal.c_str(), G_CALLBACK(theme_message_cb), this, declaration.label);
  webkit_user_content_manager_register_script_message_handler(content,
                                                              std::string(kThemeMessageHandler).c_str());

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                            "user-content-manager", content, nullptr));
  // The caller still receives content through the out parameter, borrowed from the view.
  g_object_unref(content);  // the view keeps it
  if (declaration.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  // The policy callback needs no user data; it decides from the request alone.
  g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy_cb), nullptr);
  run_own_file_chooser(view, shell);
  report_super_as_command_key(view);
  return view;
}

void GtkShell::Impl::scheme_request_cb(WebKitURISchemeRequest* request, gpointer data) {
  static_cast<Impl*>(data)->serve(request);
}

void GtkShell::Impl::serve(WebKitURISchemeRequest* request) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  // A null path is looked up as "", and a missing asset or a failed read both finish the request
  // with G_IO_ERROR_NOT_FOUND carrying the message.
  const EmbeddedAsset* asset = find_embedded_asset(assets, path != nullptr ? path : "");
  auto bytes = asset != nullptr ? asset_bytes(*asset) : std::unexpected(std::string("not found"));
  if (!bytes) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s", bytes.error().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const auto size = static_cast<gint64>(bytes->size());
  // g_bytes_new copies the data, so the stream does not depend on bytes once serve returns.
  GBytes* body = g_bytes_new(bytes->data(), bytes->size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  g_bytes_unref(body);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  g_object_unref(stream);
  // The content type takes the MIME value without parameters, "text/html; charset=utf-8" giving
  // "text/html", while the header below keeps it whole.
  const std::string mime(asset->mime.substr(0, asset->mime.find(';')));
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", std::string(asset->mime).c_str());
  // The security policy header is sent only when run computed one from a nonempty context policy.
  if (!page_policy.empty())
    soup_message_headers_append(headers, "Content-Security-Policy", page_policy.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

gboolean GtkShell::Impl::decide_policy_cb(WebKitWebView*, WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type, gpointer) {
  // Only navigation and new-window decisions are handled here; FALSE leaves the others, such as
  // response decisions, to WebKit.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  // A blob URL of the program's own, when navigated to, becomes a download instead of a page.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && own_blob(uri)) {
    webkit_policy_decision_download(decision);
    return TRUE;
  }
  // New windows are always refused, so window.open and target links open nothing; a navigation
  // goes ahead only to an own page.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !own_page(uri)) {
    webkit_policy_decision_ignore(decision);
  } else {
    webkit_policy_decision_use(decision);
  }
  return TRUE;
}

gboolean GtkShell::Impl::script_message_cb(WebKitUserContentManager*, JSCValue* value,
                                           WebKitScriptMessageReply* reply, gpointer data) {
  auto* target = static_cast<MessageTarget*>(data);
  target->impl->on_script_message(target->label, value, reply);
  // TRUE tells WebKit the reply is taken care of, here possibly later from the queue.
  return TRUE;
}

void GtkShell::Impl::on_script_message(const std::string& label, JSCValue* value,
                                       WebKitScriptMessageReply* reply) {
  const auto it = windows.find(label);
  // A message is refused when its window is unknown or no longer shows an own page; each refusal
  // answers at once and takes no reference on the reply.
  if (it == windows.end() || !own_page(webkit_web_view_get_uri(it->second.view))) {
    reject(reply, bridge_text::kForeignPage);
    return;
  }
  if (!jsc_value_is_string(value)) {
    reject(reply, fill_message(bridge_text::kMalformed, bridge_text::kNotText));
    return;
  }
  char* raw = jsc_value_to_string(value);
  auto call = decode_bridge_message(raw != nullptr ? raw : "");
  g_free(raw);
  if (!call) {
    reject(reply, call.error());
    return;
  }
  // The reply and the script context must outlive this callback because the answer can arrive
  // later; the queued closures below release both.
  webkit_script_message_reply_ref(reply);
  JSCContext* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  // The answer may come from any thread; the reply and the script context are touched only on the main
  // thread.
  auto resolver = [this, reply, js](InvocationOutcome outcome) {
    enqueue([reply, js, outcome = std::move(outcome)] {
      if (outcome) {
        const std::string text = decode_utf8_lossy(*outcome);
        JSCValue* answer = jsc_value_new_string(js, text.c_str());
        webkit_script_message_reply_return_value(reply, answer);
        g_object_unref(answer);
      } else {
        webkit_script_message_reply_return_error_message(reply, decode_utf8_lossy(outcome.error()).c_str());
      }
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    });
  };
  // The name is copied before the arguments are moved away, for the error below.
  const std::string name = call->name;
  Invocation invocation(name, std::move(call->args), std::move(resolver));
  // A missing handler or a false return means no command took the call; the error is queued too,
  // keeping it in order with other answers.
  if (!handlers.on_invocation || !handlers.on_invocation(shell, std::move(invocation))) {
    // Not a command: the invocation was dropped unanswered, so the shell answers for it.
    enqueue([reply, js, text = fill_message(kCommandNotFound, name)] {
      webkit_script_message_reply_return_error_message(reply, text.c_str());
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    });
  }
}

void GtkShell::Impl::reject(WebKitScriptMessageReply* reply, std::string_view text) {
  // The view is copied into a string for its terminating NUL.
  webkit_script_message_reply_return_error_message(reply, std::string(text).c_str());
}

void GtkShell::Impl::theme_message_cb(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                      gpointer data) {
  auto* target = static_cast<MessageTarget*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  char* raw = jsc_value_to_string(value);
  const std::string theme = raw != nullptr ? raw : "";
  g_free(raw);
  // Only "light", "dark" and "" are passed on; any other text is dropped without an answer.
  if (theme != "light" && theme != "dark" && !theme.empty()) return;
  target->impl->set_window_theme(target->label, theme);
}

void GtkShell::Impl::send_drag(const std::string& label, const std::string& payload) {
  const auto it = windows.find(label);
  // Drops the drag when the window is gone, has no view or shows a page of another scheme.
  if (it == windows.end() || it->second.view == nullptr ||
      !own_page(webkit_web_view_get_uri(it->second.view)))
    return;
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  // The payload travels as a named argument, never spliced into the script text; the guard makes
  // the call a no-op while the bridge object is absent.
  g_variant_dict_insert(&args, "payload", "s", payload.c_str());
  webkit_web_view_call_async_javascript_function(
      it->second.view, "window.__ZENTRAVOX_BRIDGE__ && window.__ZENTRAVOX_BRIDGE__.__dispatchDrag(payload);",
      -1, g_variant_dict_end(&args), nullptr, nullptr, nullptr, nullptr, nullptr);
}

void GtkShell::Impl::send_event(const std::string& event, const std::string& payload) {
  for (auto& [label, record] : windows) {
    // Only views showing an own page receive the event; others are skipped, not failed.
    if (record.view == nullptr || !own_page(webkit_web_view_get_uri(record.view))) continue;
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert(&args, "event", "s", event.c_str());
    // The payload is made valid UTF-8 first, which GVariant strings require.
    g_variant_dict_insert(&args, "payload", "s", decode_utf8_lossy(payload).c_str());
    webkit_web_view_call_async_javascript_function(
        record.view, "window.__ZENTRAVOX_BRIDGE__ && window.__ZENTRAVOX_BRIDGE__.__dispatch(event, payload);",
        -1, g_variant_dict_end(&args), nullptr, nullptr, nullptr, nullptr, nullptr);
  }
}

ShellStatus GtkShell::emit(std::string_view event, std::string_view payload_json) {
  // The name is checked at once on the caller's thread; the send itself is dispatched, and success
  // is returned even if no window takes the event.
  if (!valid_event_name(event)) return std::unexpected("invalid event name " + std::string(event));
  impl_->dispatch([d = impl_.get(), event = std::string(event), payload = std::string(payload_json)] {
    d->send_event(event, payload);
  });
  return {};
}

}  // namespace zx
