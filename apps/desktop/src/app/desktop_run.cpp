#include "app/desktop_run.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "app/desktop_exit.hpp"
#include "app/desktop_setup.hpp"
#include "app/quit_signals.hpp"
#include "app/shell_factory.hpp"
#include "app/unjoined_threads.hpp"
#include "backend/mac_backend.hpp"
#include "commands/dispatcher.hpp"
#include "engine/engine_state.hpp"
#include "hud/hud_focus_probe.hpp"
#include "hud/hud_window.hpp"
#include "key_dispatch/key_dispatch.hpp"
#include "phone_remote/desktop_phone_input_host.hpp"
#include "phone_remote/desktop_phone_voice_host.hpp"
#include "shell/app_context.hpp"
#include "shell/data_dir.hpp"
#include "shell/live_runtime.hpp"
#include "shell/shell_messages.hpp"
#include "shell/stderr_line.hpp"
#include "shell/task_edge.hpp"

namespace zx {

namespace {

struct LargeStackWork {
  const std::function<void()>* work;
  bool completed = false;
};

void* run_large_stack_work(void* raw) {
  auto* job = static_cast<LargeStackWork*>(raw);
  set_current_thread_name("zentravox-context");
  job->completed = run_at_task_edge("zentravox-context", *job->work);
  return nullptr;
}

}  // namespace

std::filesystem::path run_data_dir(const std::optional<std::string>& config_dir) {
  if (config_dir) return std::filesystem::path(*config_dir);
  return default_data_dir();
}

bool run_on_large_stack(const std::function<void()>& work) {
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) != 0) return false;
  LargeStackWork job{&work};
  pthread_t thread;
  const bool made = ::pthread_attr_setstacksize(&attributes, kContextThreadStack) == 0 &&
                    ::pthread_create(&thread, &attributes, run_large_stack_work, &job) == 0;
  ::pthread_attr_destroy(&attributes);
  if (!made) return false;
  ::pthread_join(thread, nullptr);
  if (!job.completed) {
    write_stderr_line(shell_msg::kContextPanicked);
    std::fflush(stdout);
    std::_Exit(101);
  }
  return true;
}

int run_desktop_app_on(Shell& shell, const DesktopRunOptions& options, const DesktopExtensions& extensions,
                       CommandPools& pools) {
  const std::filesystem::path data_dir = run_data_dir(options.config_dir);
  // The program's one time base, started before anything timed exists: the backend and the runtime (and
  // through it the tick, the sources, the commands, the tray and the HUD) all read this clock.
  std::shared_ptr<Clock> clock = options.clock;
  if (!clock) clock = std::make_shared<StartRelativeClock>(system_clock());
  SharedBackend backend = options.backend;
  std::shared_ptr<HudFocusProbe> focus_probe = options.focus_probe;
  std::shared_ptr<PhoneInputHost> phone_input = options.phone_input_host;
  if (!backend) {
    MacBackendParts parts = platform_backend_parts(*clock);
    // The HUD asks the same accessibility tree and workspace that the backend acts on.
    if (!focus_probe) focus_probe = std::make_shared<AxHudFocusProbe>(parts.accessibility, parts.workspace);
    backend = std::make_shared<const MacBackend>(parts);
    // Phones post their input through the same ports the backend was built from.
    if (!phone_input) phone_input = std::make_shared<DesktopPhoneInputHost>(backend, std::move(parts));
  }
  if (!phone_input)
    phone_input = std::make_shared<DesktopPhoneInputHost>(backend, platform_backend_parts(*clock));

  EngineState engine = load_engine_state(data_dir);
  install_engine_pipeline(engine.hooks);
  engine.recent_events.push(AppStartedEvent{std::string(kAppVersion), "darwin"});

  auto runtime = make_live_runtime(std::move(engine), backend, nullptr, clock);
  // The phone server's state lives as long as the program; its voice host reads the runtime's engine.
  std::shared_ptr<PhoneVoiceHost> phone_voice = options.phone_voice_host;
  if (!phone_voice) phone_voice = std::make_shared<DesktopPhoneVoiceHost>(backend, runtime->engine);
  const auto phone_path = data_dir / "phone-remote.json";
  runtime->phone = new_phone_server_state(load_phone_config(phone_path), phone_path, std::move(phone_input),
                                          std::move(phone_voice), *runtime->clock);
  runtime->tools = options.tools;

  AppContext context;
  if (!run_on_large_stack([&] { context = build_app_context(); })) {
    write_stderr_line(shell_msg::kContextThreadFailed);
    std::fflush(stdout);
    std::_Exit(101);
  }
  if (options.start_hidden) hide_main_window_declaration(context);

  if (!shell.manage(runtime)) fatal_error("LiveRuntime is managed twice");
  shell.manage(std::make_shared<UiPublishSteps>(extensions.ui_steps));
  shell.manage(std::make_shared<UnjoinedThreads>());
  auto hud_services = std::make_shared<HudServices>();
  hud_services->focus_probe = std::move(focus_probe);
  shell.manage(std::move(hud_services));

  const SetupOptions setup_options{options.start_hidden, options.config_dir.has_value()};
  ShellHandlers handlers;
  handlers.setup = [setup_options, extensions](Shell& s) { setup_desktop_app(s, setup_options, extensions); };
  handlers.on_window_event = on_main_window_event;
  handlers.on_invocation = [&pools](Shell& s, Invocation invocation) {
    return dispatch_frontend_command(s, std::move(invocation), pools);
  };
  handlers.on_run_event = on_run_event;
  return shell.run(context, std::move(handlers));
}

void run_desktop_app(std::optional<std::string> config_dir, bool start_hidden) {
  // The quit signals reach the quit thread through a pipe from whichever thread receives them (the
  // handler is normally in place already, from before any library started a thread).
  install_quit_signal_handlers();
  install_terminate_handler();
  install_panic_log_hook(logs_dir_of(run_data_dir(config_dir)));

  std::unique_ptr<Shell> shell = make_platform_shell();
  start_quit_signal_thread([&shell_ref = *shell] {
    if (const auto runtime = shell_ref.state<LiveRuntime>()) runtime->quit_requested->store(true);
    shell_ref.request_exit(0);
  });
  DesktopRunOptions options;
  options.config_dir = std::move(config_dir);
  options.start_hidden = start_hidden;
  const int status =
      run_desktop_app_on(*shell, options, default_desktop_extensions(), process_command_pools());
  // The tick, channel and pool threads are never joined: end the process before statics are destroyed.
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(status);
}

}  // namespace zx
