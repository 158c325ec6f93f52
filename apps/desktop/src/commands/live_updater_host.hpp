#pragma once

// The updater's commands over the running program: the engine behind its lock, the backend's platform
// name, the version and the publisher of UI events.

#include "shell/live_runtime.hpp"
#include "shell/shell.hpp"
#include "updater/updater_host.hpp"

namespace zx {

class LiveUpdaterHost final : public UpdaterHost {
 public:
  LiveUpdaterHost(Shell& shell, LiveRuntime& runtime) : shell_(shell), runtime_(runtime) {}
  void with_engine_locked(const std::function<void(EngineSettingsAccess&)>& body) override;
  std::string platform_name() const override;
  std::string app_package_version() const override;
  void publish_library_changed() override;

 private:
  Shell& shell_;
  LiveRuntime& runtime_;
};

}  // namespace zx
