#pragma once

// The front-end commands of the settings, voice and device pages through the dispatcher on the headless
// shell: a runtime over an engine in a scratch configuration folder, a recording backend, a fake clock,
// a HOME of the test's own (the default data directory lives there) and recording stand-ins of the
// system tools under the runtime's tool root.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/dispatcher.hpp"
#include "engine/engine_state.hpp"
#include "shell/headless_shell.hpp"
#include "shell/live_runtime.hpp"
#include "store/store_test_support.hpp"
#include "support/fake_backend.hpp"
#include "support/fake_clock.hpp"
#include "support/test_phone_server.hpp"
#include "tool_stubs/tool_stubs.hpp"

namespace zx::testing {

class SystemCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(home());
    std::filesystem::create_directories(config());
    if (const char* old = std::getenv("HOME")) old_home_ = old;
    ::setenv("HOME", home().c_str(), 1);
    make_runtime(backend_);
  }

  void TearDown() override {
    pools_.reset();  // every task has answered before the shell goes
    if (old_home_) ::setenv("HOME", old_home_->c_str(), 1);
  }

  // A runtime over `backend` (the recording one unless a test brings its own), registered with the shell.
  void make_runtime(SharedBackend backend) {
    runtime_ = make_live_runtime(load_engine_state(config()), std::move(backend),
                                 testing::recording_phone_server(config() / "phone-remote.json"), clock_);
    runtime_->tools = ToolRoot(stubs_.root());
    pools_.reset();
    shell_ = std::make_unique<HeadlessShell>();
    shell_->manage(runtime_);
    pools_ = std::make_unique<CommandPools>(2, 2);
    ShellHandlers handlers;
    handlers.on_invocation = [this](Shell& shell, Invocation invocation) {
      return dispatch_frontend_command(shell, std::move(invocation), *pools_);
    };
    shell_->start(AppContext{}, std::move(handlers));
  }

  // The command's answer (its JSON text or its error text).
  InvocationOutcome call(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    const auto answer = shell_->invoke(name, std::move(args))->wait();
    if (!answer) {
      ADD_FAILURE() << name << " did not answer";
      return std::unexpected(std::string("no answer"));
    }
    return *answer;
  }

  // The answer parsed, failing the test on an error.
  nlohmann::json call_json(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    const auto answer = call(name, std::move(args));
    if (!answer) {
      ADD_FAILURE() << name << ": " << answer.error();
      return nullptr;
    }
    return nlohmann::json::parse(*answer);
  }

  void with_engine(const std::function<void(EngineState&)>& change) { runtime_->engine->with_lock(change); }

  std::filesystem::path home() const { return scratch_ / "home"; }
  std::filesystem::path config() const { return scratch_ / "config"; }
  std::filesystem::path default_logs() const {
    return home() / "Library" / "Application Support" / "Zentravox" / "logs";
  }

  static void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  test::ScratchDir scratch_;
  std::optional<std::string> old_home_;
  FakeClock clock_;
  ToolStubs stubs_;
  std::shared_ptr<FakeBackend> backend_ = std::make_shared<FakeBackend>();
  std::shared_ptr<LiveRuntime> runtime_;
  std::unique_ptr<HeadlessShell> shell_;
  std::unique_ptr<CommandPools> pools_;
};

}  // namespace zx::testing
