#pragma once

// Files dragged onto a window from another program (a file manager offering "text/uri-list") reach that
// window's page as drag events: "hover" once while over it, "leave" when the drag goes away without a
// drop, "drop" with the paths. They never reach the view as a navigation; text and page-internal drags
// stay the view's. Main thread only.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <string>

namespace zx {

class FileDrags {
 public:
  // Hands one drag event (its JSON payload) to the page of the window `label`.
  using Deliver = std::function<void(const std::string& label, const std::string& payload)>;

  explicit FileDrags(Deliver deliver) : deliver_(std::move(deliver)) {}
  FileDrags(const FileDrags&) = delete;
  FileDrags& operator=(const FileDrags&) = delete;

  // Takes the file drags over `view`, the view of the window `label`.
  void attach(WebKitWebView* view, const std::string& label);
  // Drops every drag under way, with the "leave" events still waiting to be sent.
  void clear();

 private:
  // A file drag over one window: whether the page was told "hover", and whether a drop asked for the data.
  struct State {
    bool hovering = false;
    bool dropping = false;
    guint leave_source = 0;
  };
  struct Target {
    FileDrags* drags;
    std::string label;
  };

  static gboolean motion_cb(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time,
                            gpointer data);
  static void leave_cb(GtkWidget* widget, GdkDragContext*, guint, gpointer data);
  static gboolean leave_idle_cb(gpointer data);
  static gboolean drop_cb(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data);
  static void data_received_cb(GtkWidget* widget, GdkDragContext* context, gint, gint,
                               GtkSelectionData* selection, guint, guint time, gpointer data);

  Deliver deliver_;
  std::map<std::string, State, std::less<>> states_;
};

}  // namespace zx
