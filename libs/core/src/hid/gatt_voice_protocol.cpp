/*
 * Picks a remote's voice protocol by precedence: a match from is_vendor_voice_receiver comes
 * first, then a complete Android TV voice service, then the four mSBC report ids; when none
 * applies there is no protocol.
 */
#include "hid/gatt_voice_protocol.hpp"

#include "hid/vendor_voice_receiver.hpp"

namespace zx {

std::optional<VoiceProtocol> classify_gatt_hid_map(std::string_view name, std::span<const uint8_t> report_map,
                                                   const std::set<uint8_t>& input_report_ids,
                                                   bool has_atv_voice_service) {
  if (is_vendor_voice_receiver(name, report_map)) return VoiceProtocol::Fiber0d;
  if (has_atv_voice_service) return VoiceProtocol::AtvVoice;
  // mSBC remotes send microphone control on report 5 and voice on reports 6, 7 and 8.
  const bool has_msbc_reports = input_report_ids.contains(5) && input_report_ids.contains(6) &&
                                input_report_ids.contains(7) && input_report_ids.contains(8);
  if (has_msbc_reports) return VoiceProtocol::HidMsbc;
  return std::nullopt;
}

}  // namespace zx
