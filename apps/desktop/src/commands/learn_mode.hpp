#pragma once

// Learn mode: the page switches it on while the user teaches the program a remote's buttons, optionally
// naming the remote it expects, and off again when done. `apply_learn_mode` gives the engine its learn
// target, makes the sources listen for it, releases what the engine held, stops a running voice capture
// and records the switch in "learn.log".

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/engine_state.hpp"
#include "shell/live_runtime.hpp"
#include "shell/shell.hpp"

namespace zx {

// The command's arguments as received (null counts as missing).
struct LearnModeRequest {
  bool enabled = false;
  std::optional<std::uint16_t> target_vendor;
  std::optional<std::uint16_t> target_product;
  std::optional<std::string> target_ble_address;
  std::optional<std::string> target_transport;
  std::optional<std::string> target_source_id;
};

// From an argument object the dispatcher has checked.
LearnModeRequest learn_mode_request(const nlohmann::json& args);

// The engine's learn target: none when learning is off or nothing names a remote; else each field
// normalised on its own (address trimmed and upper-cased, transport trimmed and lower-cased, source id
// trimmed, empty texts and zero ids left out).
std::optional<LearnTarget> learn_filter(const LearnModeRequest& request);

// "learn on target=Some((Some(1046), Some(1538), None, None))", "learn off target=None".
std::string learn_mode_log_line(bool enabled, const std::optional<LearnTarget>& filter);

// The body of "set_learn_mode".
void apply_learn_mode(Shell& shell, LiveRuntime& runtime, const LearnModeRequest& request);

}  // namespace zx
