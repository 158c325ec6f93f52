/*
 * Runs once when the shell's event loop is ready and turns the runtime that run_desktop_app_on
 * managed into a running program. It first takes an exclusive lock file in the data directory and
 * publishes the control channel. A held lock hands off to the running instance and quits; any
 * other failure marks the engine as failed and shows a toast. Otherwise it sets up the windows,
 * login item, tray, dictionary and phone server, fills the five source slots in a fixed order,
 * then starts the tick and control-channel threads detached. The returned report names only the
 * threads that actually run.
 */
#include "app/desktop_setup.hpp"

#include "engine/library_change.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "app/backend_worker.hpp"
#include "app/control_channel.hpp"
#include "app/unjoined_threads.hpp"
#include "base/errno_text.hpp"
#include "channel/control_client.hpp"
#include "ninekey/pinyin_dictionary.hpp"
#include "phone_remote/phone_status.hpp"
#include "shell/data_dir.hpp"
#include "shell/main_window.hpp"
#include "shell/shell_messages.hpp"
#include "shell/stderr_line.hpp"
#include "shell/task_edge.hpp"
#include "shell/ui_events.hpp"
#include "tray/tray_menu.hpp"
#include "ui_events/learn_log.hpp"
#include "util/message_template.hpp"

namespace zx {

namespace {

// Phase B: another instance owns the directory (hand off and quit), or the start failed.
void fail_start(Shell& shell, LiveRuntime& runtime, const SetupOptions& options, const InstanceError& error,
                const std::filesystem::path& data_dir) {
  // A held lock means another instance owns this directory. A hidden start only adjusts the
  // activation policy; a visible one asks the running instance, over its control channel, to show
  // itself. The request's result is ignored because this process quits either way.
  if (error.kind == InstanceError::Kind::AlreadyExists) {
    if (options.start_hidden) {
      set_activation_policy_logged(shell, false);
    } else {
      (void)send_control_request(data_dir, "show", nlohmann::json::object());
    }
    // Same order as the quit-signal callback in run_desktop_app: the quit flag first, then the
    // exit request.
    runtime.quit_requested->store(true);
    shell.request_exit(0);
    return;
  }
  const std::string text = fill_message(shell_msg::kStartFailed, error.text);
  write_stderr_line(fill_message(shell_msg::kStartFailedLine, text));
  {
    // The error text and start_failed are written under one engine lock, so a reader never sees
    // one without the other.
    auto engine = runtime.engine->lock();
    engine->library_load_error = text;
    engine->start_failed = true;
  }
  // A hidden start would leave the failure unseen, so the main window is shown before the toast.
  if (options.start_hidden) show_main_window(shell);
  publish_ui_events(shell, UiNotifications{ToastNote{text, true}});
}

void request_tray_refresh(Shell& shell, const DesktopExtensions& extensions) {
  if (extensions.tray.request_tray_refresh) extensions.tray.request_tray_refresh(shell);
}

void create_tray_icon(Shell& shell, LiveRuntime& runtime, const DesktopExtensions& extensions) {
  const TrayHooks& tray = extensions.tray;
  if (!tray.build_tray_menu) return;  // a test's run without the tray
  auto menu = tray.build_tray_menu(shell, runtime);
  if (!menu) {
    write_stderr_line(fill_message(shell_msg::kTrayMenuFailed, menu.error()));
    return;
  }
  TrayIconSpec spec;
  spec.id = std::string(kTrayIconId);
  spec.menu = std::move(*menu);
  if (tray.tooltip) spec.tooltip = tray.tooltip(shell, runtime);
  spec.icon = shell.default_window_icon();
  if (tray.on_tray_event) {
    // The handler is copied into the closure but the shell is captured by reference, so the tray
    // must not outlive the shell.
    spec.on_menu_event = [&shell, handler = tray.on_tray_event](std::string_view item) {
      handler(shell, item);
    };
  }
  spec.on_icon_click = [] {};
  (void)shell.create_tray(std::move(spec));
}

void start_phone(Shell& shell, LiveRuntime& runtime, const DesktopExtensions& extensions) {
  install_phone_remote_logger(default_data_dir());
  // The listener is installed before the enabled check, so status changes reach the UI and the
  // tray even when the server is not started here.
  runtime.phone->state()->set_status_listener(
      [&shell, refresh = extensions.tray.request_tray_refresh](const PhoneStatusChange&) {
        emit_phone_status(shell);
        if (refresh) refresh(shell);
      });
  // A disabled phone remote returns without a tray refresh. A failed start is only logged, and the
  // tray is still refreshed.
  if (!snapshot_phone_config(*runtime.phone->state()).enabled) return;
  if (const auto started = start_phone_server(*runtime.phone); !started) {
    write_stderr_line(fill_message(shell_msg::kPhoneStartFailed, started.error()));
  }
  request_tray_refresh(shell, extensions);
}

// Threads 1 to 5: a source that is built gets its thread and its handle goes into the slot.
template <class Starter, class Handle>
void start_source(const Starter& starter, HandleSlot<Handle>& slot, SourceThreadContext context,
                  SetupReport& report) {
  // An empty starter (tests) or a null handle leaves the slot empty. A handle whose thread could
  // not start still fills the slot but is left out of the report.
  if (!starter) return;
  auto handle = starter(context);
  if (!handle) return;
  if (handle->running()) report.started_threads.push_back(handle->name());
  slot.fill(std::move(handle));
}

// Threads 6 and 7 are never joined; the process ends them.
bool start_unjoined(Shell& shell, const std::string& name, std::function<void()> body) {
  // The counter is raised before the thread exists and lowered when the body returns or when
  // std::thread throws, so it counts threads started and not yet ended. Without a managed
  // UnjoinedThreads nothing is counted.
  auto threads = shell.state<UnjoinedThreads>();
  if (threads) threads->started();
  try {
    std::thread([name, body = std::move(body), threads] {
      set_current_thread_name(name);
      run_at_task_edge(name, body);
      if (threads) threads->ended();
    }).detach();
  } catch (const std::system_error&) {
    if (threads) threads->ended();
    return false;
  }
  return true;
}

}  // namespace

std::expected<UniqueFd, InstanceError> acquire_instance_lock(const std::filesystem::path& data_dir) {
  std::error_code created;
  // An empty data_dir skips creation, and the lock file then resolves relative to the working
  // directory.
  if (!data_dir.empty()) std::filesystem::create_directories(data_dir, created);
  if (created) return std::unexpected(InstanceError{InstanceError::Kind::Other, created.message()});
  const auto path = data_dir / std::string(kInstanceLockFile);
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
  if (!fd.valid()) return std::unexpected(InstanceError{InstanceError::Kind::Other, errno_text(errno)});
  int locked = 0;
  // flock is retried only on EINTR. EWOULDBLOCK means another descriptor holds the exclusive lock
  // and maps to AlreadyExists; any other errno maps to Other with its text.
  do {
    locked = ::flock(fd.get(), LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    if (errno == EWOULDBLOCK) {
      return std::unexpected(
          InstanceError{InstanceError::Kind::AlreadyExists, std::string(shell_msg::kInstanceLockHeld)});
    }
    return std::unexpected(InstanceError{InstanceError::Kind::Other, errno_text(errno)});
  }
  // The lock lasts only as long as this descriptor stays open, since flock locks are released on
  // close.
  return fd;
}

SetupReport setup_desktop_app(Shell& shell, const SetupOptions& options,
                              const DesktopExtensions& extensions) {
  SetupReport report;
  const auto runtime = shell.state<LiveRuntime>();
  // The engine lock is held only for this statement, just long enough to copy config_dir.
  const std::filesystem::path data_dir = runtime->engine->lock()->config_dir;

  // Phase A: one instance per directory, and its control channel.
  std::unique_ptr<ControlChannelGuard> guard;
  {
    auto lock = acquire_instance_lock(data_dir);
    std::optional<InstanceError> failure;
    if (!lock) {
      failure = lock.error();
    } else if (auto published = publish_control_channel(data_dir, std::move(*lock)); !published) {
      failure = InstanceError{InstanceError::Kind::Other, published.error()};
    } else {
      guard = std::move(*published);
      // The exit sequence withdraws the file itself: the channel's thread may not see the end in time.
      shell.manage(guard->published());
    }
    if (failure) {
      fail_start(shell, *runtime, options, *failure, data_dir);
      // Both outcomes return here, so after a hand-off or a failure no tray, phone server or
      // thread is started.
      report.outcome = failure->kind == InstanceError::Kind::AlreadyExists ? SetupReport::Outcome::HandedOff
                                                                           : SetupReport::Outcome::Failed;
      return report;
    }
  }

  // Phase C: the normal start.
  if (options.start_hidden) {
    (void)shell.set_activation_policy(AppActivationPolicy::Accessory);
    (void)shell.hide_window(kMainWindow);
  }
  (void)shell.set_ignore_cursor_events(kHudWindow, true);
  (void)shell.set_visible_on_all_workspaces(kHudWindow, true);
  // The login item is refreshed only for the default data directory. A failure is logged, and the
  // start continues.
  if (!options.config_dir_given) {
    if (const auto refreshed = runtime->backend->refresh_login_item(); !refreshed) {
      write_stderr_line(fill_message(shell_msg::kMigrateAutostartFailed, refreshed.error()));
    }
  }
  create_tray_icon(shell, *runtime, extensions);
  if (const auto resources = shell.resource_dir()) {
    if (auto dictionary = load_pinyin_dictionary_from_resources(*resources)) {
      runtime->engine->lock()->pinyin_dictionary = std::move(dictionary);
    }
  }
  start_phone(shell, *runtime, extensions);

  runtime->source_publisher.attach(shell);
  runtime->sources->learn_log = [](std::string line) { append_learn_log(std::move(line)); };
  // Slow backend calls leave the engine lock for the worker's thread.
  runtime->engine->lock()->hooks.worker =
      std::make_shared<ThreadBackendWorker>(runtime->backend, std::make_shared<ShellUiPublisher>(shell));
  // Each call makes a fresh stop flag, so no two sources share one.
  const auto context = [&] {
    return SourceThreadContext{shell, runtime, data_dir, std::make_shared<std::atomic<bool>>(false)};
  };
  start_source(extensions.sources.ble_dongle, runtime->ble_dongle, context(), report);
  // btle_log must start before hid_reader: start_hid looks up the system-log reader's channel when
  // it starts.
  start_source(extensions.sources.btle_log, runtime->btle_log, context(), report);
  start_source(extensions.sources.ble_voice, runtime->ble_voice, context(), report);
  start_source(extensions.sources.helper_client, runtime->helper_client, context(), report);
  start_source(extensions.sources.hid_reader, runtime->hid_reader, context(), report);
  // The active remote's keys are kept from the system from the start, not only after the first change of
  // the library; the exit sequence removes the blocking again.
  {
    auto engine = runtime->engine->lock();
    sync_key_blocking(*engine, *runtime->backend);
  }

  if (extensions.tick) {
    if (start_unjoined(shell, "zentravox-tick",
                       [&shell, runtime, tick = extensions.tick] { tick(shell, runtime); })) {
      report.started_threads.push_back("zentravox-tick");
    }
  }
  // std::function needs a copyable callable, and the guard is a unique_ptr. Wrapping it in a
  // shared_ptr lets the lambda carry it into the thread, which then moves it out.
  auto shared_guard = std::make_shared<std::unique_ptr<ControlChannelGuard>>(std::move(guard));
  const bool channel_started = start_unjoined(shell, "zentravox-cli-ipc", [&shell, runtime, shared_guard] {
    LiveControlCommands commands(shell, runtime);
    run_control_channel(std::move(*shared_guard), commands, runtime->shutting_down);
  });
  if (channel_started) report.started_threads.push_back("zentravox-cli-ipc");
  return report;
}

}  // namespace zx
