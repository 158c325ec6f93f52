#include "app/desktop_extensions.hpp"

#include "app/ble_dongle_source.hpp"
#include "base/clock.hpp"
#include "engine_tick/engine_tick.hpp"
#include "hid_manager/sim_hid_manager.hpp"
#include "sources/ble_voice_central.hpp"
#include "sources/ble_voice_client.hpp"
#include "sources/ble_voice_sink.hpp"
#include "sources/btle_log_reader.hpp"
#include "sources/hid_manager_reader.hpp"
#include "sources/source_wiring.hpp"
#include "sources/usb_receiver_client.hpp"
#include "test_hooks/sim_test_hooks.hpp"
#include "tray/tray_actions.hpp"
#include "tray/tray_refresh.hpp"
#include "ui_events/desktop_publish_steps.hpp"
#include "usb_devices/usb_device_list.hpp"

namespace zx {

namespace {

// A take's end the tick reports goes to "voice.log" through the writer the sources use, as one more event.
void log_tick_voice_take(const VoiceTakeLogLine& line) {
  voice_take_logger(line.now_ms, static_cast<VoiceTakeLogKind>(line.event_kind), 0, line.take_running,
                    static_cast<VoiceCapture>(line.voice_capture), line.summary, line.since_start_ms);
}

// The body of "zentravox-tick": the engine's timers until the program shuts down.
void run_engine_tick(Shell& shell, std::shared_ptr<LiveRuntime> runtime) {
  ShellUiPublisher publisher(shell);
  EngineTickHandles handles{*runtime->engine, *runtime->backend,  publisher, *runtime->voice_capture_revision,
                            *runtime->clock,  log_tick_voice_take};
  run_engine_tick_loop(std::move(handles), *runtime->shutting_down);
}

// Thread 2, "btle-log-keys": keys macOS keeps from a paired Bluetooth remote, read back from the system
// log. The wiring owns its thread; the slot's handle empties the wiring's slot, which stops and joins it.
std::shared_ptr<SourceThreadHandle> start_btle_log(SourceThreadContext& context) {
  SourceControls& controls = *context.runtime->sources;
  controls.set_btle_log(start_btle_log_reader(controls, BtleLogReaderConfig{}));
  return std::make_shared<SourceThreadHandle>("btle-log-keys", context.stop,
                                              [&controls] { controls.set_btle_log(nullptr); });
}

// Thread 5, "zentravox-mac-iohid": the remotes macOS drives. A press of the voice remote tells the
// system-log reader (started before it) that the key came through.
std::shared_ptr<SourceThreadHandle> start_hid(SourceThreadContext& context) {
  Clock& clock = *context.runtime->clock;
  // Outlives its reader: the release below drops the reader before the system.
  auto hid = std::make_shared<SimHidSystem>(clock);
  SourceControls& controls = *context.runtime->sources;
  std::shared_ptr<BtleLogChannel> key_seen;
  {
    std::lock_guard lock(controls.btle_log.mutex);
    if (auto log = std::dynamic_pointer_cast<BtleLogReaderHandle>(controls.btle_log.handle))
      key_seen = log->channel();
  }
  controls.set_hid_reader(start_hid_reader(controls, *hid, clock, std::move(key_seen)));
  return std::make_shared<SourceThreadHandle>("zentravox-mac-iohid", context.stop,
                                              [&controls, hid] { controls.set_hid_reader(nullptr); });
}

// Thread 3, "ble-system-voice": the Bluetooth LE voice client. Its channel stays open until the handle is
// released, which closes it and waits for the thread.
std::shared_ptr<SourceThreadHandle> start_ble_voice(SourceThreadContext& context) {
  SourceControls& controls = *context.runtime->sources;
  auto channel = std::make_shared<BleVoiceChannel>();
  auto client = std::make_shared<BleVoiceChannelClient>(channel);
  auto cell = std::make_shared<VoiceSenderCell>();
  cell->fill(client);
  auto handle = std::make_shared<SourceThreadHandle>("ble-system-voice", context.stop, [&controls, channel] {
    controls.set_ble_voice(nullptr);
    channel->close();
  });
  BleVoiceSink sink = [&controls, cell](const BleVoiceMessage& message) {
    on_ble_voice_event(controls, *cell, message);
  };
  Clock& clock = *context.runtime->clock;
  // The exported central functions read the same clock as the client.
  set_ble_voice_platform(BleVoicePlatform{nullptr, &clock, nullptr, nullptr});
  if (!handle->start(
          [channel, sink = std::move(sink), &clock] { ble_voice_thread_main(channel, sink, clock); }))
    return handle;
  controls.set_ble_voice(client);
  auto engine = controls.engine.lock();
  push_ble_voice_target(engine->library, controls);
  return handle;
}

// Thread 4, "zentravox-mac-helper-client": the USB receiver's helper client. The wiring owns its thread;
// the slot's handle releases the wiring's handle, which stops and joins it.
std::shared_ptr<SourceThreadHandle> start_helper_client(SourceThreadContext& context) {
  // Outlives every client: the process ends without releasing it.
  static SystemUsbDeviceList* const devices = new SystemUsbDeviceList();
  // Outlives its client: the release below stops the client before the environment goes.
  auto env = std::make_shared<HelperClientEnv>(*context.runtime->clock, *devices);
  // A test of the whole program plays the daemon on a socket of its own (the stand-ins' hook; the
  // shipped daemon's socket and root owner are fixed).
  if (auto endpoint = sim_helper_endpoint()) {
    env->socket_path = std::move(endpoint->socket_path);
    if (endpoint->daemon_uid) env->daemon_uid = *endpoint->daemon_uid;
  }
  SourceControls& controls = *context.runtime->sources;
  start_usb_receiver_source(controls, *env);
  return std::make_shared<SourceThreadHandle>(std::string(kHelperClientThreadName), context.stop,
                                              [&controls, env] { controls.set_usb_helper(nullptr); });
}

}  // namespace

DesktopExtensions default_desktop_extensions() {
  DesktopExtensions extensions;
  extensions.tick = run_engine_tick;
  extensions.sources.ble_dongle = start_ble_dongle;
  extensions.sources.btle_log = start_btle_log;
  extensions.sources.ble_voice = start_ble_voice;
  extensions.sources.hid_reader = start_hid;
  extensions.sources.helper_client = start_helper_client;
  extensions.ui_steps = desktop_publish_steps();
  extensions.tray.build_tray_menu = [](Shell& shell, LiveRuntime& runtime) {
    return build_tray_menu(shell, runtime);
  };
  extensions.tray.tooltip = [](Shell&, LiveRuntime& runtime) { return tray_tooltip_text(runtime); };
  extensions.tray.on_tray_event = [](Shell& shell, std::string_view id) { on_tray_event(shell, id); };
  extensions.tray.request_tray_refresh = [](Shell& shell) { request_tray_refresh(shell); };
  return extensions;
}

}  // namespace zx
