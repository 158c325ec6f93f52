#include "collector/remote_decoder.hpp"

#include "hid/key_report_ids.hpp"
#include "model/key_ids.hpp"
#include "voice/system_bluetooth_voice_streams.hpp"

namespace zx {

std::string_view decoder_log_name(DecoderKind kind) {
  switch (kind) {
    case DecoderKind::VendorVoice:
      return "fiber0d";
    case DecoderKind::AtvVoice:
      return "atv-voice";
    case DecoderKind::Msbc:
      return "hid-msbc";
    case DecoderKind::KeysOnly:
      break;
  }
  return "generic-hid";
}

std::optional<VoiceProtocol> decoder_voice_protocol(DecoderKind kind) {
  switch (kind) {
    case DecoderKind::VendorVoice:
      return VoiceProtocol::Fiber0d;
    case DecoderKind::AtvVoice:
      return VoiceProtocol::AtvVoice;
    case DecoderKind::Msbc:
      return VoiceProtocol::HidMsbc;
    case DecoderKind::KeysOnly:
      break;
  }
  return std::nullopt;
}

std::optional<RemoteDecoder> make_remote_decoder(const GattSession& session, bool /*voice_enabled*/,
                                                 std::uint8_t /*trigger_mode*/, HciDongle& /*dongle*/,
                                                 std::uint16_t /*handle*/) {
  auto keys = ingest_gatt_report_map(session.report_map);
  if (!keys) return std::nullopt;
  RemoteDecoder decoder;
  decoder.kind = DecoderKind::KeysOnly;
  decoder.keys = std::move(*keys);
  return decoder;
}

bool key_reports_subscribed(const RemoteDecoder& decoder, const std::set<std::uint8_t>& subscribed_report_ids,
                            std::size_t subscribed_inputs) {
  const HidReportMap& map = decoder.keys.key_map;
  if (!map.uses_report_ids) return subscribed_inputs != 0;
  for (const std::uint8_t id : list_key_report_ids(map)) {
    if (subscribed_report_ids.contains(id)) return true;
  }
  return false;
}

void emit_key_events(const std::string& source_id, std::uint16_t vendor, std::uint16_t product,
                     const AtvVoiceStep& step, const std::optional<RawReport>& raw,
                     const CollectorSink& sink) {
  std::string hex;
  if (raw) {
    constexpr char kDigits[] = "0123456789abcdef";
    for (const std::uint8_t b : raw->value) {
      hex.push_back(kDigits[b >> 4]);
      hex.push_back(kDigits[b & 0x0F]);
    }
  }
  for (const HidKeyEvent& change : step.key_events) {
    InputEvent input{change.key_id, std::nullopt, change.pressed};
    if (raw) {
      RawKeyPacket packet;
      packet.source = "captured";
      packet.transport = "ble_direct";
      packet.vendor = vendor;
      packet.product = product;
      packet.report_id = raw->report_id;
      if (auto usage = parse_hid_key_id(change.key_id)) {
        packet.usage_page = usage->first;
        packet.usage = usage->second;
      }
      (change.pressed ? packet.press_hex : packet.release_hex) = hex;
      input.packet = std::move(packet);
    }
    sink(source_id, std::move(input));
  }
  if (step.dropped_frames != 0) sink(source_id, DroppedFramesEvent{step.dropped_frames});
  for (const bool starts : stream_transitions(step.end_first, step.voice_change)) {
    if (starts) {
      sink(source_id, VoiceStartEvent{});
    } else {
      sink(source_id, VoiceEndEvent{});
    }
  }
  if (!step.audio.empty()) sink(source_id, VoicePcmEvent{step.audio});
}

}  // namespace zx
