#pragma once

// The desktop program's one shared record: created once by the run, registered as the shell's managed
// state, alive until the process ends. Every field a thread outside the event loop keeps is shared by
// reference counting; threads receive their own references, not the record.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "backend/platform_backend.hpp"
#include "engine/engine_lock.hpp"
#include "engine/source_handles.hpp"
#include "shell/phone_server.hpp"
#include "shell/source_thread.hpp"

namespace zx {

using SharedFlag = std::shared_ptr<std::atomic<bool>>;

// The updater's state record and its downloaded installer; their fields come with the updater's network
// commands.
struct UpdaterState {};
struct DownloadedUpdate {
  std::filesystem::path installer;
  std::string version;
};

// A value behind its own mutex.
template <class T>
struct Guarded {
  std::mutex mutex;
  T value{};
};

// The revision of the last voice-capture state sent to the sources lives with the switches it guards.
using VoiceCaptureRevision = SourceHandles;

// Interface-language override: 0 automatic, 1 Chinese, 2 English.
enum class UiLocaleOverride : std::uint8_t { Automatic = 0, Chinese = 1, English = 2 };

struct LiveRuntime {
  std::chrono::steady_clock::time_point started_at;
  std::shared_ptr<SharedEngine> engine;
  SharedBackend backend;
  std::shared_ptr<PhoneServerState> phone;
  HandleSlot<HelperClientHandle> helper_client;
  HandleSlot<DongleHostHandle> ble_dongle;
  HandleSlot<BleVoiceHandle> ble_voice;
  HandleSlot<BtleLogHandle> btle_log;
  HandleSlot<HidReaderHandle> hid_reader;
  std::shared_ptr<VoiceCaptureRevision> voice_capture_revision;
  SharedFlag shutting_down;
  SharedFlag quit_requested;
  SharedFlag paused;
  SharedFlag update_cancel;
  SharedFlag update_running;
  Guarded<UpdaterState> update_state;
  Guarded<std::optional<DownloadedUpdate>> downloaded_update;
  std::atomic<std::uint8_t> ui_locale{0};

  // Milliseconds since `started_at`, the time the engine's callers pass in.
  std::uint64_t now_ms() const;
};

// A runtime over a loaded engine and a backend: empty slots, flags false, revision 0, started now.
std::shared_ptr<LiveRuntime> make_live_runtime(EngineState engine, SharedBackend backend,
                                               std::shared_ptr<PhoneServerState> phone);

// Pushes the active remote's settings to every running input source (HID match list, Bluetooth LE
// targets, USB receiver switch). No source is wired yet, so there is nothing to push.
void sync_sources_with_active_remote(const RemoteLibrary& library, LiveRuntime& runtime);

}  // namespace zx
