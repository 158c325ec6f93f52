#pragma once

// The system's default input device as the bridge switches it to the feed device and puts it back.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "audio_hal/audio_hal.hpp"

namespace zx {

// The default input; nothing when the call fails or reports no device (0).
std::optional<std::uint32_t> read_default_input_device(AudioHal& hal);

// Makes `device` the default input; false when the write failed.
bool write_default_input_device(AudioHal& hal, std::uint32_t device);

// Why the saved default input could not be put back.
enum class RestoreFailure { Unreadable, WriteFailed };

// Puts `saved` back as the default input when it still is `expected` (the device the bridge made the
// default); when the user has picked another input since, nothing is written and that counts as done.
std::expected<void, RestoreFailure> put_back_default_input(AudioHal& hal, std::uint32_t expected,
                                                           std::uint32_t saved);

// put_back_default_input with the message the user reads when it fails.
std::expected<void, std::string> restore_default_input(AudioHal& hal, std::uint32_t expected,
                                                       std::uint32_t saved);

}  // namespace zx
