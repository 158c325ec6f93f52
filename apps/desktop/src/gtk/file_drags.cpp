// File drags from other programs onto the shell's windows, turned into the page's drag events.

#include "gtk/file_drags.hpp"

#include <string_view>
#include <vector>

#include "bridge/uri_list.hpp"

namespace zx {
namespace {

// Whether any of the targets the drag offers is the "text/uri-list" atom, the format file managers
// use for files.
bool offers_uri_list(GdkDragContext* context) {
  const GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
  for (GList* t = gdk_drag_context_list_targets(context); t != nullptr; t = t->next) {
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list) return true;
  }
  return false;
}

}  // namespace

// Each of the four handlers gets its own Target, deleted by the closure's destroy function when
// the handler is disconnected; each holds a plain pointer back to this FileDrags.
void FileDrags::attach(WebKitWebView* view, const std::string& label) {
  const std::pair<const char*, GCallback> signals[] = {
      {"drag-motion", G_CALLBACK(motion_cb)},
      {"drag-leave", G_CALLBACK(leave_cb)},
      {"drag-drop", G_CALLBACK(drop_cb)},
      {"drag-data-received", G_CALLBACK(data_received_cb)},
  };
  for (const auto& [name, callback] : signals) {
    g_signal_connect_data(
        view, name, callback, new Target{this, label},
        [](gpointer data, GClosure*) { delete static_cast<Target*>(data); }, GConnectFlags(0));
  }
}

void FileDrags::clear() {
  // Removing the waiting idle sources keeps leave_idle_cb from running on erased state; those
  // "leave" events are never sent.
  for (auto& [label, state] : states_) {
    if (state.leave_source != 0) g_source_remove(state.leave_source);
  }
  states_.clear();
}

gboolean FileDrags::motion_cb(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time,
                              gpointer data) {
  if (!offers_uri_list(context)) return FALSE;  // text and page-internal drags stay the view's
  auto* target = static_cast<Target*>(data);
  // operator[] makes a fresh State the first time a window sees a drag.
  State& drag = target->drags->states_[target->label];
  // A motion after a leave means the drag came back, so the pending "leave" is cancelled and
  // "hover" is not repeated.
  if (drag.leave_source != 0) {
    g_source_remove(drag.leave_source);
    drag.leave_source = 0;
  }
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  if (!drag.hovering) {
    drag.hovering = true;
    target->drags->deliver_(target->label, drag_event_json("hover"));
  }
  // Stopping the emission keeps WebKit's view from treating the files as a navigation.
  g_signal_stop_emission_by_name(widget, "drag-motion");
  return TRUE;
}

// GTK sends "drag-leave" just before "drag-drop": the page hears "leave" only when no drop follows.
void FileDrags::leave_cb(GtkWidget* widget, GdkDragContext*, guint, gpointer data) {
  auto* target = static_cast<Target*>(data);
  State& drag = target->drags->states_[target->label];
  if (!drag.hovering) return;
  g_signal_stop_emission_by_name(widget, "drag-leave");
  if (drag.leave_source != 0) g_source_remove(drag.leave_source);
  // "leave" waits for idle so a following "drag-drop" can set `dropping` first: leave then drop
  // sends nothing, while leave alone sends "leave" and clears `hovering`.
  drag.leave_source =
      g_idle_add_full(G_PRIORITY_DEFAULT, &FileDrags::leave_idle_cb, new Target{target->drags, target->label},
                      [](gpointer p) { delete static_cast<Target*>(p); });
}

gboolean FileDrags::leave_idle_cb(gpointer data) {
  auto* leave = static_cast<Target*>(data);
  State& state = leave->drags->states_[leave->label];
  // Zeroed because returning G_SOURCE_REMOVE ends the source, and nothing may remove it again.
  state.leave_source = 0;
  if (state.hovering && !state.dropping) {
    state.hovering = false;
    leave->drags->deliver_(leave->label, drag_event_json("leave"));
  }
  return G_SOURCE_REMOVE;
}

gboolean FileDrags::drop_cb(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time,
                            gpointer data) {
  if (!offers_uri_list(context)) return FALSE;
  auto* target = static_cast<Target*>(data);
  // Marks the coming "drag-data-received" as this drop's answer and not a request of the view's
  // own.
  target->drags->states_[target->label].dropping = true;
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
  g_signal_stop_emission_by_name(widget, "drag-drop");
  return TRUE;
}

void FileDrags::data_received_cb(GtkWidget* widget, GdkDragContext* context, gint, gint,
                                 GtkSelectionData* selection, guint, guint time, gpointer data) {
  auto* target = static_cast<Target*>(data);
  State& drag = target->drags->states_[target->label];
  if (!drag.dropping) return;  // data the view asked for itself
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  // The reset also clears `hovering`, so a leave idle still queued finds nothing to report.
  drag = State{};
  std::vector<std::string> paths;
  const gint length = gtk_selection_data_get_length(selection);
  const guchar* bytes = gtk_selection_data_get_data(selection);
  // Empty or absent data still sends a "drop", with no paths.
  if (length > 0 && bytes != nullptr) {
    paths = read_uri_list(
        std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length)));
  }
  // Success with delete FALSE: the source keeps its files, as for a copy.
  gtk_drag_finish(context, TRUE, FALSE, time);
  target->drags->deliver_(target->label, drag_event_json("drop", paths));
}

}  // namespace zx
