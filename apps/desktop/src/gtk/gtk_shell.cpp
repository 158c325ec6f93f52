// The shell on a real display as a whole: its event loop with the queue of work for the main thread, the
// order in which windows, tray and pages come up and go down, and what it answers of the program's place
// on the desktop. Windows, pages, drags, downloads, the file chooser, the command key, the tray and the
// screens have files of their own.

#include "gtk/gtk_shell.hpp"

#include <string>
#include <utility>

#include "gtk/bridge_script.hpp"
#include "gtk/shell_impl.hpp"
#include "shell/resource_dir.hpp"

namespace zx {

// The drag object gets a callback that captures this and forwards each drag, with its window label
// and payload, to send_drag.
GtkShell::Impl::Impl(GtkShell& s, EmbeddedAssetTable table)
    : shell(s),
      assets(table),
      drags([this](const std::string& label, const std::string& payload) { send_drag(label, payload); }) {}

// Work runs inline only when the loop runs, the caller is the main thread and the queue is empty;
// a call from another thread, or from the main thread before run sets looping, is always queued.
void GtkShell::Impl::dispatch(std::function<void()> work) {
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

// Once run sets loop_ended, work is dropped. drain_scheduled keeps at most one idle source
// pending; before looping is set, work only piles up and run schedules the drain itself.
void GtkShell::Impl::enqueue(std::function<void()> work) {
  std::lock_guard lock(queue_mutex);
  if (loop_ended) return;
  queue.push_back(std::move(work));
  if (!drain_scheduled && looping.load()) {
    drain_scheduled = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, &Impl::drain_cb, this, nullptr);
  }
}

gboolean GtkShell::Impl::drain_cb(gpointer data) {
  static_cast<Impl*>(data)->drain();
  return G_SOURCE_REMOVE;
}

// Each item is taken under the lock but run outside it, so work may post more work, which runs in
// the same pass; drain_scheduled is cleared only on seeing the queue empty under the lock, so a
// racing enqueue is either picked up here or schedules a new source.
void GtkShell::Impl::drain() {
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

void GtkShell::Impl::destroy_all() {
  drags.clear();
  trays.destroy_all();
  destroy_windows();
  if (web_context != nullptr) g_object_unref(web_context);
  web_context = nullptr;
}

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

  d.create_web_context();
  std::string script(kBridgeScript);
  // The version becomes JSON text, so a string version lands in the script quoted and escaped;
  // only the first placeholder is replaced.
  const std::string version = nlohmann::json(context.version).dump();
  script.replace(script.find("@APP_VERSION@"), std::string_view("@APP_VERSION@").size(), version);
  for (const auto& declaration : context.windows) d.create_window(declaration, script);
  d.screens.start();

  // Set before setup so work posted from setup or the Ready handler schedules a drain; the block
  // below covers work queued before this point.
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
  // An exit requested during setup or Ready skips the loop; the queued quit closure then finds
  // gtk_main_level at 0 and does nothing.
  if (!exit_now) gtk_main();
  d.drain();

  int status = 0;
  {
    std::lock_guard lock(d.state_mutex);
    status = d.exit_status.value_or(0);
  }
  if (d.handlers.on_run_event) d.handlers.on_run_event(*this, RunEvent{RunEvent::Kind::Exit, status});
  // Runs work the Exit handlers posted before enqueue starts dropping everything.
  d.drain();
  {
    std::lock_guard lock(d.queue_mutex);
    d.loop_ended = true;
    d.queue.clear();
  }
  d.looping = false;
  d.screens.stop();
  d.destroy_all();
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  return status;
}

// Only the first request counts; later statuses are ignored. The quit is queued, so it runs after
// work posted before it.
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

// Unlike dispatch, this always queues, even on the main thread with an empty queue.
void GtkShell::post_to_main(std::function<void()> work) {
  impl_->enqueue(std::move(work));
}

// There is no Dock here: both policies keep the windows and the tray as they are.
ShellStatus GtkShell::set_activation_policy(AppActivationPolicy) {
  return {};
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

}  // namespace zx
