#pragma once

// The parts of the desktop program that plug into the run: the UI publishing steps (HUD window, learn log,
// tray rebuild), the tray, the bodies of the source threads and of the engine tick.
// `default_desktop_extensions` fills every one and is what the program runs with; tests pass their own, in
// which an empty one leaves its part out.

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/live_runtime.hpp"
#include "shell/shell.hpp"
#include "shell/ui_events.hpp"

namespace zx {

// The tray icon (created by setup when `build_tray_menu` is set).
struct TrayHooks {
  // The menu; a failure is written to stderr as "[Zentravox] tray menu: {}" and no icon is created.
  std::function<std::expected<Menu, std::string>(Shell&, LiveRuntime&)> build_tray_menu;
  // The icon's tooltip in the interface language.
  std::function<std::string(Shell&, LiveRuntime&)> tooltip;
  // A click on a menu item.
  std::function<void(Shell&, std::string_view item_id)> on_tray_event;
  // Asks for the menu to be rebuilt (after a library change, a phone status change).
  std::function<void(Shell&)> request_tray_refresh;
};

// What a source thread's body is given by setup.
struct SourceThreadContext {
  Shell& shell;
  std::shared_ptr<LiveRuntime> runtime;
  std::filesystem::path data_dir;
  std::shared_ptr<std::atomic<bool>> stop;
};

// Starts one source thread: gives back its handle (already started, or with no thread when it could not
// start). Empty (only in tests): the source does not start and its slot stays empty.
using SourceStarter = std::function<std::shared_ptr<SourceThreadHandle>(SourceThreadContext&)>;

// The dongle collector's starter: its handle carries the collector's command sender.
using DongleStarter = std::function<std::shared_ptr<DongleHostHandle>(SourceThreadContext&)>;

struct SourceStarters {
  DongleStarter ble_dongle;     // 1 "zentravox-ble-dongle"
  SourceStarter btle_log;       // 2 "btle-log-keys"
  SourceStarter ble_voice;      // 3 "ble-system-voice"
  SourceStarter helper_client;  // 4 "zentravox-mac-helper-client"
  SourceStarter hid_reader;     // 5 "zentravox-mac-iohid"
};

// The body of the thread "zentravox-tick" (never joined; it watches `shutting_down`).
using TickBody = std::function<void(Shell&, std::shared_ptr<LiveRuntime>)>;

struct DesktopExtensions {
  UiPublishSteps ui_steps;
  TrayHooks tray;
  SourceStarters sources;
  TickBody tick;
};

DesktopExtensions default_desktop_extensions();

}  // namespace zx
