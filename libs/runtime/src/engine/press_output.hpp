#pragma once

// Carrying out the outputs of the press-gesture machine on the engine.

#include <cstdint>
#include <string>

#include "engine/press_gesture.hpp"
#include "engine/ui_notification.hpp"

namespace zx {

class PlatformBackend;
struct EngineState;

void run_press_output(EngineState& engine, const std::string& button_id, const PressOutput& output,
                      std::uint64_t now_ms, const PlatformBackend& backend, UiNotifications& notifications);

// Feeds a press or release to the button's gesture state and runs the outputs in order.
void feed_and_run_gesture(EngineState& engine, const std::string& button_id, bool pressed,
                          std::uint64_t now_ms, const PlatformBackend& backend,
                          UiNotifications& notifications);

// The passing of time for every gesture state: all outputs are collected with their button ids first,
// then run in that order. Nothing happens while learning or paused.
void tick_key_states(EngineState& engine, std::uint64_t now_ms, const PlatformBackend& backend,
                     UiNotifications& notifications);

}  // namespace zx
