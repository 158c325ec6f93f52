#pragma once

// The updater's commands over the running program: the engine behind its lock, the backend's platform
// name and tools, the version, the publisher of UI events, the exit request, the source slots and the
// updater's own fields.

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
  void emit_event(std::string_view name, const std::string& payload_json) override;
  std::function<void(int)> app_exit_handle() override;
  void mark_quitting() override;
  void drop_source_slots() override;
  std::string tool_path(std::string_view tool) const override;
  UpdaterState& updater_state() override;
  Clock& clock() override;

 private:
  Shell& shell_;
  LiveRuntime& runtime_;
};

}  // namespace zx
