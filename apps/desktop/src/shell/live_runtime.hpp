#pragma once

// The desktop program's one shared record: created once by the run, registered as the shell's managed
// state, alive until the process ends. Every field a thread outside the event loop keeps is shared by
// reference counting; threads receive their own references, not the record.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "backend/platform_backend.hpp"
#include "backend/system_tools.hpp"
#include "base/clock.hpp"
#include "engine/engine_lock.hpp"
#include "engine/source_handles.hpp"
#include "server/phone_server.hpp"
#include "shell/source_thread.hpp"
#include "sources/source_controls.hpp"
#include "updater/updater_state.hpp"

namespace zx {

using SharedFlag = std::shared_ptr<std::atomic<bool>>;

class Shell;

// The revision of the last voice-capture state sent to the sources lives with the switches it guards.
using VoiceCaptureRevision = SourceHandles;

// The input sources' notifications go to the shell once setup has attached it; before that there is no
// window to tell, so they are dropped.
class RuntimeUiPublisher final : public UiPublisher {
 public:
  void attach(Shell& shell) { shell_.store(&shell); }
  void publish_ui_events(const UiNotifications& notifications) override;

 private:
  std::atomic<Shell*> shell_{nullptr};
};

// Interface-language override: 0 automatic, 1 Chinese, 2 English.
enum class UiLocaleOverride : std::uint8_t { Automatic = 0, Chinese = 1, English = 2 };

struct LiveRuntime {
  // The program's one time base, milliseconds since the run started: the backend, the tick, every source,
  // the commands, the tray and the HUD read it, so a time one of them stamps is comparable with another's.
  // Nothing in the program builds a clock of its own; whatever is timed is handed this one.
  std::shared_ptr<Clock> clock;
  std::shared_ptr<SharedEngine> engine;
  SharedBackend backend;
  // The phone server and its state, built once before the application context; never null.
  std::shared_ptr<PhoneServer> phone;
  RuntimeUiPublisher source_publisher;
  // The sources' wiring (voice-capture fan-out, their handles, their sinks into the engine). The five
  // slots below hold the thread handles setup started; releasing one releases the wiring's handle too.
  std::unique_ptr<SourceControls> sources;
  HandleSlot<HelperClientHandle> helper_client;
  HandleSlot<DongleHostHandle> ble_dongle;
  HandleSlot<BleVoiceHandle> ble_voice;
  HandleSlot<BtleLogHandle> btle_log;
  HandleSlot<HidReaderThreadHandle> hid_reader;
  VoiceCaptureRevision* voice_capture_revision = nullptr;  // the wiring's own, `sources->voice`
  SharedFlag shutting_down;
  SharedFlag quit_requested;
  SharedFlag paused;
  UpdaterState updater;
  std::atomic<std::uint8_t> ui_locale{0};
  // Where the fixed system paths the commands use ("/usr/bin/open", "/usr/sbin/system_profiler", the
  // capture service's log folder) resolve: "/" in the program, recording stand-ins in tests.
  ToolRoot tools;

  // `clock`'s time, the time the engine's callers pass in.
  std::uint64_t now_ms() const { return clock->now_ms(); }
};

// A runtime over a loaded engine and a backend: empty slots, flags false, revision 0, and `clock` as the
// program's time base (a start-relative clock made before the backend, so that both read the same one).
// The engine's own waits take it too.
std::shared_ptr<LiveRuntime> make_live_runtime(EngineState engine, SharedBackend backend,
                                               std::shared_ptr<PhoneServer> phone,
                                               std::shared_ptr<Clock> clock);
// The same with a clock started now on `base` (a fake one in tests).
std::shared_ptr<LiveRuntime> make_live_runtime(EngineState engine, SharedBackend backend,
                                               std::shared_ptr<PhoneServer> phone, Clock& base);

// Pushes the active remote's settings to every running input source (HID match list, Bluetooth LE
// targets, USB receiver switch).
void sync_sources_with_active_remote(const RemoteLibrary& library, LiveRuntime& runtime);

// The permission bits of a file the window exports for the user (a backup, a panel file): owner-only
// (0600) while "remotes.json" has no bits for group or others, so that no copy reveals more than the
// library; 0644 otherwise.
mode_t export_file_mode(LiveRuntime& runtime);

// Asks the USB receiver's client to detect the receiver again; nothing when no client runs.
void retry_usb_receiver_connection(LiveRuntime& runtime);

// Releases every source: the five thread slots in the exit order (the USB client first), then whatever
// the wiring still holds.
void drop_source_slots(LiveRuntime& runtime);

}  // namespace zx
