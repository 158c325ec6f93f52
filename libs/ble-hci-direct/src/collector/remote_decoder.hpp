#pragma once
// The connected remote's decoder, chosen from its GATT session, and the events a decoded step gives the
// engine.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>
#include "engine/source_event.hpp"
#include "gatt/hid_subscription.hpp"
#include "hci/hci_dongle.hpp"
#include "hid/dongle_vendor_voice.hpp"
#include "hid/gatt_key_decoder.hpp"
#include "hid/msbc_voice.hpp"
#include "remote_events/atv_voice_step.hpp"
#include "voice/android_tv_voice_session.hpp"

namespace zx {

// Where the collector hands its events: a source id and one event.
using CollectorSink = std::function<void(const std::string& source_id, SourceEvent event)>;

enum class DecoderKind : std::uint8_t { VendorVoice, AtvVoice, KeysOnly, Msbc };

// One connection's decoder. Only the state of its kind is used: `keys` for keys-only and Android TV
// voice remotes (the latter also `atv` with `atv_handles`), `vendor` for fiber0d, `msbc` for mSBC.
struct RemoteDecoder {
  DecoderKind kind = DecoderKind::KeysOnly;
  bool voice_ready = false;
  GattKeyDecoder keys;
  VendorVoiceState vendor;
  std::optional<std::uint16_t> cmd_handle;  // where fiber0d messages go
  AtvVoiceSession atv;
  std::array<std::uint16_t, 3> atv_handles{};  // tx, audio, control
  MsbcVoiceState msbc;
};

const HidReportMap& decoder_key_map(const RemoteDecoder& decoder);
// The handle a step's messages are written to: the fiber0d command handle or the Android TV tx handle.
std::optional<std::uint16_t> decoder_write_handle(const RemoteDecoder& decoder);
bool decoder_voice_active(const RemoteDecoder& decoder);

// The engine's wishes for the remote's microphone; the step still goes through the collector's rule.
AtvVoiceStep decoder_voice_capture(RemoteDecoder& decoder, bool open);
AtvVoiceStep decoder_voice_enabled(RemoteDecoder& decoder, bool on);
void decoder_voice_setting(RemoteDecoder& decoder, std::uint8_t trigger_mode);
// Ends a fiber0d take that was asked to stop and got no restart in time.
AtvVoiceStep end_vendor_voice(VendorVoiceState& state);
// The connection closes: voice state ended without writing anything, held keys dropped without key
// events. Whether a voice stream was running.
bool decoder_close(RemoteDecoder& decoder);

// "fiber0d", "atv-voice", "generic-hid", "hid-msbc": the names of the BLE log.
std::string_view decoder_log_name(DecoderKind kind);
std::optional<VoiceProtocol> decoder_voice_protocol(DecoderKind kind);

// The ATT Write Command of `value` to `handle`.
std::vector<std::uint8_t> build_att_write_command(std::uint16_t handle, std::span<const std::uint8_t> value);

// Nothing when the remote's Report Map cannot be read as a key table.
std::optional<RemoteDecoder> make_remote_decoder(const GattSession& session, bool voice_enabled,
                                                 std::uint8_t trigger_mode, HciDongle& dongle,
                                                 std::uint16_t handle);

bool key_reports_subscribed(const RemoteDecoder& decoder, const std::set<std::uint8_t>& subscribed_report_ids,
                            std::size_t subscribed_inputs);

// The input report that carried a step's keys: its id and the value bytes without the id.
struct RawReport {
  std::uint8_t report_id = 0;
  std::span<const std::uint8_t> value;
};

void emit_key_events(const std::string& source_id, std::uint16_t vendor, std::uint16_t product,
                     const AtvVoiceStep& step, const std::optional<RawReport>& raw,
                     const CollectorSink& sink);

}  // namespace zx
