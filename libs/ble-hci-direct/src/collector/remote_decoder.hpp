#pragma once
// The connected remote's decoder, chosen from its GATT session, and the events a decoded step gives the
// engine.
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
#include "hid/gatt_key_decoder.hpp"
#include "remote_events/atv_voice_step.hpp"

namespace zx {

// Where the collector hands its events: a source id and one event.
using CollectorSink = std::function<void(const std::string& source_id, SourceEvent event)>;

enum class DecoderKind : std::uint8_t { VendorVoice, AtvVoice, KeysOnly, Msbc };

struct RemoteDecoder {
  DecoderKind kind = DecoderKind::KeysOnly;
  bool voice_ready = false;
  GattKeyDecoder keys;
};

// "fiber0d", "atv-voice", "generic-hid", "hid-msbc": the names of the BLE log.
std::string_view decoder_log_name(DecoderKind kind);
std::optional<VoiceProtocol> decoder_voice_protocol(DecoderKind kind);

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
