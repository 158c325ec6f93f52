// Super held reaches the pages as Meta, the modifier WebKitGTK reports as `metaKey`.

#include "gtk/command_key.hpp"

namespace zx {
namespace {

// Runs before the view's own handler, which turns the event into the page's key event.
gboolean key_event_cb(GtkWidget*, GdkEvent* event, gpointer) {
  GdkEventKey& key = event->key;
  if ((key.state & GDK_SUPER_MASK) != 0) key.state = GdkModifierType(key.state | GDK_META_MASK);
  return FALSE;
}

}  // namespace

void report_super_as_command_key(WebKitWebView* view) {
  g_signal_connect(view, "key-press-event", G_CALLBACK(key_event_cb), nullptr);
  g_signal_connect(view, "key-release-event", G_CALLBACK(key_event_cb), nullptr);
}

}  // namespace zx
