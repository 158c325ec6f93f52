#pragma once

// What the shell knows of the displays: the monitors with their work areas, which one is the main display,
// and where the pointer is. GDK may be asked only on the main thread, so that thread refreshes a copy every
// tenth of a second and callers on any thread read the copy.

#include <gtk/gtk.h>

#include <cstddef>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/shell.hpp"

namespace zx {

class ScreenCache {
 public:
  ScreenCache() = default;
  ScreenCache(const ScreenCache&) = delete;
  ScreenCache& operator=(const ScreenCache&) = delete;

  // Main thread: reads the displays now and keeps them fresh until `stop`.
  void start();
  void stop();

  std::vector<Monitor> monitors() const;
  std::expected<MonitorLayout, std::string> layout() const;
  // In physical pixels.
  std::expected<LogicalPoint, std::string> cursor() const;

 private:
  struct Snapshot {
    std::vector<Monitor> monitors;
    std::vector<MonitorArea> work_areas;
    std::optional<std::size_t> main;
    std::optional<LogicalPoint> cursor;  // physical pixels
  };

  void refresh();
  static gboolean refresh_cb(gpointer data);

  mutable std::mutex mutex_;
  Snapshot snapshot_;
  guint timer_ = 0;  // main thread only
};

}  // namespace zx
