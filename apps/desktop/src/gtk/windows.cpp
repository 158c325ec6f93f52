// The shell's GTK windows: each declared window with its page view, the close button handed to the
// program, the window's light or dark look, and the window operations the program asks for by label.

#include <gdk/gdkx.h>

#include <cmath>
#include <string>
#include <utility>

#include "gtk/shell_impl.hpp"

namespace zx {
namespace {

// Prefix joined in front of each declaration's url when its page is loaded, so every window's page
// loads under this one origin.
constexpr std::string_view kPageOrigin = "zentravox://localhost/";
// Beyond any screen: a size or position further out is a caller's mistake.
constexpr double kMaxWindowExtent = 100000;
// Bound on the absolute x or y that set_window_position accepts; a larger value is rejected before
// anything is queued.
constexpr double kMaxWindowOffset = 1e6;

}  // namespace

std::string no_window(std::string_view label) {
  return "no window " + std::string(label);
}

// Checks the label against window_visible on the calling thread and fails at once when it is
// unknown; otherwise it queues op through dispatch and reports success straight away. The op runs
// later and looks the record up again, so a window forgotten or removed in between is skipped
// silently. A success result therefore means only that the op was queued.
ShellStatus GtkShell::Impl::window_op(std::string_view label, std::function<void(GtkWindowRecord&)> op) {
  if (!shell.has_window(label)) return std::unexpected(no_window(label));
  // The label is copied into a string because the caller's view may no longer be valid when the
  // queued lambda runs.
  dispatch([this, label = std::string(label), op = std::move(op)] {
    const auto it = windows.find(label);
    if (it != windows.end() && it->second.window != nullptr) op(it->second);
  });
  return {};
}

void GtkShell::Impl::create_window(const WindowDeclaration& declaration, const std::string& bridge_script) {
  GtkWindowRecord record;
  record.declaration = declaration;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), declaration.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(declaration.size.width),
                              static_cast<int>(declaration.size.height));
  gtk_window_set_resizable(GTK_WINDOW(window), declaration.resizable);
  if (declaration.min_size) {
    // Only the minimum size is hinted; no maximum or aspect is set.
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(declaration.min_size->width);
    hints.min_height = static_cast<int>(declaration.min_size->height);
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_decorated(GTK_WINDOW(window), declaration.decorations);
  gtk_window_set_keep_above(GTK_WINDOW(window), declaration.always_on_top);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), declaration.skip_taskbar);
  // The one skip_taskbar flag drives both the taskbar hint and the pager hint.
  gtk_window_set_skip_pager_hint(GTK_WINDOW(window), declaration.skip_taskbar);
  if (!declaration.focusable) {
    gtk_window_set_accept_focus(GTK_WINDOW(window), FALSE);
    gtk_window_set_focus_on_map(GTK_WINDOW(window), FALSE);
  }
  // A transparent window gets the screen's RGBA visual when one exists, paints its own background,
  // and is also stuck to every workspace.
  if (declaration.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(window);
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window, rgba);
    gtk_widget_set_app_paintable(window, TRUE);
    gtk_window_stick(GTK_WINDOW(window));
  }

  // create_page_view fills record.content as it builds the view, which then becomes the window's
  // only child.
  record.view = create_page_view(declaration, bridge_script, record.content);
  drags.attach(record.view, declaration.label);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(record.view));
  // The delete handler receives a target carrying this shell and the label, so the callback can
  // tell which window is closing.
  connect_with_target(window, "delete-event", G_CALLBACK(delete_event_cb), this, declaration.label);
  gtk_widget_show(GTK_WIDGET(record.view));
  // For example, a declaration url of "index.html" loads the prefix followed by "index.html".
  const std::string uri = std::string(kPageOrigin) + declaration.url;
  webkit_web_view_load_uri(record.view, uri.c_str());
  record.window = window;
  {
    // window_visible is guarded by state_mutex because has_window, window_visible and mark_visible
    // read or change it under the same lock; adding the label here is what makes has_window true.
    std::lock_guard lock(state_mutex);
    window_visible[declaration.label] = declaration.visible;
  }
  if (declaration.visible) gtk_widget_show(window);
  windows.insert_or_assign(declaration.label, record);
}

// Gives the program's window-event handler a chance to set prevent_close. Returning TRUE stops GTK
// from destroying the window. Returning FALSE first forgets the window and then lets GTK destroy
// it.
gboolean GtkShell::Impl::delete_event_cb(GtkWidget*, GdkEvent*, gpointer data) {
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

// Dropping the label from window_visible makes later window operations fail at once. The record is
// kept, with null pointers, so ops already queued find it and skip it.
void GtkShell::Impl::forget_window(const std::string& label) {
  {
    std::lock_guard lock(state_mutex);
    window_visible.erase(label);
  }
  const auto it = windows.find(label);
  if (it == windows.end()) return;
  it->second.window = nullptr;  // GTK destroys it after the delete event
  it->second.view = nullptr;
}

// Acts only on a live window whose view currently shows one of its own pages, and only on X11. The
// window is realized first so a GdkWindow exists. An empty theme deletes the variant property; any
// other value, such as "dark", is set as the variant.
void GtkShell::Impl::set_window_theme(const std::string& label, const std::string& theme) {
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

// Destroys every window still alive, then empties the map. window_visible is not touched here.
void GtkShell::Impl::destroy_windows() {
  for (auto& [label, record] : windows) {
    if (record.window != nullptr) gtk_widget_destroy(record.window);
  }
  windows.clear();
}

// ---- The shell's window operations: checked at once, carried out on the main thread ----

bool GtkShell::has_window(std::string_view label) const {
  // True from create_window until forget_window, whether the window is shown or hidden.
  std::lock_guard lock(impl_->state_mutex);
  return impl_->window_visible.contains(label);
}

// False both for an unknown label and for a hidden window.
bool GtkShell::window_visible(std::string_view label) const {
  std::lock_guard lock(impl_->state_mutex);
  const auto it = impl_->window_visible.find(label);
  return it != impl_->window_visible.end() && it->second;
}

namespace {
// Updates only an existing entry and never adds one, so a forgotten window does not come back.
void mark_visible(GtkShell::Impl& d, std::string_view label, bool visible) {
  std::lock_guard lock(d.state_mutex);
  if (const auto it = d.window_visible.find(label); it != d.window_visible.end()) it->second = visible;
}
}  // namespace

// A focusable window is presented, which raises and focuses it. A non-focusable one is only shown,
// so it does not take the focus.
ShellStatus GtkShell::show_window(std::string_view label) {
  auto status = impl_->window_op(label, [](GtkWindowRecord& w) {
    if (w.declaration.focusable) {
      gtk_window_present(GTK_WINDOW(w.window));
    } else {
      gtk_widget_show(w.window);
    }
  });
  // The visible flag changes as soon as the op is queued, before the main thread actually shows
  // the window.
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

// NaN, infinite, below 1 or above kMaxWindowExtent is rejected before queueing. Each side is then
// rounded to the nearest integer, so 800.5 becomes 801.
ShellStatus GtkShell::set_window_size(std::string_view label, LogicalSize size) {
  if (!std::isfinite(size.width) || !std::isfinite(size.height) || size.width < 1 || size.height < 1 ||
      size.width > kMaxWindowExtent || size.height > kMaxWindowExtent) {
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

// Both coordinates must be finite and within ±kMaxWindowOffset, and are rounded to the nearest
// pixel.
ShellStatus GtkShell::set_window_position(std::string_view label, LogicalPoint position) {
  if (!std::isfinite(position.x) || !std::isfinite(position.y) || std::abs(position.x) > kMaxWindowOffset ||
      std::abs(position.y) > kMaxWindowOffset) {
    return std::unexpected("invalid window position");
  }
  return impl_->window_op(label, [position](GtkWindowRecord& w) {
    gtk_window_move(GTK_WINDOW(w.window), static_cast<int>(std::lround(position.x)),
                    static_cast<int>(std::lround(position.y)));
  });
}

// Uses the primary monitor, or else monitor 0, and does nothing if neither exists. Centering uses
// the work area, so panels are left out. Example: work area 0,0 1920x1040 and window 800x600 give
// position 560,220.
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
      // A null region restores the default input shape, so the window takes clicks again.
      gtk_widget_input_shape_combine_region(w.window, nullptr);
    }
  });
}

// Sticking keeps the window on every workspace; unsticking returns it to one.
ShellStatus GtkShell::set_visible_on_all_workspaces(std::string_view label, bool visible) {
  return impl_->window_op(label, [visible](GtkWindowRecord& w) {
    if (visible) {
      gtk_window_stick(GTK_WINDOW(w.window));
    } else {
      gtk_window_unstick(GTK_WINDOW(w.window));
    }
  });
}

}  // namespace zx
