#include "gtk/gtk_shell.hpp"

#include <fcntl.h>
#include <gdk/gdkx.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "assets/embedded_assets.hpp"
#include "base/file_read.hpp"
#include "bridge/bridge_message.hpp"
#include "bridge/bridge_messages.hpp"
#include "bridge/download_target.hpp"
#include "bridge/uri_list.hpp"
#include "gtk/bridge_script.hpp"
#include "shell/resource_dir.hpp"
#include "util/message_template.hpp"
#include "util/utf8.hpp"

namespace zx {
namespace {

constexpr const char* kScheme = "zentravox";
constexpr std::string_view kPageOrigin = "zentravox://localhost/";
constexpr guint kCacheRefreshMs = 100;

std::string no_window(std::string_view label) {
  return "no window " + std::string(label);
}

bool own_page(const char* uri) {
  return uri != nullptr && std::string_view(uri).starts_with("zentravox:");
}

// A file our own page offers for download: a blob address it made itself.
bool own_blob(const char* uri) {
  return uri != nullptr && std::string_view(uri).starts_with("blob:zentravox:");
}

constexpr std::size_t kUserDirsLimit = 64 * 1024;

// The user's download folder, read afresh for every download (the environment may change under tests).
std::filesystem::path user_download_folder() {
  const char* home = std::getenv("HOME");
  if (home == nullptr) return {};
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const std::filesystem::path config_dir = config != nullptr && config[0] == '/'
                                               ? std::filesystem::path(config)
                                               : std::filesystem::path(home) / ".config";
  auto text = read_regular_file(config_dir / "user-dirs.dirs", kUserDirsLimit);
  const std::string dirs = text && *text ? **text : std::string();
  return download_folder(home, dirs);
}

// One download on its way: WebKit writes into a private folder; the finished bytes are copied into the
// destination, created exclusively when the download began.
struct PendingDownload {
  std::filesystem::path destination;
  UniqueFd fd;
  std::filesystem::path scratch;
  bool failed = false;

  ~PendingDownload() {
    std::error_code ignored;
    if (!scratch.empty()) std::filesystem::remove_all(scratch, ignored);
  }
};

constexpr const char* kPendingKey = "zx-pending-download";

bool copy_into(const std::filesystem::path& from, int to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return false;
  UniqueFd source(in);
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(source.get(), buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(to, buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      done += w;
    }
  }
}

gboolean decide_destination_cb(WebKitDownload* download, gchar* suggested, gpointer) {
  auto created = create_download_file(user_download_folder(), suggested != nullptr ? suggested : "");
  gchar* scratch = created ? g_dir_make_tmp("zentravox-download-XXXXXX", nullptr) : nullptr;
  if (!created || scratch == nullptr) {
    if (created) ::unlink(created->path.c_str());
    g_free(scratch);
    webkit_download_cancel(download);
    return TRUE;
  }
  auto* pending = new PendingDownload{created->path, std::move(created->fd), scratch, false};
  g_free(scratch);
  g_object_set_data_full(G_OBJECT(download), kPendingKey, pending,
                         [](gpointer p) { delete static_cast<PendingDownload*>(p); });
  gchar* uri = g_filename_to_uri((pending->scratch / "part").c_str(), nullptr, nullptr);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

void download_failed_cb(WebKitDownload* download, GError*, gpointer) {
  if (auto* pending = static_cast<PendingDownload*>(g_object_get_data(G_OBJECT(download), kPendingKey)))
    pending->failed = true;
}

void download_finished_cb(WebKitDownload* download, gpointer) {
  auto* pending = static_cast<PendingDownload*>(g_object_get_data(G_OBJECT(download), kPendingKey));
  if (pending == nullptr) return;
  const bool ok = !pending->failed && copy_into(pending->scratch / "part", pending->fd.get());
  pending->fd.reset();
  // A failed download leaves nothing behind, not even the name it had taken.
  if (!ok) ::unlink(pending->destination.c_str());
  g_object_set_data(G_OBJECT(download), kPendingKey, nullptr);
}

void download_started_cb(WebKitWebContext*, WebKitDownload* download, gpointer) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  if (!own_blob(request != nullptr ? webkit_uri_request_get_uri(request) : nullptr)) {
    webkit_download_cancel(download);
    return;
  }
  webkit_download_set_allow_overwrite(download, FALSE);
  g_signal_connect(download, "decide-destination", G_CALLBACK(decide_destination_cb), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(download_failed_cb), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(download_finished_cb), nullptr);
}

// Event names: the characters the front end's listeners use ("zentravox://event").
bool valid_event_name(std::string_view event) {
  return !event.empty() && std::ranges::all_of(event, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

struct GtkWindowRecord {
  WindowDeclaration declaration;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
};

// A file drag over one window: whether the page was told "hover", and whether a drop asked for the data.
struct DragState {
  bool hovering = false;
  bool dropping = false;
  guint leave_source = 0;
};

bool offers_uri_list(GdkDragContext* context) {
  const GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
  for (GList* t = gdk_drag_context_list_targets(context); t != nullptr; t = t->next) {
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list) return true;
  }
  return false;
}

struct TrayRecord {
  TrayIconSpec spec;
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
};

struct ScreenCache {
  std::vector<Monitor> monitors;
  std::vector<MonitorArea> work_areas;
  std::optional<std::size_t> main;
  std::optional<LogicalPoint> cursor;  // physical pixels
};

}  // namespace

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
  ScreenCache screen;

  // Main thread only.
  WebKitWebContext* web_context = nullptr;
  std::map<std::string, GtkWindowRecord, std::less<>> windows;
  std::map<std::string, DragState, std::less<>> drags;
  std::map<std::string, TrayRecord, std::less<>> trays;
  std::string icon_dir;
  guint cache_timer = 0;

  Impl(GtkShell& s, EmbeddedAssetTable table) : shell(s), assets(table) {}

  bool on_main() const { return std::this_thread::get_id() == main_thread; }

  // Runs `work` on the main thread, after the work queued before it: at once when already there, the loop
  // runs and nothing waits in the queue, else queued. Running it ahead of queued work would let a call
  // made later (a HUD hide, a newer title) be overtaken by an older one still waiting.
  void dispatch(std::function<void()> work) {
    if (looping.load() && on_main()) {
      bool waiting = false;
      {
        std::lock_guard lock(queue_mutex);
        waiting = !queue.empty();
      }
      if (!waiting) {
        work();
        return;
      }
    }
    enqueue(std::move(work));
  }

  void enqueue(std::function<void()> work) {
    std::lock_guard lock(queue_mutex);
    if (loop_ended) return;
    queue.push_back(std::move(work));
    if (!drain_scheduled && looping.load()) {
      drain_scheduled = true;
      g_idle_add_full(G_PRIORITY_DEFAULT, &Impl::drain_cb, this, nullptr);
    }
  }

  static gboolean drain_cb(gpointer data) {
    static_cast<Impl*>(data)->drain();
    return G_SOURCE_REMOVE;
  }

  void drain() {
    for (;;) {
      std::function<void()> work;
      {
        std::lock_guard lock(queue_mutex);
        if (queue.empty()) {
          drain_scheduled = false;
          return;
        }
        work = std::move(queue.front());
        queue.pop_front();
      }
      work();
    }
  }

  ShellStatus window_op(std::string_view label, std::function<void(GtkWindowRecord&)> op) {
    if (!shell.has_window(label)) return std::unexpected(no_window(label));
    dispatch([this, label = std::string(label), op = std::move(op)] {
      const auto it = windows.find(label);
      if (it != windows.end() && it->second.window != nullptr) op(it->second);
    });
    return {};
  }

  // ---- Screen cache ----

  void refresh_screen_cache() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return;
    ScreenCache cache;
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) {
      GdkMonitor* monitor = gdk_display_get_monitor(display, i);
      const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
      GdkRectangle geometry;
      GdkRectangle work;
      gdk_monitor_get_geometry(monitor, &geometry);
      gdk_monitor_get_workarea(monitor, &work);
      const char* model = gdk_monitor_get_model(monitor);
      cache.monitors.push_back(Monitor{model != nullptr ? model : "", geometry.x * scale, geometry.y * scale,
                                       static_cast<std::uint32_t>(std::max(0, geometry.width * scale)),
                                       static_cast<std::uint32_t>(std::max(0, geometry.height * scale)),
                                       static_cast<double>(scale)});
      cache.work_areas.push_back(MonitorArea{work.x * scale, work.y * scale,
                                             static_cast<std::uint32_t>(std::max(0, work.width * scale)),
                                             static_cast<std::uint32_t>(std::max(0, work.height * scale))});
      if (monitor == primary) cache.main = static_cast<std::size_t>(i);
    }
    // Without a primary monitor (a plain X server) the first one stands for the main display.
    if (!cache.main && !cache.monitors.empty()) cache.main = 0;
    if (GdkSeat* seat = gdk_display_get_default_seat(display)) {
      if (GdkDevice* pointer = gdk_seat_get_pointer(seat)) {
        int x = 0;
        int y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        GdkMonitor* under = gdk_display_get_monitor_at_point(display, x, y);
        const int scale = under != nullptr ? std::max(1, gdk_monitor_get_scale_factor(under)) : 1;
        cache.cursor = LogicalPoint{static_cast<double>(x * scale), static_cast<double>(y * scale)};
      }
    }
    std::lock_guard lock(state_mutex);
    screen = std::move(cache);
  }

  static gboolean cache_cb(gpointer data) {
    static_cast<Impl*>(data)->refresh_screen_cache();
    return G_SOURCE_CONTINUE;
  }

  // ---- Pages ----

  static void scheme_request_cb(WebKitURISchemeRequest* request, gpointer data) {
    static_cast<Impl*>(data)->serve(request);
  }

  void serve(WebKitURISchemeRequest* request) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    const EmbeddedAsset* asset = find_embedded_asset(assets, path != nullptr ? path : "");
    auto bytes = asset != nullptr ? asset_bytes(*asset) : std::unexpected(std::string("not found"));
    if (!bytes) {
      GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s", bytes.error().c_str());
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    const auto size = static_cast<gint64>(bytes->size());
    GBytes* body = g_bytes_new(bytes->data(), bytes->size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    g_bytes_unref(body);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    g_object_unref(stream);
    const std::string mime(asset->mime.substr(0, asset->mime.find(';')));
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", std::string(asset->mime).c_str());
    if (!page_policy.empty())
      soup_message_headers_append(headers, "Content-Security-Policy", page_policy.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
  }

  static gboolean decide_policy_cb(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && own_blob(uri)) {
      webkit_policy_decision_download(decision);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !own_page(uri)) {
      webkit_policy_decision_ignore(decision);
    } else {
      webkit_policy_decision_use(decision);
    }
    return TRUE;
  }

  struct MessageTarget {
    Impl* impl;
    std::string label;
  };

  static gboolean script_message_cb(WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer data) {
    auto* target = static_cast<MessageTarget*>(data);
    target->impl->on_script_message(target->label, value, reply);
    return TRUE;
  }

  void on_script_message(const std::string& label, JSCValue* value, WebKitScriptMessageReply* reply) {
    const auto it = windows.find(label);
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
    const std::string name = call->name;
    Invocation invocation(name, std::move(call->args), std::move(resolver));
    if (!handlers.on_invocation || !handlers.on_invocation(shell, std::move(invocation))) {
      // Not a command: the invocation was dropped unanswered, so the shell answers for it.
      enqueue([reply, js, text = fill_message(kCommandNotFound, name)] {
        webkit_script_message_reply_return_error_message(reply, text.c_str());
        webkit_script_message_reply_unref(reply);
        g_object_unref(js);
      });
    }
  }

  static void reject(WebKitScriptMessageReply* reply, std::string_view text) {
    webkit_script_message_reply_return_error_message(reply, std::string(text).c_str());
  }

  static gboolean delete_event_cb(GtkWidget*, GdkEvent*, gpointer data) {
    auto* target = static_cast<MessageTarget*>(data);
    WindowEvent event;
    event.label = target->label;
    event.kind = WindowEventKind::CloseRequested;
    if (target->impl->handlers.on_window_event)
      target->impl->handlers.on_window_event(target->impl->shell, event);
    if (event.prevent_close) return TRUE;
    target->impl->forget_window(target->label);
    return FALSE;
  }

  void forget_window(const std::string& label) {
    {
      std::lock_guard lock(state_mutex);
      window_visible.erase(label);
    }
    const auto it = windows.find(label);
    if (it == windows.end()) return;
    it->second.window = nullptr;  // GTK destroys it after the delete event
    it->second.view = nullptr;
  }

  // ---- File drags and the window theme, answered by the shell itself ----

  // Hands one drag event to the page of that window only.
  void send_drag(const std::string& label, const std::string& payload) {
    const auto it = windows.find(label);
    if (it == windows.end() || it->second.view == nullptr ||
        !own_page(webkit_web_view_get_uri(it->second.view)))
      return;
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert(&args, "payload", "s", payload.c_str());
    webkit_web_view_call_async_javascript_function(
        it->second.view,
        "window.__ZENTRAVOX_BRIDGE__ && window.__ZENTRAVOX_BRIDGE__.__dispatchDrag(payload);", -1,
        g_variant_dict_end(&args), nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  static gboolean drag_motion_cb(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time,
                                 gpointer data) {
    if (!offers_uri_list(context)) return FALSE;  // text and page-internal drags stay the view's
    auto* target = static_cast<MessageTarget*>(data);
    DragState& drag = target->impl->drags[target->label];
    if (drag.leave_source != 0) {
      g_source_remove(drag.leave_source);
      drag.leave_source = 0;
    }
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    if (!drag.hovering) {
      drag.hovering = true;
      target->impl->send_drag(target->label, drag_event_json("hover"));
    }
    g_signal_stop_emission_by_name(widget, "drag-motion");
    return TRUE;
  }

  struct LeaveTarget {
    Impl* impl;
    std::string label;
  };

  // GTK sends "drag-leave" just before "drag-drop": the page hears "leave" only when no drop follows.
  static void drag_leave_cb(GtkWidget* widget, GdkDragContext*, guint, gpointer data) {
    auto* target = static_cast<MessageTarget*>(data);
    DragState& drag = target->impl->drags[target->label];
    if (!drag.hovering) return;
    g_signal_stop_emission_by_name(widget, "drag-leave");
    if (drag.leave_source != 0) g_source_remove(drag.leave_source);
    drag.leave_source = g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
          auto* leave = static_cast<LeaveTarget*>(p);
          DragState& state = leave->impl->drags[leave->label];
          state.leave_source = 0;
          if (state.hovering && !state.dropping) {
            state.hovering = false;
            leave->impl->send_drag(leave->label, drag_event_json("leave"));
          }
          return G_SOURCE_REMOVE;
        },
        new LeaveTarget{target->impl, target->label},
        [](gpointer p) { delete static_cast<LeaveTarget*>(p); });
  }

  static gboolean drag_drop_cb(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time,
                               gpointer data) {
    if (!offers_uri_list(context)) return FALSE;
    auto* target = static_cast<MessageTarget*>(data);
    target->impl->drags[target->label].dropping = true;
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
    g_signal_stop_emission_by_name(widget, "drag-drop");
    return TRUE;
  }

  static void drag_data_received_cb(GtkWidget* widget, GdkDragContext* context, gint, gint,
                                    GtkSelectionData* selection, guint, guint time, gpointer data) {
    auto* target = static_cast<MessageTarget*>(data);
    DragState& drag = target->impl->drags[target->label];
    if (!drag.dropping) return;  // data the view asked for itself
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    drag = DragState{};
    std::vector<std::string> paths;
    const gint length = gtk_selection_data_get_length(selection);
    const guchar* bytes = gtk_selection_data_get_data(selection);
    if (length > 0 && bytes != nullptr) {
      paths = read_uri_list(
          std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length)));
    }
    gtk_drag_finish(context, TRUE, FALSE, time);
    target->impl->send_drag(target->label, drag_event_json("drop", paths));
  }

  static void theme_message_cb(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* target = static_cast<MessageTarget*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    char* raw = jsc_value_to_string(value);
    const std::string theme = raw != nullptr ? raw : "";
    g_free(raw);
    if (theme != "light" && theme != "dark" && !theme.empty()) return;
    target->impl->set_window_theme(target->label, theme);
  }

  // The window's _GTK_THEME_VARIANT: "light" or "dark", removed for "" (the window follows the system).
  void set_window_theme(const std::string& label, const std::string& theme) {
    const auto it = windows.find(label);
    if (it == windows.end() || it->second.window == nullptr) return;
    const auto view = it->second.view;
    if (view == nullptr || !own_page(webkit_web_view_get_uri(view))) return;
    gtk_widget_realize(it->second.window);
    GdkWindow* gdk_window = gtk_widget_get_window(it->second.window);
    if (gdk_window == nullptr || !GDK_IS_X11_WINDOW(gdk_window)) return;
    if (theme.empty()) {
      gdk_property_delete(gdk_window, gdk_atom_intern_static_string("_GTK_THEME_VARIANT"));
    } else {
      gdk_x11_window_set_theme_variant(gdk_window, const_cast<char*>(theme.c_str()));
    }
  }

  void create_window(const WindowDeclaration& declaration, const std::string& bridge_script) {
    GtkWindowRecord record;
    record.declaration = declaration;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), declaration.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(declaration.size.width),
                                static_cast<int>(declaration.size.height));
    gtk_window_set_resizable(GTK_WINDOW(window), declaration.resizable);
    if (declaration.min_size) {
      GdkGeometry hints{};
      hints.min_width = static_cast<int>(declaration.min_size->width);
      hints.min_height = static_cast<int>(declaration.min_size->height);
      gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_decorated(GTK_WINDOW(window), declaration.decorations);
    gtk_window_set_keep_above(GTK_WINDOW(window), declaration.always_on_top);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), declaration.skip_taskbar);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(window), declaration.skip_taskbar);
    if (!declaration.focusable) {
      gtk_window_set_accept_focus(GTK_WINDOW(window), FALSE);
      gtk_window_set_focus_on_map(GTK_WINDOW(window), FALSE);
    }
    if (declaration.transparent) {
      GdkScreen* screen = gtk_widget_get_screen(window);
      if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window, rgba);
      gtk_widget_set_app_paintable(window, TRUE);
      gtk_window_stick(GTK_WINDOW(window));
    }

    record.content = webkit_user_content_manager_new();
    const char* allow[] = {"zentravox://*/*", nullptr};
    WebKitUserScript* script =
        webkit_user_script_new(bridge_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(record.content, script);
    webkit_user_script_unref(script);
    auto* target = new MessageTarget{this, declaration.label};
    const std::string signal =
        "script-message-with-reply-received::" + std::string(kBridgeScriptMessageHandler);
    g_signal_connect_data(
        record.content, signal.c_str(), G_CALLBACK(script_message_cb), target,
        [](gpointer data, GClosure*) { delete static_cast<MessageTarget*>(data); }, GConnectFlags(0));
    webkit_user_content_manager_register_script_message_handler_with_reply(
        record.content, std::string(kBridgeScriptMessageHandler).c_str(), nullptr);
    auto* theme_target = new MessageTarget{this, declaration.label};
    const std::string theme_signal = "script-message-received::" + std::string(kThemeMessageHandler);
    g_signal_connect_data(
        record.content, theme_signal.c_str(), G_CALLBACK(theme_message_cb), theme_target,
        [](gpointer data, GClosure*) { delete static_cast<MessageTarget*>(data); }, GConnectFlags(0));
    webkit_user_content_manager_register_script_message_handler(record.content,
                                                                std::string(kThemeMessageHandler).c_str());

    record.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                               "user-content-manager", record.content, nullptr));
    g_object_unref(record.content);  // the view keeps it
    if (declaration.transparent) {
      const GdkRGBA clear{0, 0, 0, 0};
      webkit_web_view_set_background_color(record.view, &clear);
    }
    g_signal_connect(record.view, "decide-policy", G_CALLBACK(decide_policy_cb), nullptr);
    // Files dragged onto the window go to its page as drag events, never to the view as a navigation.
    const std::pair<const char*, GCallback> drag_signals[] = {
        {"drag-motion", G_CALLBACK(drag_motion_cb)},
        {"drag-leave", G_CALLBACK(drag_leave_cb)},
        {"drag-drop", G_CALLBACK(drag_drop_cb)},
        {"drag-data-received", G_CALLBACK(drag_data_received_cb)},
    };
    for (const auto& [name, callback] : drag_signals) {
      g_signal_connect_data(
          record.view, name, callback, new MessageTarget{this, declaration.label},
          [](gpointer data, GClosure*) { delete static_cast<MessageTarget*>(data); }, GConnectFlags(0));
    }
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(record.view));
    auto* close_target = new MessageTarget{this, declaration.label};
    g_signal_connect_data(
        window, "delete-event", G_CALLBACK(delete_event_cb), close_target,
        [](gpointer data, GClosure*) { delete static_cast<MessageTarget*>(data); }, GConnectFlags(0));
    gtk_widget_show(GTK_WIDGET(record.view));
    const std::string uri = std::string(kPageOrigin) + declaration.url;
    webkit_web_view_load_uri(record.view, uri.c_str());
    record.window = window;
    {
      std::lock_guard lock(state_mutex);
      window_visible[declaration.label] = declaration.visible;
    }
    if (declaration.visible) gtk_widget_show(window);
    windows.insert_or_assign(declaration.label, record);
  }

  // ---- Tray ----

  std::string write_tray_icon(const std::string& id, const std::optional<ShellIcon>& icon) {
    if (icon_dir.empty()) {
      icon_dir = std::string(g_get_user_runtime_dir()) + "/zentravox-" + std::to_string(::getpid());
      g_mkdir_with_parents(icon_dir.c_str(), 0700);
    }
    ShellIcon image;
    if (icon && icon->width > 0 && icon->height > 0 &&
        icon->rgba.size() == std::size_t{icon->width} * icon->height * 4) {
      image = *icon;
    } else {
      // A plain disc, so the icon is visible even without the application's own image.
      image.width = image.height = 22;
      image.rgba.assign(22 * 22 * 4, 0);
      for (std::uint32_t y = 0; y < 22; ++y) {
        for (std::uint32_t x = 0; x < 22; ++x) {
          const double dx = x - 10.5;
          const double dy = y - 10.5;
          if (dx * dx + dy * dy > 100) continue;
          std::uint8_t* p = &image.rgba[(y * 22 + x) * 4];
          p[0] = 0x2b, p[1] = 0x6c, p[2] = 0xf0, p[3] = 0xff;
        }
      }
    }
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(
        image.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
        static_cast<int>(image.height), static_cast<int>(image.width * 4), nullptr, nullptr);
    const std::string file = icon_dir + "/" + id + "-icon.png";
    gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr);
    g_object_unref(pixbuf);
    return file;
  }

  struct MenuTarget {
    Impl* impl;
    std::string tray_id;
    std::string item_id;
  };

  static void menu_item_cb(GtkMenuItem*, gpointer data) {
    auto* target = static_cast<MenuTarget*>(data);
    const auto it = target->impl->trays.find(target->tray_id);
    if (it == target->impl->trays.end() || !it->second.spec.on_menu_event) return;
    // The handler may replace this very menu (and with it `target`); it works on copies.
    auto handler = it->second.spec.on_menu_event;
    const std::string item_id = target->item_id;
    handler(item_id);
  }

  GtkWidget* build_menu(const std::string& tray_id, const std::vector<MenuEntry>& entries) {
    GtkWidget* menu = gtk_menu_new();
    for (const auto& entry : entries) {
      GtkWidget* item = nullptr;
      switch (entry.kind) {
        case MenuEntry::Kind::Separator:
          item = gtk_separator_menu_item_new();
          break;
        case MenuEntry::Kind::Check:
          // Labels are literal: no mnemonic, so "A_B" stays as written.
          item = gtk_check_menu_item_new_with_label(entry.text.c_str());
          gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);
          break;
        case MenuEntry::Kind::Submenu:
          item = gtk_menu_item_new_with_label(entry.text.c_str());
          gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), build_menu(tray_id, entry.children));
          break;
        case MenuEntry::Kind::Item:
          item = gtk_menu_item_new_with_label(entry.text.c_str());
          break;
      }
      if (entry.kind != MenuEntry::Kind::Separator) {
        gtk_widget_set_name(item, entry.id.c_str());
        gtk_widget_set_sensitive(item, entry.enabled);
      }
      if (entry.kind == MenuEntry::Kind::Item || entry.kind == MenuEntry::Kind::Check) {
        g_signal_connect_data(
            item, "activate", G_CALLBACK(menu_item_cb), new MenuTarget{this, tray_id, entry.id},
            [](gpointer data, GClosure*) { delete static_cast<MenuTarget*>(data); }, GConnectFlags(0));
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    gtk_widget_show_all(menu);
    return menu;
  }

  void set_menu(TrayRecord& tray, const Menu& menu) {
    GtkWidget* built = build_menu(tray.spec.id, menu.entries);
    g_object_ref_sink(built);
    app_indicator_set_menu(tray.indicator, GTK_MENU(built));
    if (tray.menu != nullptr) g_object_unref(tray.menu);
    tray.menu = built;
  }

  void destroy_all() {
    for (auto& [label, drag] : drags) {
      if (drag.leave_source != 0) g_source_remove(drag.leave_source);
    }
    drags.clear();
    for (auto& [id, tray] : trays) {
      if (tray.indicator != nullptr) {
        app_indicator_set_status(tray.indicator, APP_INDICATOR_STATUS_PASSIVE);
        g_object_unref(tray.indicator);
      }
      if (tray.menu != nullptr) g_object_unref(tray.menu);
    }
    trays.clear();
    for (auto& [label, record] : windows) {
      if (record.window != nullptr) gtk_widget_destroy(record.window);
    }
    windows.clear();
    if (web_context != nullptr) g_object_unref(web_context);
    web_context = nullptr;
    if (!icon_dir.empty()) {
      if (GDir* dir = g_dir_open(icon_dir.c_str(), 0, nullptr)) {
        while (const char* name = g_dir_read_name(dir)) g_remove((icon_dir + "/" + name).c_str());
        g_dir_close(dir);
      }
      g_rmdir(icon_dir.c_str());
    }
  }
};

bool GtkShell::display_available() {
  return gtk_init_check(nullptr, nullptr);
}

GtkShell::GtkShell(EmbeddedAssetTable assets) : impl_(std::make_unique<Impl>(*this, assets)) {}

GtkShell::~GtkShell() = default;

int GtkShell::run(const AppContext& context, ShellHandlers handlers) {
  Impl& d = *impl_;
  if (!gtk_init_check(nullptr, nullptr)) return 1;
  d.main_thread = std::this_thread::get_id();
  d.context = context;
  d.page_policy = context.content_security_policy.empty()
                      ? std::string()
                      : page_security_policy(d.assets, context.content_security_policy);
  d.handlers = std::move(handlers);

  d.web_context = webkit_web_context_new_ephemeral();
  webkit_web_context_register_uri_scheme(d.web_context, kScheme, &Impl::scheme_request_cb, &d, nullptr);
  g_signal_connect(d.web_context, "download-started", G_CALLBACK(download_started_cb), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(d.web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  std::string script(kBridgeScript);
  const std::string version = nlohmann::json(context.version).dump();
  script.replace(script.find("@APP_VERSION@"), std::string_view("@APP_VERSION@").size(), version);
  for (const auto& declaration : context.windows) d.create_window(declaration, script);
  d.refresh_screen_cache();
  d.cache_timer = g_timeout_add(kCacheRefreshMs, &Impl::cache_cb, &d);

  d.looping = true;
  if (d.handlers.setup) d.handlers.setup(*this);
  if (d.handlers.on_run_event) d.handlers.on_run_event(*this, RunEvent{RunEvent::Kind::Ready, 0});
  {
    std::lock_guard lock(d.queue_mutex);
    if (!d.queue.empty() && !d.drain_scheduled) {
      d.drain_scheduled = true;
      g_idle_add_full(G_PRIORITY_DEFAULT, &Impl::drain_cb, &d, nullptr);
    }
  }
  bool exit_now = false;
  {
    std::lock_guard lock(d.state_mutex);
    exit_now = d.exit_status.has_value();
  }
  if (!exit_now) gtk_main();
  d.drain();

  int status = 0;
  {
    std::lock_guard lock(d.state_mutex);
    status = d.exit_status.value_or(0);
  }
  if (d.handlers.on_run_event) d.handlers.on_run_event(*this, RunEvent{RunEvent::Kind::Exit, status});
  d.drain();
  {
    std::lock_guard lock(d.queue_mutex);
    d.loop_ended = true;
    d.queue.clear();
  }
  d.looping = false;
  g_source_remove(d.cache_timer);
  d.destroy_all();
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  return status;
}

void GtkShell::request_exit(int status) {
  Impl& d = *impl_;
  {
    std::lock_guard lock(d.state_mutex);
    if (d.exit_status) return;
    d.exit_status = status;
  }
  d.enqueue([] {
    if (gtk_main_level() > 0) gtk_main_quit();
  });
}

void GtkShell::post_to_main(std::function<void()> work) {
  impl_->enqueue(std::move(work));
}

bool GtkShell::has_window(std::string_view label) const {
  std::lock_guard lock(impl_->state_mutex);
  return impl_->window_visible.contains(label);
}

bool GtkShell::window_visible(std::string_view label) const {
  std::lock_guard lock(impl_->state_mutex);
  const auto it = impl_->window_visible.find(label);
  return it != impl_->window_visible.end() && it->second;
}

namespace {
void mark_visible(GtkShell::Impl& d, std::string_view label, bool visible) {
  std::lock_guard lock(d.state_mutex);
  if (const auto it = d.window_visible.find(label); it != d.window_visible.end()) it->second = visible;
}
}  // namespace

ShellStatus GtkShell::show_window(std::string_view label) {
  auto status = impl_->window_op(label, [](GtkWindowRecord& w) {
    if (w.declaration.focusable) {
      gtk_window_present(GTK_WINDOW(w.window));
    } else {
      gtk_widget_show(w.window);
    }
  });
  if (status) mark_visible(*impl_, label, true);
  return status;
}

ShellStatus GtkShell::hide_window(std::string_view label) {
  auto status = impl_->window_op(label, [](GtkWindowRecord& w) { gtk_widget_hide(w.window); });
  if (status) mark_visible(*impl_, label, false);
  return status;
}

ShellStatus GtkShell::unminimize_window(std::string_view label) {
  return impl_->window_op(label, [](GtkWindowRecord& w) { gtk_window_deiconify(GTK_WINDOW(w.window)); });
}

ShellStatus GtkShell::focus_window(std::string_view label) {
  return impl_->window_op(label, [](GtkWindowRecord& w) { gtk_window_present(GTK_WINDOW(w.window)); });
}

ShellStatus GtkShell::set_window_title(std::string_view label, std::string_view title) {
  return impl_->window_op(label, [title = std::string(title)](GtkWindowRecord& w) {
    gtk_window_set_title(GTK_WINDOW(w.window), title.c_str());
  });
}

ShellStatus GtkShell::set_window_size(std::string_view label, LogicalSize size) {
  if (!std::isfinite(size.width) || !std::isfinite(size.height) || size.width < 1 || size.height < 1 ||
      size.width > 100000 || size.height > 100000) {
    return std::unexpected("invalid window size");
  }
  return impl_->window_op(label, [size](GtkWindowRecord& w) {
    const int width = static_cast<int>(std::lround(size.width));
    const int height = static_cast<int>(std::lround(size.height));
    // A window that may not be resized by the user is still sized by the program.
    gtk_widget_set_size_request(w.window, width, height);
    gtk_window_resize(GTK_WINDOW(w.window), width, height);
  });
}

ShellStatus GtkShell::set_window_position(std::string_view label, LogicalPoint position) {
  if (!std::isfinite(position.x) || !std::isfinite(position.y) || std::abs(position.x) > 1e6 ||
      std::abs(position.y) > 1e6) {
    return std::unexpected("invalid window position");
  }
  return impl_->window_op(label, [position](GtkWindowRecord& w) {
    gtk_window_move(GTK_WINDOW(w.window), static_cast<int>(std::lround(position.x)),
                    static_cast<int>(std::lround(position.y)));
  });
}

ShellStatus GtkShell::center_window(std::string_view label) {
  return impl_->window_op(label, [](GtkWindowRecord& w) {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
    if (monitor == nullptr) return;
    GdkRectangle work;
    gdk_monitor_get_workarea(monitor, &work);
    int width = 0;
    int height = 0;
    gtk_window_get_size(GTK_WINDOW(w.window), &width, &height);
    gtk_window_move(GTK_WINDOW(w.window), work.x + (work.width - width) / 2,
                    work.y + (work.height - height) / 2);
  });
}

ShellStatus GtkShell::set_always_on_top(std::string_view label, bool on) {
  return impl_->window_op(label,
                          [on](GtkWindowRecord& w) { gtk_window_set_keep_above(GTK_WINDOW(w.window), on); });
}

ShellStatus GtkShell::set_ignore_cursor_events(std::string_view label, bool ignore) {
  return impl_->window_op(label, [ignore](GtkWindowRecord& w) {
    // An empty input shape lets every click through to the window below.
    if (ignore) {
      cairo_region_t* empty = cairo_region_create();
      gtk_widget_input_shape_combine_region(w.window, empty);
      cairo_region_destroy(empty);
    } else {
      gtk_widget_input_shape_combine_region(w.window, nullptr);
    }
  });
}

ShellStatus GtkShell::set_visible_on_all_workspaces(std::string_view label, bool visible) {
  return impl_->window_op(label, [visible](GtkWindowRecord& w) {
    if (visible) {
      gtk_window_stick(GTK_WINDOW(w.window));
    } else {
      gtk_window_unstick(GTK_WINDOW(w.window));
    }
  });
}

// There is no Dock here: both policies keep the windows and the tray as they are.
ShellStatus GtkShell::set_activation_policy(AppActivationPolicy) {
  return {};
}

std::vector<Monitor> GtkShell::monitors() const {
  std::lock_guard lock(impl_->state_mutex);
  return impl_->screen.monitors;
}

std::expected<MonitorLayout, std::string> GtkShell::monitor_layout() const {
  std::lock_guard lock(impl_->state_mutex);
  if (impl_->screen.monitors.empty()) return std::unexpected("no monitors");
  return MonitorLayout{impl_->screen.monitors, impl_->screen.work_areas, impl_->screen.main};
}

std::expected<LogicalPoint, std::string> GtkShell::cursor_position() const {
  std::lock_guard lock(impl_->state_mutex);
  if (!impl_->screen.cursor) return std::unexpected("cursor position unavailable");
  return *impl_->screen.cursor;
}

std::optional<std::filesystem::path> GtkShell::resource_dir() const {
  return program_resource_dir();
}

std::optional<ShellIcon> GtkShell::default_window_icon() const {
  return impl_->context.default_window_icon;
}

std::expected<std::filesystem::path, std::string> GtkShell::desktop_dir() const {
  const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DESKTOP);
  if (dir == nullptr) return std::unexpected("no Desktop folder");
  return std::filesystem::path(dir);
}

bool GtkShell::has_tray(std::string_view id) const {
  std::lock_guard lock(impl_->state_mutex);
  return impl_->tray_ids.contains(id);
}

ShellStatus GtkShell::create_tray(TrayIconSpec spec) {
  {
    std::lock_guard lock(impl_->state_mutex);
    if (!impl_->tray_ids.insert(spec.id).second) return std::unexpected("tray icon " + spec.id + " exists");
  }
  impl_->dispatch([d = impl_.get(), spec = std::move(spec)]() mutable {
    const std::string id = spec.id;
    if (d->trays.contains(id)) return;
    const std::string icon = d->write_tray_icon(id, spec.icon);
    TrayRecord tray;
    // The icon by its file path: adding a theme folder instead trips over the theme's search path in the
    // indicator library.
    tray.indicator = app_indicator_new(id.c_str(), icon.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    app_indicator_set_title(tray.indicator, spec.tooltip.c_str());
    app_indicator_set_status(tray.indicator, APP_INDICATOR_STATUS_ACTIVE);
    const Menu menu = spec.menu;
    tray.spec = std::move(spec);
    auto& stored = d->trays.insert_or_assign(id, std::move(tray)).first->second;
    d->set_menu(stored, menu);
  });
  return {};
}

ShellStatus GtkShell::set_tray_menu(std::string_view id, Menu menu) {
  impl_->dispatch([d = impl_.get(), id = std::string(id), menu = std::move(menu)] {
    const auto it = d->trays.find(id);
    if (it != d->trays.end()) d->set_menu(it->second, menu);
  });
  return {};
}

ShellStatus GtkShell::set_tray_tooltip(std::string_view id, std::string_view tooltip) {
  impl_->dispatch([d = impl_.get(), id = std::string(id), tooltip = std::string(tooltip)] {
    const auto it = d->trays.find(id);
    if (it == d->trays.end()) return;
    it->second.spec.tooltip = tooltip;
    app_indicator_set_title(it->second.indicator, tooltip.c_str());
  });
  return {};
}

ShellStatus GtkShell::emit(std::string_view event, std::string_view payload_json) {
  if (!valid_event_name(event)) return std::unexpected("invalid event name " + std::string(event));
  impl_->dispatch([d = impl_.get(), event = std::string(event), payload = std::string(payload_json)] {
    for (auto& [label, record] : d->windows) {
      if (record.view == nullptr || !own_page(webkit_web_view_get_uri(record.view))) continue;
      GVariantDict args;
      g_variant_dict_init(&args, nullptr);
      g_variant_dict_insert(&args, "event", "s", event.c_str());
      g_variant_dict_insert(&args, "payload", "s", decode_utf8_lossy(payload).c_str());
      webkit_web_view_call_async_javascript_function(
          record.view,
          "window.__ZENTRAVOX_BRIDGE__ && window.__ZENTRAVOX_BRIDGE__.__dispatch(event, payload);", -1,
          g_variant_dict_end(&args), nullptr, nullptr, nullptr, nullptr, nullptr);
    }
  });
  return {};
}

}  // namespace zx
