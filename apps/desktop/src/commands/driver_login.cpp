/*
 * Runs the two slow backend requests as blocking jobs of the command pools. The backend's own
 * result, success or failure, is returned unchanged; only a failure of the job itself is turned
 * into a message naming which job broke.
 */
#include "commands/driver_login.hpp"

#include "commands/system_command_messages.hpp"
#include "util/message_template.hpp"

namespace zx {

std::expected<std::string, std::string> install_virtual_mic(LiveRuntime& runtime, CommandPools& pools) {
  // The job captures its own copy of the backend handle instead of reaching through the runtime.
  SharedBackend backend = runtime.backend;
  auto job = pools.run_blocking<BackendResult<std::string>>(
      [backend] { return backend->install_virtual_mic_driver(); });
  if (!job) return std::unexpected(fill_message(system_msg::kInstallMicJobFailed, job.error()));
  return *job;
}

std::expected<std::string, std::string> trigger_exclusive_takeover(LiveRuntime& runtime, CommandPools& pools,
                                                                   const TakeoverRequest& request) {
  SharedBackend backend = runtime.backend;
  // The clock is captured by reference, so the runtime's clock must stay alive for as long as the
  // job runs.
  Clock& clock = *runtime.clock;
  auto job = pools.run_blocking<BackendResult<std::string>>([backend, &clock, request] {
    // The pause runs inside the job, on the runtime's clock rather than the system's.
    clock.sleep_ms(kTakeoverPauseMs);
    return backend->takeover_exclusive_keys(request.vendor, request.product, request.instance_id,
                                            request.enable);
  });
  if (!job) return std::unexpected(fill_message(system_msg::kTakeoverJobFailed, job.error()));
  return *job;
}

}  // namespace zx
