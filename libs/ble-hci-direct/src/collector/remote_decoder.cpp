/*
 * Builds the decoder for a connected remote from its GATT session and turns the engine's voice
 * wishes into decoder steps. make_remote_decoder tries the decoder for the session's voice
 * protocol and falls back to a keys-only decoder when that fails. The other functions switch on
 * the decoder's kind and change only that kind's state. Capture, enable and trigger changes return
 * an AtvVoiceStep whose messages the caller writes to decoder_write_handle, and emit_key_events
 * turns a step into sink events. decoder_close tears voice and held-key state down and discards
 * the steps it builds.
 */
#include "collector/remote_decoder.hpp"

#include "hci/hci_send.hpp"
#include "hid/key_report_ids.hpp"
#include "hid/report_descriptor.hpp"
#include "hid/vendor_voice_receiver.hpp"
#include "model/key_ids.hpp"
#include "voice/system_bluetooth_voice_streams.hpp"

namespace zx {

// KeysOnly breaks out of the switch, so it, and any value outside the enum, gets the generic name.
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

// Opcode 0x52 is the ATT Write Command, followed by the handle in little-endian order and the raw
// value; e.g. handle 0x002A with value {0x01} gives 52 2A 00 01.
std::vector<std::uint8_t> build_att_write_command(std::uint16_t handle, std::span<const std::uint8_t> value) {
  std::vector<std::uint8_t> pdu;
  pdu.reserve(3 + value.size());
  pdu.push_back(0x52);
  pdu.push_back(static_cast<std::uint8_t>(handle));
  pdu.push_back(static_cast<std::uint8_t>(handle >> 8));
  pdu.insert(pdu.end(), value.begin(), value.end());
  return pdu;
}

namespace {

constexpr std::uint8_t kToggleMode = 1;
// The fixed L2CAP channel that carries ATT.
constexpr std::uint16_t kAttChannel = 0x0004;

// Only a remote that is_vendor_voice_receiver accepts and whose Report Map parses gets the fiber0d
// decoder; otherwise the caller falls back to keys only. The inner voice decoder is created only
// when voice is enabled.
std::optional<RemoteDecoder> vendor_decoder(const GattSession& session, bool voice_enabled,
                                            std::uint8_t trigger_mode) {
  if (!is_vendor_voice_receiver(session.firmware, session.report_map)) return std::nullopt;
  auto map = parse_report_descriptor(session.report_map);
  if (!map) return std::nullopt;
  RemoteDecoder decoder;
  decoder.kind = DecoderKind::VendorVoice;
  decoder.voice_ready = session.fiber0d_voice;
  decoder.cmd_handle = session.cmd_handle;
  decoder.vendor.key_map = std::move(*map);
  decoder.vendor.voice_enabled = voice_enabled;
  decoder.vendor.toggle_mode = trigger_mode == kToggleMode;
  if (voice_enabled) decoder.vendor.decoder.emplace();
  return decoder;
}

std::optional<RemoteDecoder> atv_decoder(const GattSession& session, bool voice_enabled,
                                         std::uint8_t trigger_mode, HciDongle& dongle, std::uint16_t handle) {
  // Without the Android TV handles there is nothing to write to, so the keys-only fallback
  // applies.
  if (!session.atv_handles) return std::nullopt;
  auto keys = ingest_gatt_report_map(session.report_map);
  if (!keys) return std::nullopt;
  const auto& handles = *session.atv_handles;
  // A static flag that is never set, so the capabilities write cannot be cancelled.
  static const Flag never_cancelled{false};
  // Asking for the remote's capabilities first; a remote that does not answer keeps the defaults.
  (void)send_l2cap_pdu(dongle, handle, kAttChannel,
                       build_att_write_command(handles[0], atv_get_caps_message()), never_cancelled,
                       std::nullopt);
  RemoteDecoder decoder;
  decoder.kind = DecoderKind::AtvVoice;
  decoder.voice_ready = session.atv_voice;
  decoder.keys = std::move(*keys);
  decoder.atv_handles = handles;
  decoder.atv.sample_rate = 16000;
  decoder.atv.mic_allowed = voice_enabled;
  decoder.atv.toggle_mode = trigger_mode == kToggleMode;
  return decoder;
}

// There is no receiver check here: any remote whose session says mSBC and whose Report Map parses
// takes this path.
std::optional<RemoteDecoder> msbc_decoder(const GattSession& session, bool voice_enabled) {
  auto map = parse_report_descriptor(session.report_map);
  if (!map) return std::nullopt;
  RemoteDecoder decoder;
  decoder.kind = DecoderKind::Msbc;
  decoder.voice_ready = session.hid_msbc_voice;
  decoder.msbc.key_map = std::move(*map);
  decoder.msbc.voice_enabled = voice_enabled;
  if (voice_enabled) decoder.msbc.stream.reset();
  return decoder;
}

// Frame assembly of a vendor take forgotten.
void clear_vendor_frames(VendorVoiceState& v) {
  v.pieces.clear();
  v.frame_open = false;
  v.have_last = false;
  v.lost_frames = 0;
}

}  // namespace

std::optional<RemoteDecoder> make_remote_decoder(const GattSession& session, bool voice_enabled,
                                                 std::uint8_t trigger_mode, HciDongle& dongle,
                                                 std::uint16_t handle) {
  std::optional<RemoteDecoder> voice;
  if (session.protocol == VoiceProtocol::Fiber0d) {
    voice = vendor_decoder(session, voice_enabled, trigger_mode);
  } else if (session.protocol == VoiceProtocol::AtvVoice) {
    voice = atv_decoder(session, voice_enabled, trigger_mode, dongle, handle);
  } else if (session.protocol == VoiceProtocol::HidMsbc) {
    voice = msbc_decoder(session, voice_enabled);
  }
  if (voice) return voice;
  // Example: a fiber0d session whose map fails parse_report_descriptor still becomes keys-only if
  // ingest_gatt_report_map accepts the same map; only when this also fails is there no decoder.
  auto keys = ingest_gatt_report_map(session.report_map);
  if (!keys) return std::nullopt;
  RemoteDecoder decoder;
  decoder.kind = DecoderKind::KeysOnly;
  decoder.keys = std::move(*keys);
  return decoder;
}

// Android TV and keys-only decoders keep their key table in `keys`; the fiber0d and mSBC kinds
// carry their own.
const HidReportMap& decoder_key_map(const RemoteDecoder& decoder) {
  switch (decoder.kind) {
    case DecoderKind::VendorVoice:
      return decoder.vendor.key_map;
    case DecoderKind::Msbc:
      return decoder.msbc.key_map;
    case DecoderKind::AtvVoice:
    case DecoderKind::KeysOnly:
      break;
  }
  return decoder.keys.key_map;
}

// Android TV messages go to the first of its three handles, tx; mSBC and keys-only decoders have
// no write handle.
std::optional<std::uint16_t> decoder_write_handle(const RemoteDecoder& decoder) {
  if (decoder.kind == DecoderKind::VendorVoice) return decoder.cmd_handle;
  if (decoder.kind == DecoderKind::AtvVoice) return decoder.atv_handles[0];
  return std::nullopt;
}

bool decoder_voice_active(const RemoteDecoder& decoder) {
  switch (decoder.kind) {
    case DecoderKind::VendorVoice:
      return decoder.vendor.voice_on;
    case DecoderKind::AtvVoice:
      return decoder.atv.mic_open;
    case DecoderKind::Msbc:
      return decoder.msbc.active;
    case DecoderKind::KeysOnly:
      break;
  }
  return false;
}

AtvVoiceStep decoder_voice_capture(RemoteDecoder& decoder, bool open) {
  switch (decoder.kind) {
    case DecoderKind::VendorVoice: {
      if (open) {
        // The remote's own microphone request, as if it had come from the remote.
        std::array<std::uint8_t, kVendorReportBytes> start{0x82, 0x03, 0x01};
        return decode_dongle_report(decoder.vendor, kVendorMicControlReport, start);
      }
      // The stop request's step is built first, while the take's state is intact; then frame
      // assembly and the on and stop-sent flags are cleared. kVoiceEnds is added only when a take
      // was running, so a stop while idle gives no end event.
      VendorVoiceState& v = decoder.vendor;
      const bool was_on = v.voice_on;
      AtvVoiceStep step = request_vendor_voice_stop(v);
      clear_vendor_frames(v);
      v.voice_on = false;
      v.stop_sent = false;
      if (was_on) step.voice_change = kVoiceEnds;
      return step;
    }
    case DecoderKind::AtvVoice: {
      // Opening feeds a start-search control byte into atv_control, which decides what the step
      // does.
      if (!open) return atv_close_mic(decoder.atv);
      const std::array<std::uint8_t, 1> start_search{kAtvStartSearch};
      return atv_control(decoder.atv, start_search);
    }
    case DecoderKind::Msbc:
      // An mSBC open request gives an empty step; only a close ends the stream.
      return open ? AtvVoiceStep{} : end_msbc_voice(decoder.msbc);
    case DecoderKind::KeysOnly:
      break;
  }
  return {};
}

AtvVoiceStep decoder_voice_enabled(RemoteDecoder& decoder, bool on) {
  switch (decoder.kind) {
    case DecoderKind::VendorVoice: {
      VendorVoiceState& v = decoder.vendor;
      AtvVoiceStep step;
      // An unchanged setting returns an empty step and resets nothing.
      if (on == v.voice_enabled) return step;
      v.voice_enabled = on;
      if (on) {
        // Enabling keeps an existing decoder and creates one only when it is missing.
        if (!v.decoder) v.decoder.emplace();
        return step;
      }
      clear_vendor_frames(v);
      if (v.voice_on) step.voice_change = kVoiceEnds;
      // The one-byte message is queued only when the remote was sending or had been asked to stop,
      // so disabling while idle writes nothing.
      if (v.voice_on || v.stop_sent) step.messages.push_back({0x00});
      v.voice_on = false;
      v.stop_sent = false;
      // The decoder is dropped while voice is disabled; enabling again creates a fresh one.
      v.decoder.reset();
      return step;
    }
    case DecoderKind::AtvVoice:
      return atv_set_mic_allowed(decoder.atv, on);
    case DecoderKind::Msbc: {
      MsbcVoiceState& m = decoder.msbc;
      if (on == m.voice_enabled) return {};
      if (on) {
        m.voice_enabled = true;
        m.stream.reset();
        return {};
      }
      // The stream's end step is taken while voice_enabled is still true; only then is the flag
      // cleared.
      AtvVoiceStep step = end_msbc_voice(m);
      m.voice_enabled = false;
      return step;
    }
    case DecoderKind::KeysOnly:
      break;
  }
  return {};
}

// Both the fiber0d and Android TV toggle flags are set whatever the decoder's kind; mSBC has no
// toggle.
void decoder_voice_setting(RemoteDecoder& decoder, std::uint8_t trigger_mode) {
  decoder.vendor.toggle_mode = trigger_mode == kToggleMode;
  decoder.atv.toggle_mode = trigger_mode == kToggleMode;
}

// Unlike the capture stop, this queues no message: it ends the take locally, with kVoiceEnds only
// when one was running.
AtvVoiceStep end_vendor_voice(VendorVoiceState& v) {
  AtvVoiceStep step;
  if (v.voice_on) step.voice_change = kVoiceEnds;
  clear_vendor_frames(v);
  v.voice_on = false;
  v.stop_sent = false;
  return step;
}

bool decoder_close(RemoteDecoder& decoder) {
  // Read before teardown, so the result reports the stream that was running before the close. The
  // held-key snapshot below is taken for every kind and thrown away, so closing yields no key
  // events.
  const bool active = decoder_voice_active(decoder);
  switch (decoder.kind) {
    case DecoderKind::VendorVoice:
      (void)end_vendor_voice(decoder.vendor);
      decoder.vendor.key_map.held.clear();
      break;
    case DecoderKind::AtvVoice:
      atv_clear_take(decoder.atv);
      decoder.atv.stream_id.reset();
      break;
    case DecoderKind::Msbc:
      (void)end_msbc_voice(decoder.msbc);
      decoder.msbc.key_map.held.clear();
      break;
    case DecoderKind::KeysOnly:
      break;
  }
  (void)held_keys_snapshot(decoder.keys);
  return active;
}

// Without report ids any subscribed input report can carry keys; with ids, one subscribed key
// report id is enough. Example: key report ids {1, 3} with subscribed {3} gives true.
bool key_reports_subscribed(const RemoteDecoder& decoder, const std::set<std::uint8_t>& subscribed_report_ids,
                            std::size_t subscribed_inputs) {
  const HidReportMap& map = decoder_key_map(decoder);
  if (!map.uses_report_ids) return subscribed_inputs != 0;
  for (const std::uint8_t id : list_key_report_ids(map)) {
    if (subscribed_report_ids.contains(id)) return true;
  }
  return false;
}

void emit_key_events(const std::string& source_id, std::uint16_t vendor, std::uint16_t product,
                     const AtvVoiceStep& step, const std::optional<RawReport>& raw,
                     const CollectorSink& sink) {
  // Lower-case hex of the report value without its id, e.g. {0x0A, 0xFF} gives "0aff"; the same
  // text goes into each event from this report, as press_hex or release_hex.
  std::string hex;
  if (raw) {
    constexpr char kDigits[] = "0123456789abcdef";
    for (const std::uint8_t b : raw->value) {
      hex.push_back(kDigits[b >> 4]);
      hex.push_back(kDigits[b & 0x0F]);
    }
  }
  // Events leave in a fixed order: key events, the dropped-frame count, voice start and end in the
  // order stream_transitions gives, then the PCM.
  for (const HidKeyEvent& change : step.key_events) {
    InputEvent input{change.key_id, std::nullopt, change.pressed};
    if (raw) {
      RawKeyPacket packet;
      packet.source = "captured";
      packet.transport = "ble_direct";
      packet.vendor = vendor;
      packet.product = product;
      packet.report_id = raw->report_id;
      // Usage page and usage are filled only when the key id parses; otherwise they keep their
      // defaults.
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
