#pragma once

// A desktop program on the headless shell: a runtime over an engine in a scratch configuration folder, a
// recording backend, the publishing steps of the on-screen half, the two windows and a HOME of its own
// (the learn log lives in the default data directory).

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/clock.hpp"
#include "hud/hud_window.hpp"
#include "shell/app_context.hpp"
#include "shell/headless_shell.hpp"
#include "shell/live_runtime.hpp"
#include "shell/ui_events.hpp"
#include "support/fake_backend.hpp"
#include "support/test_phone_server.hpp"
#include "tray/tray_refresh.hpp"
#include "ui_events/desktop_publish_steps.hpp"

namespace zx {

class DesktopFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("zx-desktop-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "home");
    std::filesystem::create_directories(dir_ / "config");
    if (const char* home = std::getenv("HOME")) old_home_ = home;
    ::setenv("HOME", (dir_ / "home").c_str(), 1);
    backend_ = std::make_shared<testing::FakeBackend>();
    runtime_ = make_live_runtime(load_engine_state(dir_ / "config"), backend_,
                                 testing::recording_phone_server(dir_ / "config" / "phone-remote.json"),
                                 system_clock());
    shell_.manage(runtime_);
    shell_.manage(std::make_shared<UiPublishSteps>(desktop_publish_steps()));
    // The focus log runs at once, so nothing writes into the scratch folder after a test.
    auto hud = std::make_shared<HudServices>();
    hud->start_thread = [](std::function<void()> body) { body(); };
    shell_.manage(hud);
    shell_.start(build_app_context(), ShellHandlers{});
  }

  void TearDown() override {
    wait_for_tray_refreshes(shell_);
    if (old_home_) {
      ::setenv("HOME", old_home_->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  void create_tray() {
    TrayIconSpec spec;
    spec.id = "zentravox-tray";
    ASSERT_TRUE(shell_.create_tray(std::move(spec)));
  }

  void set_library(RemoteLibrary library) {
    runtime_->engine->with_lock([&](EngineState& engine) { engine.library = std::move(library); });
  }

  std::vector<std::string> event_payloads(std::string_view event = "zentravox://event") const {
    std::vector<std::string> out;
    for (const auto& e : shell_.events()) {
      if (e.event == event) out.push_back(e.payload_json);
    }
    return out;
  }

  std::string learn_log() const {
    std::ifstream in(dir_ / "home" / "Library" / "Application Support" / "Zentravox" / "logs" / "learn.log");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::filesystem::path dir_;
  std::optional<std::string> old_home_;
  std::shared_ptr<testing::FakeBackend> backend_;
  std::shared_ptr<LiveRuntime> runtime_;
  HeadlessShell shell_;
};

// A remote with profiles; the first profile is active.
inline Remote test_remote(std::string id, std::string name,
                          std::vector<std::pair<std::string, std::string>> profiles) {
  Remote remote;
  remote.id = std::move(id);
  remote.name = std::move(name);
  Connection receiver;  // the USB receiver
  receiver.vendor = 0x0416;
  receiver.product = 0x0602;
  remote.connections.push_back(receiver);
  for (auto& [pid, pname] : profiles) {
    Profile profile;
    profile.id = pid;
    profile.name = pname;
    remote.profiles.push_back(std::move(profile));
  }
  if (!remote.profiles.empty()) remote.active_profile_id = remote.profiles.front().id;
  return remote;
}

}  // namespace zx
