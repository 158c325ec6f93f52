#pragma once

// The tray icons: one Ayatana indicator each, its picture written to a private folder (the indicator takes
// a file), and its menu built as a GTK menu whose items call the icon's menu handler. Main thread only.

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/shell.hpp"

namespace zx {

class TrayIndicators {
 public:
  TrayIndicators() = default;
  TrayIndicators(const TrayIndicators&) = delete;
  TrayIndicators& operator=(const TrayIndicators&) = delete;

  // An icon of that id that exists already is kept as it is.
  void create(TrayIconSpec spec);
  void set_menu(std::string_view id, const Menu& menu);
  void set_tooltip(std::string_view id, std::string_view tooltip);
  // Takes every icon off the tray and removes the pictures.
  void destroy_all();

 private:
  struct Record {
    TrayIconSpec spec;
    AppIndicator* indicator = nullptr;
    GtkWidget* menu = nullptr;
  };
  struct MenuTarget {
    TrayIndicators* trays;
    std::string tray_id;
    std::string item_id;
  };

  std::string write_icon(const std::string& id, const std::optional<ShellIcon>& icon);
  static void menu_item_cb(GtkMenuItem*, gpointer data);
  GtkWidget* build_menu(const std::string& tray_id, const std::vector<MenuEntry>& entries);
  void attach_menu(Record& tray, const Menu& menu);

  std::map<std::string, Record, std::less<>> trays_;
  std::string icon_dir_;
};

}  // namespace zx
