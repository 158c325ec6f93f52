#include "shell/live_runtime.hpp"

namespace zx {

std::uint64_t LiveRuntime::now_ms() const {
  const auto elapsed = std::chrono::steady_clock::now() - started_at;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

std::shared_ptr<LiveRuntime> make_live_runtime(EngineState engine, SharedBackend backend,
                                               std::shared_ptr<PhoneServerState> phone) {
  auto runtime = std::make_shared<LiveRuntime>();
  runtime->engine = std::make_shared<SharedEngine>(std::move(engine));
  runtime->shutting_down = std::make_shared<std::atomic<bool>>(false);
  runtime->quit_requested = std::make_shared<std::atomic<bool>>(false);
  runtime->paused = std::make_shared<std::atomic<bool>>(false);
  runtime->started_at = std::chrono::steady_clock::now();
  runtime->backend = std::move(backend);
  runtime->phone = std::move(phone);
  runtime->voice_capture_revision = std::make_shared<VoiceCaptureRevision>();
  runtime->update_cancel = std::make_shared<std::atomic<bool>>(false);
  runtime->update_running = std::make_shared<std::atomic<bool>>(false);
  return runtime;
}

void sync_sources_with_active_remote(const RemoteLibrary& /*library*/, LiveRuntime& /*runtime*/) {}

}  // namespace zx
