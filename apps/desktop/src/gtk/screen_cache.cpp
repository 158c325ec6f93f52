// The displays and the pointer as the shell reports them, read on the main thread for every thread.

#include "gtk/screen_cache.hpp"

#include <algorithm>
#include <cstdint>

#include "gtk/shell_impl.hpp"

namespace zx {
namespace {

// Readers may see monitors or a pointer position up to one period old.
constexpr guint kRefreshMs = 100;

}  // namespace

void ScreenCache::start() {
  // One synchronous refresh fills the snapshot before any caller reads it; the timer id is kept
  // for stop.
  refresh();
  timer_ = g_timeout_add(kRefreshMs, &ScreenCache::refresh_cb, this);
}

void ScreenCache::stop() {
  // Resetting timer_ makes a second stop harmless instead of removing a stale source id.
  if (timer_ != 0) g_source_remove(timer_);
  timer_ = 0;
}

gboolean ScreenCache::refresh_cb(gpointer data) {
  static_cast<ScreenCache*>(data)->refresh();
  // The timer keeps running until stop removes it.
  return G_SOURCE_CONTINUE;
}

// A new snapshot is built without the lock and swapped in under it, so readers never see half of
// one; with no display the old snapshot stays.
void ScreenCache::refresh() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return;
  Snapshot cache;
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    // GDK gives geometry in application pixels; multiplying by the scale, at least 1, gives
    // physical ones. A 1920x1080 monitor at x 1920 with scale 2 becomes 3840x2160 at x 3840.
    const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
    GdkRectangle geometry;
    GdkRectangle work;
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work);
    const char* model = gdk_monitor_get_model(monitor);
    // A negative width or height is clamped to 0 before the unsigned cast.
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
      // The pointer is scaled by the monitor under it, or by 1 when none is: (100, 50) on a
      // scale-2 monitor becomes (200, 100). Without a seat or pointer the cursor stays empty and
      // cursor() answers an error.
      gdk_device_get_position(pointer, nullptr, &x, &y);
      GdkMonitor* under = gdk_display_get_monitor_at_point(display, x, y);
      const int scale = under != nullptr ? std::max(1, gdk_monitor_get_scale_factor(under)) : 1;
      cache.cursor = LogicalPoint{static_cast<double>(x * scale), static_cast<double>(y * scale)};
    }
  }
  std::lock_guard lock(mutex_);
  snapshot_ = std::move(cache);
}

std::vector<Monitor> ScreenCache::monitors() const {
  std::lock_guard lock(mutex_);
  return snapshot_.monitors;
}

std::expected<MonitorLayout, std::string> ScreenCache::layout() const {
  std::lock_guard lock(mutex_);
  // An empty list is an error, so a layout always has at least one monitor and a main index.
  if (snapshot_.monitors.empty()) return std::unexpected("no monitors");
  return MonitorLayout{snapshot_.monitors, snapshot_.work_areas, snapshot_.main};
}

std::expected<LogicalPoint, std::string> ScreenCache::cursor() const {
  std::lock_guard lock(mutex_);
  if (!snapshot_.cursor) return std::unexpected("cursor position unavailable");
  return *snapshot_.cursor;
}

// ---- What the shell answers from it ----

std::vector<Monitor> GtkShell::monitors() const {
  return impl_->screens.monitors();
}

std::expected<MonitorLayout, std::string> GtkShell::monitor_layout() const {
  return impl_->screens.layout();
}

std::expected<LogicalPoint, std::string> GtkShell::cursor_position() const {
  return impl_->screens.cursor();
}

}  // namespace zx
