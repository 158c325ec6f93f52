#pragma once

// The inside of `GtkShell`, shared by the files that make it up: the main-thread queue and the event loop
// (gtk_shell.cpp), the windows (windows.cpp) and the page bridge in each of them (page_bridge.cpp). File
// drags, the tray and the screens are objects of their own that the shell holds; downloads need no state
// of the shell at all.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "assets/embedded_assets.hpp"
#include "gtk/file_drags.hpp"
#include "gtk/gtk_shell.hpp"
#include "gtk/screen_cache.hpp"
#include "gtk/tray_indicators.hpp"

namespace zx {

// The scheme the program serves its pages on; only its documents get the bridge.
inline constexpr const char* kPageScheme = "zentravox";

// Whether `uri` is a document of the program's own scheme.
bool own_page(const char* uri);

std::string no_window(std::string_view label);

struct GtkWindowRecord {
  WindowDeclaration declaration;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
};

struct GtkShell::Impl {
  GtkShell& shell;
  ShellHandlers handlers;
  AppContext context;
  EmbeddedAssetTable assets;
  std::string page_policy;  // the context's policy with the table's inline script hashes
  std::thread::id main_thread;
  std::atomic<bool> looping{false};

  // Work for the main thread, run in the order it was posted.
  std::mutex queue_mutex;
  std::deque<std::function<void()>> queue;
  bool drain_scheduled = false;
  bool loop_ended = false;

  mutable std::mutex state_mutex;
  std::optional<int> exit_status;
  std::map<std::string, bool, std::less<>> window_visible;  // label -> visible as last asked
  std::set<std::string, std::less<>> tray_ids;              // created or being created
  ScreenCache screens;                                      // readable from any thread

  // The bits of a file the pages download (a backup, a panel file): owner-only while the library is.
  std::function<mode_t()> download_mode;

  // Main thread only.
  WebKitWebContext* web_context = nullptr;
  std::map<std::string, GtkWindowRecord, std::less<>> windows;
  FileDrags drags;
  TrayIndicators trays;

  Impl(GtkShell& s, EmbeddedAssetTable table);

  // ---- The main-thread queue (gtk_shell.cpp) ----

  bool on_main() const { return std::this_thread::get_id() == main_thread; }
  // Runs `work` on the main thread, after the work queued before it: at once when already there, the loop
  // runs and nothing waits in the queue, else queued. Running it ahead of queued work would let a call
  // made later (a HUD hide, a newer title) be overtaken by an older one still waiting.
  void dispatch(std::function<void()> work);
  void enqueue(std::function<void()> work);
  static gboolean drain_cb(gpointer data);
  void drain();
  void destroy_all();

  // ---- Windows (windows.cpp) ----

  ShellStatus window_op(std::string_view label, std::function<void(GtkWindowRecord&)> op);
  void create_window(const WindowDeclaration& declaration, const std::string& bridge_script);
  static gboolean delete_event_cb(GtkWidget*, GdkEvent*, gpointer data);
  void forget_window(const std::string& label);
  // The window's _GTK_THEME_VARIANT: "light" or "dark", removed for "" (the window follows the system).
  void set_window_theme(const std::string& label, const std::string& theme);
  void destroy_windows();

  // ---- The page bridge (page_bridge.cpp) ----

  // The web context every window's page runs in, serving the embedded assets on the program's scheme.
  void create_web_context();
  // The view of one window with the bridge script, its message handlers and the navigation policy.
  WebKitWebView* create_page_view(const WindowDeclaration& declaration, const std::string& bridge_script,
                                  WebKitUserContentManager*& content);
  static void scheme_request_cb(WebKitURISchemeRequest* request, gpointer data);
  void serve(WebKitURISchemeRequest* request);
  static gboolean decide_policy_cb(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer);
  static gboolean script_message_cb(WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer data);
  void on_script_message(const std::string& label, JSCValue* value, WebKitScriptMessageReply* reply);
  static void reject(WebKitScriptMessageReply* reply, std::string_view text);
  static void theme_message_cb(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data);
  // Hands one drag event to the page of that window only.
  void send_drag(const std::string& label, const std::string& payload);
  // Hands an app event to the page of every window.
  void send_event(const std::string& event, const std::string& payload);
};

// A window's label handed to a signal callback, with the shell it belongs to.
struct MessageTarget {
  GtkShell::Impl* impl;
  std::string label;
};

// Connects `callback` to `signal` of `instance` with its own copy of the target, freed with the handler.
void connect_with_target(gpointer instance, const char* signal, GCallback callback, GtkShell::Impl* impl,
                         const std::string& label);

}  // namespace zx
