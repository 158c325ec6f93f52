/*
 * Wraps the port's default-input read and write. put_back_default_input writes the saved device
 * only while the current default is still the one the bridge set, and restore_default_input turns
 * its two failures into the user's messages.
 */
#include "audio_bridge/default_input.hpp"

#include "audio_bridge/audio_bridge_messages.hpp"

namespace zx {

std::optional<std::uint32_t> read_default_input_device(AudioHal& hal) {
  const auto device = hal.default_input_device();
  // A reported 0 is treated like a failed read, so a restore never compares against "no device".
  if (!device || *device == 0) return std::nullopt;
  return *device;
}

bool write_default_input_device(AudioHal& hal, std::uint32_t device) {
  // Only a status of 0 counts as a successful write.
  return hal.set_default_input_device(device) == 0;
}

std::expected<void, RestoreFailure> put_back_default_input(AudioHal& hal, std::uint32_t expected,
                                                           std::uint32_t saved) {
  const auto current = read_default_input_device(hal);
  // An unreadable default is a failure rather than done, so the caller can keep the restore
  // pending and retry it.
  if (!current) return std::unexpected(RestoreFailure::Unreadable);
  if (*current != expected) return {};  // the user chose another input meanwhile: theirs stays
  if (!write_default_input_device(hal, saved)) return std::unexpected(RestoreFailure::WriteFailed);
  return {};
}

std::expected<void, std::string> restore_default_input(AudioHal& hal, std::uint32_t expected,
                                                       std::uint32_t saved) {
  const auto restored = put_back_default_input(hal, expected, saved);
  if (restored) return {};
  return std::unexpected(std::string(restored.error() == RestoreFailure::Unreadable
                                         ? audio_msg::kRestoreUnreadable
                                         : audio_msg::kRestoreFailed));
}

}  // namespace zx
