// The shell's file chooser for the pages' file inputs.

#include "gtk/file_chooser.hpp"

#include <string>
#include <vector>

#include "gtk/file_refusal.hpp"

namespace zx {
namespace {

// WebKit's and GTK's own words, in the user's language as their dialogs had them.
constexpr const char* kWebKitDomain = "WebKitGTK-4.1";
constexpr const char* kGtkDomain = "gtk30";
constexpr const char* kRequestKey = "zx-file-chooser-request";
constexpr const char* kShellKey = "zx-file-chooser-shell";

// GTK's chooser remembers that the user once typed a location (Ctrl+L) and, opening in its "Recent" view,
// focuses its location entry although the entry is not shown. GtkWindow hands every key to the focus first:
// the unrealized entry swallows it ("gtk_widget_event: assertion 'WIDGET_REALIZED_FOR_EVENT (widget, event)'
// failed"), so the first Ctrl+L or typed letter was lost. While the focus is such a widget, the key goes the
// window's way (mnemonics and accelerators, the focus and its parents, the window's own bindings) past the
// widgets that are not shown: Ctrl+L reaches the chooser, which shows and focuses the entry.
gboolean key_event_cb(GtkWidget* dialog, GdkEventKey* event, gpointer) {
  GtkWindow* window = GTK_WINDOW(dialog);
  GtkWidget* focus = gtk_window_get_focus(window);
  if (focus == nullptr || gtk_widget_get_realized(focus)) return GDK_EVENT_PROPAGATE;
  if (event->type == GDK_KEY_PRESS && gtk_window_activate_key(window, event)) return GDK_EVENT_STOP;
  for (GtkWidget* widget = focus; widget != nullptr && widget != dialog;
       widget = gtk_widget_get_parent(widget)) {
    if (gtk_widget_get_realized(widget) && gtk_widget_is_sensitive(widget) &&
        gtk_widget_event(widget, reinterpret_cast<GdkEvent*>(event)))
      return GDK_EVENT_STOP;
  }
  gtk_bindings_activate_event(G_OBJECT(dialog), event);
  return GDK_EVENT_STOP;
}

std::vector<std::string> chosen_paths(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  GSList* names = gtk_file_chooser_get_filenames(chooser);
  for (GSList* n = names; n != nullptr; n = n->next) paths.emplace_back(static_cast<const char*>(n->data));
  g_slist_free_full(names, g_free);
  return paths;
}

// A box over the chooser naming the file and why it cannot be used, in the page's language; the chooser
// stays open behind it.
void show_refusal(GtkWindow* chooser, const std::string& path, std::string_view reason) {
  gchar* name = g_filename_display_basename(path.c_str());
  GtkWidget* box =
      gtk_message_dialog_new(chooser, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                             GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s", name);
  g_free(name);
  const std::string text(reason);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(box), "%s", text.c_str());
  g_signal_connect(box, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(box);
}

void response_cb(GtkDialog* dialog, gint response, gpointer) {
  auto* request = static_cast<WebKitFileChooserRequest*>(g_object_get_data(G_OBJECT(dialog), kRequestKey));
  if (response != GTK_RESPONSE_ACCEPT) {
    webkit_file_chooser_request_cancel(request);
    gtk_widget_destroy(GTK_WIDGET(dialog));
    return;
  }
  const std::vector<std::string> paths = chosen_paths(GTK_FILE_CHOOSER(dialog));
  if (paths.empty()) return;
  for (const auto& path : paths) {
    if (auto refusal = file_refusal(path)) {
      const auto* shell = static_cast<const Shell*>(g_object_get_data(G_OBJECT(dialog), kShellKey));
      show_refusal(GTK_WINDOW(dialog), path, refusal_text(*refusal, page_language_english(*shell)));
      return;
    }
  }
  std::vector<const gchar*> names;
  for (const auto& path : paths) names.push_back(path.c_str());
  names.push_back(nullptr);
  webkit_file_chooser_request_select_files(request, names.data());
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

gboolean run_file_chooser_cb(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer shell) {
  const bool many = webkit_file_chooser_request_get_select_multiple(request);
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      g_dgettext(kWebKitDomain, many ? "Select Files" : "Select File"),
      gtk_widget_is_toplevel(toplevel) ? GTK_WINDOW(toplevel) : nullptr, GTK_FILE_CHOOSER_ACTION_OPEN,
      g_dgettext(kGtkDomain, "_Cancel"), GTK_RESPONSE_CANCEL, g_dgettext(kGtkDomain, "_Open"),
      GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_file_chooser_set_select_multiple(chooser, many);
  if (GtkFileFilter* filter = webkit_file_chooser_request_get_mime_types_filter(request))
    gtk_file_chooser_set_filter(chooser, filter);
  if (const gchar* const* selected = webkit_file_chooser_request_get_selected_files(request);
      selected && *selected)
    gtk_file_chooser_select_filename(chooser, selected[0]);
  // The request lives as long as the dialog; one it never answered is cancelled when it goes.
  g_object_set_data_full(G_OBJECT(dialog), kRequestKey, g_object_ref(request), g_object_unref);
  g_object_set_data(G_OBJECT(dialog), kShellKey, shell);
  g_signal_connect(dialog, "response", G_CALLBACK(response_cb), nullptr);
  g_signal_connect(dialog, "key-press-event", G_CALLBACK(key_event_cb), nullptr);
  g_signal_connect(dialog, "key-release-event", G_CALLBACK(key_event_cb), nullptr);
  gtk_widget_show(dialog);
  return TRUE;
}

}  // namespace

void run_own_file_chooser(WebKitWebView* view, Shell& shell) {
  // The shell outlives its windows and their choosers.
  g_signal_connect(view, "run-file-chooser", G_CALLBACK(run_file_chooser_cb), &shell);
}

}  // namespace zx
