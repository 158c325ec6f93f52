#pragma once

// The state the phone's handlers keep in the worker between commands.

#include <optional>

#include "input/held_input.hpp"
#include "input/phone_voice.hpp"

namespace zx {

struct InputWorkerState;

struct PhoneWorkerData {
  HeldInput held;
  std::optional<PhoneVoiceSession> voice;
};

// Made on first use.
PhoneWorkerData& phone_worker_data(InputWorkerState& worker);

}  // namespace zx
