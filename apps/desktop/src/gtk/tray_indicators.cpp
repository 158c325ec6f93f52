// The tray icons of the shell on a real display, and the shell's tray operations that reach them.

#include "gtk/tray_indicators.hpp"

#include <glib/gstdio.h>
#include <unistd.h>

#include <cstdint>

#include "gtk/shell_impl.hpp"

namespace zx {
namespace {

// Without a StatusNotifierWatcher on the session bus the indicator falls back to a status icon in the XEmbed
// tray, and names it right after creating it. Naming a shown status icon hides, unrealizes and shows its
// embedded window (a GtkPlug) again, and a GtkPlug's unmap leaves the window's count of configure requests
// not yet answered as it was: the new X window is thawed once more than it was frozen when it is mapped, and
// GDK reports "gdk_window_thaw_toplevel_updates: assertion ... failed" (the count stays at zero; nothing
// else goes wrong). That count is the toolkit's own; nothing of ours reaches it. That one line is dropped
// here, every other message of GDK goes out as before.
constexpr const char* kFallbackThawComplaint =
    "gdk_window_thaw_toplevel_updates: assertion 'window->update_and_descendants_freeze_count > 0' failed";

void gdk_message_cb(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
  if (message != nullptr && g_str_equal(message, kFallbackThawComplaint)) return;
  g_log_default_handler(domain, level, message, nullptr);
}

}  // namespace

void TrayIndicators::create(TrayIconSpec spec) {
  const std::string id = spec.id;
  if (trays_.contains(id)) return;
  static const guint gdk_handler =
      g_log_set_handler("Gdk", GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
                        gdk_message_cb, nullptr);
  (void)gdk_handler;
  const std::string icon = write_icon(id, spec.icon);
  Record tray;
  // The icon by its file path: adding a theme folder instead trips over the theme's search path in the
  // indicator library.
  tray.indicator = app_indicator_new(id.c_str(), icon.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  app_indicator_set_title(tray.indicator, spec.tooltip.c_str());
  app_indicator_set_status(tray.indicator, APP_INDICATOR_STATUS_ACTIVE);
  const Menu menu = spec.menu;
  tray.spec = std::move(spec);
  auto& stored = trays_.insert_or_assign(id, std::move(tray)).first->second;
  attach_menu(stored, menu);
}

void TrayIndicators::set_menu(std::string_view id, const Menu& menu) {
  const auto it = trays_.find(id);
  if (it != trays_.end()) attach_menu(it->second, menu);
}

void TrayIndicators::set_tooltip(std::string_view id, std::string_view tooltip) {
  const auto it = trays_.find(id);
  if (it == trays_.end()) return;
  it->second.spec.tooltip = std::string(tooltip);
  app_indicator_set_title(it->second.indicator, it->second.spec.tooltip.c_str());
}

void TrayIndicators::destroy_all() {
  for (auto& [id, tray] : trays_) {
    if (tray.indicator != nullptr) {
      app_indicator_set_status(tray.indicator, APP_INDICATOR_STATUS_PASSIVE);
      g_object_unref(tray.indicator);
    }
    if (tray.menu != nullptr) g_object_unref(tray.menu);
  }
  trays_.clear();
  if (!icon_dir_.empty()) {
    if (GDir* dir = g_dir_open(icon_dir_.c_str(), 0, nullptr)) {
      while (const char* name = g_dir_read_name(dir)) g_remove((icon_dir_ + "/" + name).c_str());
      g_dir_close(dir);
    }
    g_rmdir(icon_dir_.c_str());
  }
}

std::string TrayIndicators::write_icon(const std::string& id, const std::optional<ShellIcon>& icon) {
  if (icon_dir_.empty()) {
    icon_dir_ = std::string(g_get_user_runtime_dir()) + "/zentravox-" + std::to_string(::getpid());
    g_mkdir_with_parents(icon_dir_.c_str(), 0700);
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
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(image.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                               static_cast<int>(image.width), static_cast<int>(image.height),
                                               static_cast<int>(image.width * 4), nullptr, nullptr);
  const std::string file = icon_dir_ + "/" + id + "-icon.png";
  gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  return file;
}

void TrayIndicators::menu_item_cb(GtkMenuItem*, gpointer data) {
  auto* target = static_cast<MenuTarget*>(data);
  const auto it = target->trays->trays_.find(target->tray_id);
  if (it == target->trays->trays_.end() || !it->second.spec.on_menu_event) return;
  // The handler may replace this very menu (and with it `target`); it works on copies.
  auto handler = it->second.spec.on_menu_event;
  const std::string item_id = target->item_id;
  handler(item_id);
}

GtkWidget* TrayIndicators::build_menu(const std::string& tray_id, const std::vector<MenuEntry>& entries) {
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

void TrayIndicators::attach_menu(Record& tray, const Menu& menu) {
  GtkWidget* built = build_menu(tray.spec.id, menu.entries);
  g_object_ref_sink(built);
  app_indicator_set_menu(tray.indicator, GTK_MENU(built));
  if (tray.menu != nullptr) g_object_unref(tray.menu);
  tray.menu = built;
}

// ---- The shell's tray operations: checked at once, carried out on the main thread ----

bool GtkShell::has_tray(std::string_view id) const {
  std::lock_guard lock(impl_->state_mutex);
  return impl_->tray_ids.contains(id);
}

ShellStatus GtkShell::create_tray(TrayIconSpec spec) {
  {
    std::lock_guard lock(impl_->state_mutex);
    if (!impl_->tray_ids.insert(spec.id).second) return std::unexpected("tray icon " + spec.id + " exists");
  }
  impl_->dispatch([d = impl_.get(), spec = std::move(spec)]() mutable { d->trays.create(std::move(spec)); });
  return {};
}

ShellStatus GtkShell::set_tray_menu(std::string_view id, Menu menu) {
  impl_->dispatch(
      [d = impl_.get(), id = std::string(id), menu = std::move(menu)] { d->trays.set_menu(id, menu); });
  return {};
}

ShellStatus GtkShell::set_tray_tooltip(std::string_view id, std::string_view tooltip) {
  impl_->dispatch([d = impl_.get(), id = std::string(id), tooltip = std::string(tooltip)] {
    d->trays.set_tooltip(id, tooltip);
  });
  return {};
}

}  // namespace zx
