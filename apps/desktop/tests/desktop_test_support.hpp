#pragma once

// The desktop program run in-process on the headless shell, for tests: a scratch configuration
// directory, a recording backend, the run on its own thread, and its orderly end.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

#include "app/desktop_extensions.hpp"
#include "app/desktop_run.hpp"
#include "app/unjoined_threads.hpp"
#include "commands/command_pools.hpp"
#include "shell/headless_shell.hpp"
#include "shell/live_runtime.hpp"
#include "store/store_test_support.hpp"
#include "support/fake_backend.hpp"
#include "support/recording_hosts.hpp"

namespace zx::test {

// Waits until `done` holds, at most `timeout` of real time (for threads of the program, not for rules;
// generous, since a started program takes long on a loaded machine).
template <class Done>
bool eventually(Done done, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class RunningDesktop {
 public:
  // `tools`: where the commands' fixed system paths resolve (recording stand-ins; "/" by default).
  explicit RunningDesktop(std::filesystem::path config_dir, DesktopExtensions extensions = {},
                          bool start_hidden = false, std::shared_ptr<HudFocusProbe> focus_probe = {},
                          ToolRoot tools = {}, SharedBackend backend = {}, std::shared_ptr<Clock> clock = {})
      : backend_(std::make_shared<testing::FakeBackend>()) {
    DesktopRunOptions options;
    options.config_dir = config_dir.string();
    options.start_hidden = start_hidden;
    options.backend = backend ? std::move(backend) : SharedBackend(backend_);
    options.clock = std::move(clock);
    options.focus_probe = std::move(focus_probe);
    options.tools = std::move(tools);
    options.phone_input_host = std::make_shared<testing::RecordingInputHost>(phone_calls_);
    options.phone_voice_host = std::make_shared<testing::RecordingVoiceHost>(phone_calls_);
    thread_ = std::thread(
        [this, options, extensions] { status_ = run_desktop_app_on(shell_, options, extensions, pools_); });
    eventually([&] { return shell_.started(); });
  }

  ~RunningDesktop() { stop(0); }

  // Asks the loop to end and waits for the run (and the threads it never joins) to finish.
  std::optional<int> stop(int status) {
    if (thread_.joinable()) {
      end_run(status);
      if (auto threads = shell_.state<UnjoinedThreads>()) threads->wait_idle(std::chrono::seconds(10));
    }
    return status_;
  }

  // Asks the loop to end and waits for the run only, as the program does before its process ends: the
  // threads it never joins may still be at work.
  std::optional<int> end_run(int status) {
    if (thread_.joinable()) {
      shell_.request_exit(status);
      thread_.join();
    }
    return status_;
  }

  HeadlessShell& shell() { return shell_; }
  LiveRuntime& runtime() { return *shell_.state<LiveRuntime>(); }
  testing::FakeBackend& backend() { return *backend_; }
  CommandPools& pools() { return pools_; }

 private:
  std::shared_ptr<testing::FakeBackend> backend_;
  std::shared_ptr<testing::HostCallLog> phone_calls_ = std::make_shared<testing::HostCallLog>();
  HeadlessShell shell_;
  CommandPools pools_{2, 2};  // joined before the shell its tasks use goes away
  std::thread thread_;
  std::optional<int> status_;
};

}  // namespace zx::test
