/*
 * Builds the `LiveRuntime` record and the helpers that act on it. `make_live_runtime` puts one
 * clock in both the runtime and the engine's hooks, wraps the engine, then builds `SourceControls`
 * from references to the runtime's clock, engine, backend and publisher, so the runtime must
 * outlive the controls. The remaining helpers forward publishing to the attached shell, choose
 * export permissions from the library file, ask the USB client to detect again, and release every
 * source.
 */
#include "shell/live_runtime.hpp"

#include "base/clock.hpp"
#include "shell/ui_events.hpp"
#include "sources/source_wiring.hpp"
#include "store/atomic_file.hpp"
#include "store/config_files.hpp"

namespace zx {

std::shared_ptr<LiveRuntime> make_live_runtime(EngineState engine, SharedBackend backend,
                                               std::shared_ptr<PhoneServer> phone, Clock& base) {
  // The start-relative clock wraps `base` and is then shared like any other clock.
  return make_live_runtime(std::move(engine), std::move(backend), std::move(phone),
                           std::make_shared<StartRelativeClock>(base));
}

std::shared_ptr<LiveRuntime> make_live_runtime(EngineState engine, SharedBackend backend,
                                               std::shared_ptr<PhoneServer> phone,
                                               std::shared_ptr<Clock> clock) {
  auto runtime = std::make_shared<LiveRuntime>();
  runtime->clock = std::move(clock);
  // Set before the engine moves into `SharedEngine`; the raw pointer stays valid because the
  // runtime owns the clock.
  engine.hooks.clock = runtime->clock.get();
  runtime->engine = std::make_shared<SharedEngine>(std::move(engine));
  runtime->shutting_down = std::make_shared<std::atomic<bool>>(false);
  runtime->quit_requested = std::make_shared<std::atomic<bool>>(false);
  runtime->paused = std::make_shared<std::atomic<bool>>(false);
  runtime->backend = std::move(backend);
  runtime->phone = std::move(phone);
  // Must come after the clock, engine and backend are set, since the controls keep references to
  // them.
  runtime->sources = std::make_unique<SourceControls>(*runtime->clock, *runtime->engine, *runtime->backend,
                                                      runtime->source_publisher);
  // Points into `sources`, so it is valid only while `sources` is held.
  runtime->voice_capture_revision = &runtime->sources->voice;
  return runtime;
}

void RuntimeUiPublisher::publish_ui_events(const UiNotifications& notifications) {
  // Before `attach`, the pointer is null and notifications are dropped.
  if (Shell* shell = shell_.load()) zx::publish_ui_events(*shell, notifications);
}

void sync_sources_with_active_remote(const RemoteLibrary& library, LiveRuntime& runtime) {
  sync_sources_with_active_remote(library, *runtime.sources);
}

mode_t export_file_mode(LiveRuntime& runtime) {
  // Only the folder is read under the engine lock; the file check runs after it is released.
  const std::filesystem::path dir =
      runtime.engine->with_lock([](const EngineState& engine) { return engine.config_dir; });
  return is_owner_only_file(dir / kRemotesFile) ? mode_t{0600} : mode_t{0644};
}

void retry_usb_receiver_connection(LiveRuntime& runtime) {
  std::lock_guard lock(runtime.sources->usb_helper.mutex);
  // Only raises the flag under the helper's mutex; a null handle means no client and nothing
  // happens.
  if (const auto& handle = runtime.sources->usb_helper.handle) handle->flags().redetect.store(true);
}

void drop_source_slots(LiveRuntime& runtime) {
  // Each handle is taken out under its slot's lock and released (its thread joined) after it.
  runtime.helper_client.take().reset();
  runtime.ble_dongle.take().reset();
  runtime.ble_voice.take().reset();
  runtime.btle_log.take().reset();
  runtime.hid_reader.take().reset();
  runtime.sources->drop_all();
}

}  // namespace zx
