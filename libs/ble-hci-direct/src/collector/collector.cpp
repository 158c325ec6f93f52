/*
 * Runs the direct-dongle side of the remote collector: one thread calls pass() again and again,
 * and each pass does one of three things. It handles one queued DongleCommand, or services the
 * live connection, or does idle work such as releasing the dongle and auto-reconnecting to the
 * target. A connect or reconnect opens the dongle, creates an LE link, encrypts or bonds, sets up
 * GATT, builds a decoder and writes the bond store before install_connection publishes the
 * session. While connected, each pass drains HCI events and reads at most one ACL packet; SMP,
 * battery and notification PDUs from it feed the decoder, whose steps become ATT writes and key
 * events on the sink. connection_, dongle_, target_ and the reconnect counters are the state these
 * paths share.
 */
#include "collector/collector.hpp"

#include <algorithm>

#include "base/clock.hpp"
#include "collector/ble_scan.hpp"
#include "dongle/dongle_open.hpp"
#include "gatt/gatt_discovery.hpp"
#include "hci/bd_address.hpp"
#include "hci/hci_send.hpp"
#include "hci/hci_wait.hpp"
#include "hid/name_id16.hpp"
#include "link/le_link.hpp"
#include "log/ble_log.hpp"
#include "messages/ble_messages.hpp"
#include "util/message_template.hpp"

namespace zx {
namespace {

// Sleep of one idle pass while a dongle is held; also the floor for any wait without one.
constexpr std::uint64_t kIdleSleepMs = 60;
// Without a dongle the thread waits for a request or the next reconnect turn, and at most this long, so
// that a stop flag set without a request is still seen.
constexpr std::uint64_t kNoDongleWaitMs = 1'000;
// Bounds how long one connected pass waits for an ACL packet before HCI events and voice timers
// are looked at again.
constexpr std::uint64_t kAclWaitMs = 25;
// A dongle held with no target is released after this long without a scan or connect, e.g. last
// use 61 s ago releases it, 45 s ago only sleeps.
constexpr std::uint64_t kIdleReleaseMs = 60'000;
// Gap between auto-reconnect turns, and also how long one turn waits for its LE link to come up.
constexpr std::uint64_t kReconnectGateMs = 4'000;
// Whole time budget of one auto-reconnect turn, from opening the dongle through GATT setup.
constexpr std::uint64_t kReconnectWindowMs = 18'000;
// Pause between connect attempts after a link is dropped for a retry.
constexpr std::uint64_t kRetryPauseMs = 160;
// Delay before a battery read when the level is not yet known, and between rereads after a failed
// answer.
constexpr std::uint64_t kBatteryRetryMs = 4'000;
// L2CAP fixed channels carrying ATT and SMP PDUs, compared with the channel id of each ACL packet
// in on_acl.
constexpr std::uint16_t kAttChannel = 0x0004;
constexpr std::uint16_t kSmpChannel = 0x0006;
// Vendor reported for a remote without a usable PnP ID, paired with a product derived from its
// address.
constexpr std::uint16_t kVendorWithoutPnp = 0xF1BE;
// Once the vendor decoder has sent its stop, voice is ended this long after the first report that
// sees it, unless a later report finds the stop cleared.
constexpr std::uint64_t kVendorVoiceEndMs = 80;

// ASCII-only upper-casing; other bytes, UTF-8 included, pass through unchanged, so "aa:bb" becomes
// "AA:BB".
std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Strips space, tab, CR, LF, FF and VT from both ends; all-whitespace input yields an empty
// string.
std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  return std::string(text.substr(first, last - first + 1));
}

// Case-insensitive compare for ASCII letters only, done on two upper-cased copies.
bool iequals(std::string_view a, std::string_view b) {
  return upper_ascii(a) == upper_ascii(b);
}

// Packs six bytes with bytes[0] as the lowest byte, e.g. {0x01,0x02,0,0,0,0} gives 0x0201; the top
// two bytes of the result stay zero.
std::uint64_t address_value(const std::array<std::uint8_t, 6>& bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 6; ++i) value |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
  return value;
}

std::string bool_text(bool value) {
  return value ? "true" : "false";
}

// Wraps a bond store I/O error in the store-error message template.
std::string store_error(std::string_view error) {
  return fill_message(ble_msg::kBondStoreIo, error);
}

// Status for a source that has gone: keys unavailable and waiting for the device with the given
// text, voice not applicable, and the final flag false where install_connection sets it true.
StatusEvent closed_status(std::string source_id, std::string_view message) {
  return StatusEvent{SourceStatus{std::move(source_id), SourceTransport::BleDirect,
                                  Readiness::unavailable(StatusCode::WaitingForDevice, std::string(message)),
                                  Readiness::not_applicable(), false}};
}

// Vendor and product from the PnP ID, or the stand-in identity of a remote without one. That identity is
// derived from the canonical address text, so that a connect however the address was written and every
// later reconnect give the remote the same product id.
std::pair<std::uint16_t, std::uint16_t> remote_identity(const GattSession& gatt, const Address6& address) {
  // PnP ID layout: vendor id source at 0, little-endian vendor at 1-2 and product at 3-4, seven
  // bytes in all; e.g. 02 34 12 78 56 .. .. gives vendor 0x1234, product 0x5678.
  const Bytes& pnp = gatt.pnp_raw;
  if (pnp.size() >= 7) {
    const auto vendor = static_cast<std::uint16_t>(pnp[1] | pnp[2] << 8);
    const auto product = static_cast<std::uint16_t>(pnp[3] | pnp[4] << 8);
    // An all-zero PnP ID counts as absent and falls back to the address-derived identity.
    if (vendor != 0 || product != 0) return {vendor, product};
  }
  return {kVendorWithoutPnp, name_id16(format_bd_addr(address))};
}

// Deadlines are absolute times on the collector clock; reaching the deadline exactly already
// counts as past.
bool past(Clock& clock, std::uint64_t deadline_ms) {
  return clock.now_ms() >= deadline_ms;
}

// Answers without blocking; a null channel is skipped and a failed try_send is ignored.
template <typename T>
void reply(const std::shared_ptr<Channel<T>>& channel, T value) {
  if (channel) (void)channel->try_send(std::move(value));
}

}  // namespace

// Only upper-cases the address, so "aa:bb:…" and "AA:BB:…" map to one id; separators and spacing
// are not normalised.
std::string remote_source_id(std::string_view address) {
  return std::string(kBleSourcePrefix) + upper_ascii(address);
}

// No read is scheduled when the level is already known or the battery handle is 0; otherwise the
// first read is due kBatteryRetryMs from now, e.g. now 1000 gives 5000.
std::optional<std::uint64_t> first_battery_read_at(bool level_known, std::uint16_t battery_handle,
                                                   std::uint64_t now_ms) {
  if (level_known || battery_handle == 0) return std::nullopt;
  return now_ms + kBatteryRetryMs;
}

// Replaces only the LTK, EDIV and Rand of an existing record, keeping its other fields, and saves
// the whole store. A failed load passes its error through, and a missing record gives
// kNoRecordForRepair, which on_acl maps to its own message.
std::expected<void, std::string> store_repaired_keys(const std::expected<BleBondStore, std::string>& loaded,
                                                     const std::string& address, const BondKeys& keys,
                                                     const std::filesystem::path& path) {
  if (!loaded) return std::unexpected(loaded.error());
  // Copied because the loaded store is const.
  BleBondStore store = *loaded;
  auto it = store.bonds.find(bond_key(address));
  if (it == store.bonds.end()) return std::unexpected(std::string(ble_msg::kNoRecordForRepair));
  it->second.ltk_hex = keys.ltk_hex;
  it->second.ediv = keys.ediv;
  it->second.rand_hex = keys.rand_hex;
  return save_bond_store(path, store);
}

Collector::Collector(CollectorConfig config)
    : config_(std::move(config)),
      clock_(*config_.clock),
      bond_path_(config_.data_dir / "ble-bonds.json"),
      log_path_(ble_log_path(config_.data_dir)) {
  // A config without wall_ms uses the system wall clock; it only timestamps bond records, while
  // clock_ drives all timing.
  if (!config_.wall_ms) config_.wall_ms = [] { return wall_clock_ms(); };
  started_ = now();
  // Backdates the last reconnect turn by up to 10 s so the 4 s gate is open at start, e.g. started
  // 20000 gives 10000; the min keeps the unsigned subtraction from wrapping when the clock starts
  // below 10 s.
  last_reconnect_attempt_ = started_ - std::min<std::uint64_t>(started_, 10'000);
}

Collector::~Collector() {
  // A collector whose loop already stopped is not closed twice; otherwise destruction runs the
  // stop sequence, closing the link and releasing the dongle.
  if (!stopped_) stop_sequence();
}

void Collector::log(std::string_view text) const {
  append_ble_log(log_path_, text);
}

// One step of the collector loop; returns false once stopped, and stays false from then on.
bool Collector::pass() {
  if (stopped_) return false;
  // Stop is checked both before and after the work, so a stop raised during a long scan or connect
  // ends the loop without another pass.
  if (config_.stop->load()) {
    stop_sequence();
    return false;
  }
  // A request caught by wait_for_request during the previous idle wait is handled ahead of the
  // queue.
  std::optional<DongleCommand> command = std::exchange(waiting_, std::nullopt);
  if (!command && config_.commands) command = config_.commands->try_receive();
  if (command) {
    // Only scans and connects count as dongle use for the idle-release timer; voice and target
    // requests do not.
    if (std::holds_alternative<ScanRequest>(*command) || std::holds_alternative<ConnectRequest>(*command)) {
      last_dongle_use_ = now();
    }
    handle(std::move(*command));
  } else if (dongle_ && connection_) {
    connected_pass();
  } else {
    idle_pass();
  }
  if (config_.stop->load()) {
    stop_sequence();
    return false;
  }
  return true;
}

// Voice settings are stored even without a connection, so the next decoder built in connect or
// auto_reconnect picks them up.
void Collector::handle(DongleCommand command) {
  std::visit(
      [&](auto& request) {
        using T = std::decay_t<decltype(request)>;
        if constexpr (std::is_same_v<T, ScanRequest>) {
          scan(request);
        } else if constexpr (std::is_same_v<T, ConnectRequest>) {
          connect(request);
        } else if constexpr (std::is_same_v<T, DisconnectRequest>) {
          disconnect();
        } else if constexpr (std::is_same_v<T, SetTargetRequest>) {
          set_target(request.address);
        } else if constexpr (std::is_same_v<T, VoiceSettingRequest>) {
          trigger_mode_ = request.trigger_mode;
          if (connection_) decoder_voice_setting(connection_->decoder, request.trigger_mode);
        } else if constexpr (std::is_same_v<T, VoiceEnabledRequest>) {
          voice_enabled_ = request.enabled;
          if (dongle_ && connection_)
            step_rule(decoder_voice_enabled(connection_->decoder, request.enabled), {});
        } else if constexpr (std::is_same_v<T, VoiceCaptureRequest>) {
          // Capture requests are dropped when nothing is connected; closing capture also cancels a
          // pending vendor voice end.
          if (!dongle_ || !connection_) return;
          if (!request.open) connection_->vendor_voice_end_at.reset();
          step_rule(decoder_voice_capture(connection_->decoder, request.open), {});
        }
      },
      command);
}

void Collector::release() {
  if (dongle_) release_dongle(std::move(dongle_));
}

// Returns true with a live dongle_ in hand; a dongle found dead is released and opened again.
// error may be null, as auto_reconnect passes.
bool Collector::ensure_dongle(const std::atomic<bool>& cancel, std::uint64_t deadline_ms,
                              std::string* error) {
  if (dongle_ && dongle_is_dead(*dongle_)) release();
  if (dongle_) return true;
  auto opened = open_dongle(*config_.host, clock_, config_.data_dir, config_.stop, cancel, deadline_ms);
  if (!opened) {
    if (error) *error = opened.error();
    return false;
  }
  dongle_ = std::move(*opened);
  return true;
}

void Collector::scan(ScanRequest& request) {
  const auto cancelled = [&] { return std::string(ble_msg::kScanCancelled); };
  if (request.cancel->load()) return reply<ScanReply>(request.reply, std::unexpected(cancelled()));
  // A scan and a connection don't run together: any session is closed, with a disconnect sent,
  // before scanning.
  close_connection(true, ble_msg::kClosingForScan);
  std::string error;
  // The open deadline covers the scan plus 3.5 s, e.g. a 5000 ms scan asked for at 100000 must
  // have the dongle open by 108500.
  if (!ensure_dongle(*request.cancel, now() + request.duration_ms + 3500, &error)) {
    return reply<ScanReply>(request.reply, std::unexpected(error));
  }
  ScanReply result = scan_on_dongle(*dongle_, request.duration_ms, *request.cancel);
  // A failed scan keeps a dongle that still answers, so the next request reuses it.
  if (!result && dongle_is_dead(*dongle_)) release();
  reply(request.reply, std::move(result));
}

void Collector::connect(ConnectRequest& request) {
  const std::atomic<bool>& cancel = *request.cancel;
  const std::uint64_t deadline = request.deadline_ms;
  // gone() is checked between the slow steps, so a cancelled or late request gives up soon after.
  const auto gone = [&] { return cancel.load() || past(clock_, deadline); };
  const auto fail = [&](std::string error) {
    reply<ConnectReply>(request.reply, std::unexpected(std::move(error)));
  };
  const std::string timed_out(ble_msg::kRequestCancelled);
  if (gone()) return fail(timed_out);
  close_connection(true, ble_msg::kClosingForConnect);
  std::string error;
  if (!ensure_dongle(cancel, deadline, &error)) return fail(error);
  const auto parsed = parse_bd_address(request.address);
  if (!parsed) return fail(std::string(ble_msg::kInvalidAddress));
  auto loaded = load_bond_store(bond_path_);
  if (!loaded) return fail(fill_message(ble_msg::kBondStoreUnreadable, store_error(loaded.error())));
  BleBondStore store = std::move(*loaded);
  // Only "random", in any case, selects a random peer address (type 1); anything else is public.
  const std::uint8_t peer_type = iequals(request.address_type, "random") ? 1 : 0;
  // The stored key is the canonical form of the parsed address, whatever the front end wrote.
  const std::string key = format_bd_addr(*parsed);
  const auto existing_it = store.bonds.find(key);
  const std::optional<BleBondRecord> existing =
      existing_it == store.bonds.end() ? std::nullopt : std::optional(existing_it->second);
  const Deadline link_deadline = deadline;

  bool keys_refused = false;
  std::string last_error = timed_out;
  std::optional<std::uint16_t> handle;
  std::optional<GattSession> gatt;
  SmpSession session;
  BondKeysSlot fresh_keys;
  // Up to three link attempts. A retry happens only when saved keys are refused or the link drops
  // during encryption or bonding; other failures end the loop, and GATT success breaks out with
  // gatt set. Example: attempt 0's saved key is refused, keys_refused is set, the link is dropped,
  // 160 ms pass, and attempt 1 bonds afresh.
  for (int attempt = 0; attempt < 3; ++attempt) {
    // False on the last attempt, so its failures end as errors rather than retries.
    const bool retry_left = attempt < 2;
    if (gone()) break;
    auto random = pairing_random(*dongle_);
    if (!random) {
      last_error = random.error();
      break;
    }
    // Each attempt starts a fresh SMP session and clears keys from an earlier one.
    session = SmpSession{};
    fresh_keys.reset();
    session.mrand = *random;
    session.ia = dongle_->address;
    session.ra = *parsed;
    session.rat = peer_type;
    auto link = create_le_connection(*dongle_, address_value(*parsed), peer_type, cancel, link_deadline);
    if (!link) {
      last_error = link.error();
      break;
    }
    handle = *link;
    if (gone()) {
      last_error = timed_out;
      break;
    }
    bool retry = false;
    bool failed = false;
    // Saved keys are tried only when an LTK exists and the remote has not refused them during this
    // request.
    if (existing && !keys_refused && !existing->ltk_hex.empty()) {
      auto encrypted = encrypt_with_bond(*dongle_, *handle, *existing, cancel, link_deadline);
      if (!encrypted) {
        const std::string& e = encrypted.error();
        log(fill_message(ble_msg::kLogSavedEncryptionFailed, {key, e}));
        // "status=0x06" in the error text is taken as the remote refusing the key; later attempts
        // then pair instead.
        const bool refused = e.find("status=0x06") != std::string::npos;
        if (refused) keys_refused = true;
        last_error = e;
        if (retry_left && (refused || e == ble_msg::kEncryptionLinkLost)) {
          retry = true;
        } else {
          failed = true;
        }
      }
    } else if (session.state != SmpState::Distributing && session.state != SmpState::Done) {
      // Up-front bonding failures other than a lost link are only logged; GATT setup goes ahead on
      // the unbonded link.
      auto bonded = bond_up_front(*dongle_, *handle, session, fresh_keys, cancel, link_deadline);
      if (bonded) {
        log(fill_message(ble_msg::kLogBondedUpFront, {key, bool_text(fresh_keys.has_value())}));
      } else if (bonded.error() == ble_msg::kEncryptionLinkLost && retry_left) {
        last_error = bonded.error();
        retry = true;
      } else {
        log(fill_message(ble_msg::kLogUpFrontFailed, {key, bonded.error()}));
      }
    }
    if (failed) break;
    if (!retry) {
      if (gone()) {
        last_error = timed_out;
        break;
      }
      auto set_up = setup_gatt(*dongle_, *handle, session, cancel, link_deadline, std::nullopt);
      if (!set_up) {
        last_error = set_up.error();
        break;
      }
      gatt = std::move(*set_up);
      break;
    }
    // Reached only for a retry: the link is taken down first, and no further attempt follows once
    // the deadline has passed.
    disconnect_link(*dongle_, *handle);
    handle.reset();
    if (past(clock_, deadline)) break;
    clock_.sleep_ms(kRetryPauseMs);
  }
  // Every exit without GATT drops any link still held and releases a dead dongle before answering.
  if (!gatt) {
    if (handle) disconnect_link(*dongle_, *handle);
    if (dongle_is_dead(*dongle_)) release();
    return fail(last_error);
  }
  // After GATT is up every failure must drop the link itself, since no installed connection owns
  // it yet.
  const auto drop_link = [&](std::string text) {
    disconnect_link(*dongle_, *handle);
    fail(std::move(text));
  };
  if (gone()) return drop_link(timed_out);
  const auto [vendor, product] = remote_identity(*gatt, *parsed);
  auto decoder = make_remote_decoder(*gatt, voice_enabled_, trigger_mode_, *dongle_, *handle);
  if (!decoder) return drop_link(std::string(ble_msg::kNoKeyTable));
  // A remote whose key reports were not subscribed is refused even though its link is up.
  if (!key_reports_subscribed(*decoder, gatt->subscribed_report_ids, gatt->subscribed_inputs)) {
    return drop_link(std::string(ble_msg::kNoKeyReports));
  }
  BleBondRecord record;
  record.address = key;
  record.address_type = peer_type == 1 ? "random" : "public";
  record.name = request.name;
  record.vendor = vendor;
  record.product = product;
  // Key priority: keys from this pairing, then keys GATT setup brought, then the saved record's,
  // so a connect that used saved keys keeps them.
  std::optional<BondKeys> keys = fresh_keys ? fresh_keys : gatt->bond_keys;
  if (keys) {
    record.ltk_hex = keys->ltk_hex;
    record.ediv = keys->ediv;
    record.rand_hex = keys->rand_hex;
  } else if (existing) {
    record.ltk_hex = existing->ltk_hex;
    record.ediv = existing->ediv;
    record.rand_hex = existing->rand_hex;
  }
  record.voice_protocol = decoder_voice_protocol(decoder->kind);
  record.gatt_layout = gatt->layout;
  record.last_used_ms = config_.wall_ms();
  store.bonds[key] = record;
  // The bond is saved before the connection is installed; if saving fails the link is dropped and
  // the caller gets the error.
  if (auto saved = save_bond_store(bond_path_, store); !saved) {
    return drop_link(fill_message(ble_msg::kBondSaveFailed, store_error(saved.error())));
  }
  if (gone()) return drop_link(timed_out);
  log(fill_message(ble_msg::kLogConnected, {key, hex4(vendor), hex4(product), decoder_log_name(decoder->kind),
                                            bool_text(decoder->voice_ready), "pairing"}));
  // Installed before the reply, so the ready status reaches the sink before the caller sees
  // success.
  install_connection(key, *handle, vendor, product, std::move(*decoder), *gatt, std::move(session),
                     std::nullopt);
  reply<ConnectReply>(request.reply, std::move(record));
  // The connected remote becomes the target, and auto-reconnect turned off by a manual disconnect
  // is on again.
  target_ = key;
  reconnect_suppressed_ = false;
}

// Builds the connection, stores it in connection_, then announces it with a ready status;
// degraded_hint turns keys readiness into a degraded I/O error.
void Collector::install_connection(const std::string& address, std::uint16_t handle, std::uint16_t vendor,
                                   std::uint16_t product, RemoteDecoder decoder, const GattSession& gatt,
                                   SmpSession session, std::optional<std::string> degraded_hint) {
  auto connection = std::make_unique<DongleConnection>(log_path_, clock_);
  connection->address = address;
  connection->source_id = remote_source_id(address);
  connection->handle = handle;
  connection->vendor = vendor;
  connection->product = product;
  connection->decoder = std::move(decoder);
  connection->input_reports = gatt.input_reports;
  connection->battery_handle = gatt.layout.battery_handle;
  // A battery read is scheduled only when GATT setup did not already get a valid level.
  connection->battery_read_at =
      first_battery_read_at(gatt.battery_valid, gatt.layout.battery_handle.value_or(0), now());
  connection->session = std::move(session);
  const bool voice_ready = connection->decoder.voice_ready;
  connection_ = std::move(connection);
  SourceStatus status{connection_->source_id, SourceTransport::BleDirect, Readiness::ready(),
                      voice_ready ? Readiness::ready() : Readiness::not_applicable(), true};
  if (degraded_hint) status.keys = Readiness::degraded(StatusCode::IoError, *degraded_hint);
  config_.sink(connection_->source_id, StatusEvent{std::move(status)});
  // An invalid read or a level outside 1-100 gives no battery event here; a scheduled read may
  // still supply one.
  if (gatt.battery_valid && gatt.battery_level >= 1 && gatt.battery_level <= 100) {
    config_.sink(connection_->source_id, BatteryEvent{gatt.battery_level});
  }
}

// Returns false when nothing is connected; connection_ is emptied first, so the session is gone
// before its end is announced.
bool Collector::close_connection(bool send_disconnect, std::string_view message) {
  if (!connection_) return false;
  std::unique_ptr<DongleConnection> connection = std::move(connection_);
  // The disconnect command is skipped when the caller asks, and whenever no dongle is held.
  if (dongle_ && send_disconnect) disconnect_link(*dongle_, connection->handle);
  // Keys still down are dropped without key events: SessionEnded tells the engine the source is gone.
  if (decoder_close(connection->decoder)) config_.sink(connection->source_id, VoiceEndEvent{});
  // The closed status always goes out before SessionEnded, after any voice end.
  config_.sink(connection->source_id, closed_status(connection->source_id, message));
  config_.sink(connection->source_id, SessionEndedEvent{});
  return true;
}

// Addresses are trimmed and upper-cased; empty or all-whitespace text clears the target. A target
// found in the store gets its last-used time refreshed; load or save failures are ignored.
void Collector::set_target(const std::optional<std::string>& address) {
  std::optional<std::string> target;
  if (address) {
    std::string trimmed = trim(*address);
    if (!trimmed.empty()) target = upper_ascii(trimmed);
  }
  bool known = false;
  if (target) {
    if (auto loaded = load_bond_store(bond_path_); loaded) {
      auto it = loaded->bonds.find(*target);
      if (it != loaded->bonds.end()) {
        known = true;
        it->second.last_used_ms = config_.wall_ms();
        (void)save_bond_store(bond_path_, *loaded);
      }
    }
  }
  // A session for another address is closed, with the message telling apart no target, a bonded
  // target, and one that needs pairing.
  if (connection_ && (!target || !iequals(*target, connection_->address))) {
    const std::string_view message = !target ? ble_msg::kClosingNoTarget
                                     : known ? ble_msg::kClosingSwitching
                                             : ble_msg::kClosingPairCurrent;
    close_connection(true, message);
    // Backdated as in the constructor, so the new target's first turn is not held back by the 4 s
    // gate.
    last_reconnect_attempt_ = now() - std::min<std::uint64_t>(now(), 10'000);
    reconnect_suppressed_ = false;
  }
  target_ = std::move(target);
}

void Collector::disconnect() {
  // With nothing connected, a manual disconnect still yields a closed status, under the dongle's
  // own source id.
  if (!close_connection(true, ble_msg::kClosingManual)) {
    const std::string source(kBleDongleSourceId);
    config_.sink(source, closed_status(source, ble_msg::kClosingManual));
  }
  // Auto-reconnect stays off until a connect succeeds or set_target closes a session.
  reconnect_suppressed_ = true;
}

void Collector::idle_pass() {
  if (dongle_ && dongle_is_dead(*dongle_)) {
    release();
  } else if (dongle_ && !target_) {
    // An unset last_dongle_use_ (no scan or connect yet) counts as long idle and releases at once.
    if (last_dongle_use_ && now() - *last_dongle_use_ < kIdleReleaseMs) {
      clock_.sleep_ms(kIdleSleepMs);
      return;
    }
    log(ble_msg::kLogDongleReleasedIdle);
    release();
  }
  // reconnect_try_ changes only once a turn got as far as a dongle and an SMP random, so comparing
  // it tells a turn that reached the radio from one that returned early.
  const std::uint32_t tries_before = reconnect_try_;
  const bool attempted =
      target_ && !reconnect_suppressed_ && now() - last_reconnect_attempt_ >= kReconnectGateMs;
  if (attempted) {
    auto_reconnect();
    // A turn that reached the radio goes on without the idle sleep.
    if (reconnect_try_ != tries_before || connection_) return;
  }
  idle_wait();
}

// With a dongle, a fixed 60 ms sleep; without one, a wait until the next reconnect turn, capped at
// 1 s and floored at 60 ms, e.g. due in 900 ms gives 900, already due gives 60.
void Collector::idle_wait() {
  if (dongle_) return clock_.sleep_ms(kIdleSleepMs);
  // Nothing on the radio to look at: only a request or the next reconnect turn has work.
  std::uint64_t wait = kNoDongleWaitMs;
  if (target_ && !reconnect_suppressed_) {
    const std::uint64_t due = last_reconnect_attempt_ + kReconnectGateMs;
    wait = std::min(wait, due > now() ? due - now() : 0);
  }
  wait_for_request(std::max(wait, kIdleSleepMs));
}

void Collector::wait_for_request(std::uint64_t ms) {
  // A virtual clock's time moves only while the thread sleeps on it; a request then waits for the next
  // pass, as one sent during the idle sleep always did.
  if (!config_.commands || config_.commands->closed() || !clock_.passes_by_itself()) {
    return clock_.sleep_ms(ms);
  }
  // A request received here is parked in waiting_, and the next pass() handles it first.
  waiting_ = config_.commands->receive_for(std::chrono::milliseconds(ms));
}

void Collector::auto_reconnect() {
  // Stamped first, so every early return below still waits out the gate before the next turn.
  last_reconnect_attempt_ = now();
  auto loaded = load_bond_store(bond_path_);
  if (!loaded) return;
  const auto found = loaded->bonds.find(*target_);
  if (found == loaded->bonds.end()) return;
  const BleBondRecord record = found->second;
  const std::uint64_t window_end = now() + kReconnectWindowMs;
  if (!dongle_) {
    {
      DongleStateGuard guard = lock_dongle_state();
      // Shared dongle state may hold a not-before time; until it passes the turn ends without
      // opening the dongle.
      if (guard.state.retry_not_before_ms && *guard.state.retry_not_before_ms > now()) return;
    }
    if (!ensure_dongle(never_cancelled_, window_end, nullptr)) return;
  }
  const auto parsed = parse_bd_address(record.address);
  if (!parsed) return;
  const std::uint8_t peer_type = iequals(record.address_type, "random") ? 1 : 0;
  const auto fresh_session = [&](SmpSession& session) -> std::expected<void, std::string> {
    auto random = pairing_random(*dongle_);
    if (!random) return std::unexpected(random.error());
    session = SmpSession{};
    session.mrand = *random;
    session.ia = dongle_->address;
    session.ra = *parsed;
    session.rat = peer_type;
    return {};
  };
  SmpSession session;
  if (!fresh_session(session)) {
    if (dongle_is_dead(*dongle_)) release();
    ++reconnect_try_;
    return;
  }
  ++reconnect_try_;
  const std::uint64_t start = now();
  // The link wait is one gate long, 4 s, but never past the turn's window.
  auto link = create_le_connection(*dongle_, address_value(*parsed), peer_type, never_cancelled_,
                                   std::min(now() + kReconnectGateMs, window_end));
  if (!link) {
    // Logs tries 1 to 3, then only every 60th, e.g. 60 and 120, so a remote that stays away fills
    // no log.
    if (reconnect_try_ < 4 || reconnect_try_ % 60 == 0) {
      log(fill_message(ble_msg::kLogReconnectNoAnswer,
                       {record.address, std::to_string(reconnect_try_), std::to_string(now() - start)}));
    }
    if (dongle_is_dead(*dongle_)) release();
    return;
  }
  const std::uint16_t handle = *link;
  const auto attempt_failed = [&](const std::string& e) {
    log(fill_message(ble_msg::kLogReconnectFailed, {record.address, std::to_string(now() - start), e}));
    // Backdated 3.5 s against the 4 s gate, so the next turn comes about 0.5 s later instead of 4
    // s.
    last_reconnect_attempt_ = now() - 3'500;
    disconnect_link(*dongle_, handle);
    if (dongle_is_dead(*dongle_)) release();
  };
  if (!record.ltk_hex.empty()) {
    auto encrypted = encrypt_with_bond(*dongle_, handle, record, never_cancelled_, window_end);
    if (!encrypted) {
      log(fill_message(ble_msg::kLogReconnectEncryptionFailed, {record.address, encrypted.error()}));
      if (encrypted.error().find("status=0x06") != std::string::npos) {
        // The remote no longer knows our key. Pairing again unasked would hand a device that merely
        // claims the bonded address our keys, so the user has to connect it again.
        disconnect_link(*dongle_, handle);
        // Suppression stays until a connect succeeds or set_target closes a session.
        reconnect_suppressed_ = true;
        const std::string source = remote_source_id(record.address);
        config_.sink(source, closed_status(source, ble_msg::kClosingPairCurrent));
        return;
      }
      return attempt_failed(encrypted.error());
    }
  }
  auto gatt = setup_gatt(*dongle_, handle, session, never_cancelled_, window_end, record.gatt_layout);
  if (!gatt) return attempt_failed(gatt.error());
  const auto [vendor, product] = remote_identity(*gatt, *parsed);
  auto decoder = make_remote_decoder(*gatt, voice_enabled_, trigger_mode_, *dongle_, handle);
  // A remote without a usable decoder or key reports is dropped without a log line; the next turn
  // comes after the gate.
  if (!decoder || !key_reports_subscribed(*decoder, gatt->subscribed_report_ids, gatt->subscribed_inputs)) {
    disconnect_link(*dongle_, handle);
    return;
  }
  const auto protocol = decoder_voice_protocol(decoder->kind);
  // The store is rewritten only when the voice protocol differs from the record or GATT was
  // discovered afresh; a cached layout is not written back.
  if (protocol != record.voice_protocol || !gatt->from_cache) {
    if (auto store = load_bond_store(bond_path_); store) {
      auto it = store->bonds.find(bond_key(record.address));
      if (it != store->bonds.end()) {
        it->second.voice_protocol = protocol;
        if (!gatt->from_cache) it->second.gatt_layout = gatt->layout;
        (void)save_bond_store(bond_path_, *store);
      }
    }
  }
  log(fill_message(ble_msg::kLogReconnectReady,
                   {record.address, std::to_string(now() - start), bool_text(gatt->from_cache),
                    std::to_string(reconnect_try_)}));
  log(fill_message(ble_msg::kLogConnected,
                   {record.address, hex4(vendor), hex4(product), decoder_log_name(decoder->kind),
                    bool_text(decoder->voice_ready), "auto-reconnect"}));
  install_connection(bond_key(record.address), handle, vendor, product, std::move(*decoder), *gatt,
                     std::move(session), std::nullopt);
  // A successful turn resets the count, so the log throttle starts over on the next outage.
  reconnect_try_ = 0;
}

// Order of one pass: a due battery read, voice timers, every pending HCI event, then at most one
// ACL packet. The outcome closes the session for a lost dongle, a remote disconnect or failed
// encryption, in that priority.
void Collector::connected_pass() {
  DongleConnection& c = *connection_;
  c.trace.flush_elapsed();
  if (c.battery_read_at && c.battery_handle && now() >= *c.battery_read_at && !c.battery_pending) {
    c.battery_read_at.reset();
    ++c.battery_attempts;
    // ATT Read Request (0x0A) with the handle little-endian; on_acl takes the answer while
    // battery_pending is set.
    const std::array<std::uint8_t, 3> read{0x0A, static_cast<std::uint8_t>(*c.battery_handle),
                                           static_cast<std::uint8_t>(*c.battery_handle >> 8)};
    c.battery_pending =
        send_l2cap_pdu(*dongle_, c.handle, kAttChannel, read, never_cancelled_, std::nullopt).has_value();
  }
  voice_timers();
  bool disconnected = false;
  std::uint8_t reason = 0;
  bool lost = false;
  while (auto event = dongle_->events->try_receive()) {
    const Packet& e = *event;
    // Disconnection Complete for this link's handle, flag bits masked; the reason byte is
    // optional.
    if (e.size() >= 5 && e[0] == 0x05 && ((e[3] | e[4] << 8) & 0x0FFF) == c.handle) {
      disconnected = true;
      reason = e.size() >= 6 ? e[5] : 0;
    } else if (e.size() >= 12 && e[0] == 0x3E && e[2] == 0x03) {
      const double interval = static_cast<double>(e[6] | e[7] << 8) * 1.25;
      char text[32];
      std::snprintf(text, sizeof text, "%.2f", interval);
      log(fill_message(ble_msg::kLogConnUpdate, {hex2(e[3]), text, std::to_string(e[8] | e[9] << 8)}));
    } else if (e.size() >= 6 && e[0] == 0x08 && ((e[3] | e[4] << 8) & 0x0FFF) == c.handle) {
      if (e[2] != 0 || e[5] == 0) {
        c.session.state = SmpState::Failed;
        c.session.fail_reason = e[2] != 0 ? e[2] : 8;
      } else if (c.session.state == SmpState::Encrypting) {
        c.session.state = SmpState::Distributing;
      }
    }
  }
  // A closed event channel means the dongle is gone.
  if (dongle_->events->closed()) lost = true;
  std::optional<std::string> encryption_failed;
  if (!disconnected && !lost) {
    std::optional<Packet> packet;
    // The ACL wait happens only while the link and dongle still stand.
    if (receive_within(*dongle_->acl, clock_, kAclWaitMs, packet) == ReceiveStatus::Closed) lost = true;
    if (packet) encryption_failed = on_acl(*packet);
    // on_acl may have waited long enough to see the event channel close; then loss of the dongle
    // takes priority.
    if (encryption_failed && dongle_->events->closed()) lost = true;
  }
  // A lost or stalled dongle closes without sending a disconnect, then is released so a later open
  // starts fresh.
  if (lost || dongle_->stalled.load()) {
    close_connection(false, ble_msg::kClosingDongleGone);
    release();
  } else if (disconnected) {
    log(fill_message(ble_msg::kLogDisconnected, {connection_->address, hex2(reason)}));
    close_connection(false, ble_msg::kClosingRemoteGone);
  } else if (encryption_failed) {
    // A lost link as any other: the status, the session's end and auto-reconnect. Unless the wait saw the
    // link go, it may still be up, and is taken down rather than left behind.
    log(fill_message(ble_msg::kLogRemotePairingFailed, {connection_->address, *encryption_failed}));
    close_connection(*encryption_failed != ble_msg::kEncryptionLinkLost, ble_msg::kClosingRemoteGone);
  }
}

// Returns an error text only when encryption the remote asked for fails; every other packet gives
// nullopt.
std::optional<std::string> Collector::on_acl(const Packet& p) {
  DongleConnection& c = *connection_;
  // Needs the ACL header (4 bytes), the L2CAP header (4) and an opcode byte, on this link's handle
  // with flag bits masked.
  if (p.size() < 9 || ((p[0] | p[1] << 8) & 0x0FFF) != c.handle) return std::nullopt;
  const std::uint16_t channel = static_cast<std::uint16_t>(p[6] | p[7] << 8);
  const std::span<const std::uint8_t> pdu(p.data() + 8, p.size() - 8);
  if (channel == kSmpChannel) {
    BondKeysSlot keys;
    auto handled = handle_smp_pdu(*dongle_, c.handle, pdu, c.session, keys, never_cancelled_, std::nullopt);
    // The remote asked for security and its encryption failed: the wait for it may even have taken the
    // link's Disconnection Complete, so the link counts as lost.
    if (!handled && c.session.state == SmpState::Encrypting) return handled.error();
    // SMP PDUs that bring no new keys need nothing more.
    if (!keys) return std::nullopt;
    std::expected<void, std::string> stored =
        store_repaired_keys(load_bond_store(bond_path_), c.address, *keys, bond_path_);
    if (!stored) {
      // A missing record gets its own message rather than the repair one.
      const std::string error = stored.error() == ble_msg::kNoRecordForRepair
                                    ? std::string(ble_msg::kNoRecordForKeys)
                                    : stored.error();
      // Failing to store keys leaves the session up but marks its keys degraded.
      SourceStatus status{c.source_id, SourceTransport::BleDirect,
                          Readiness::degraded(StatusCode::IoError,
                                              fill_message(ble_msg::kNewKeysNotStored, store_error(error))),
                          c.decoder.voice_ready ? Readiness::ready() : Readiness::not_applicable(), true};
      config_.sink(c.source_id, StatusEvent{std::move(status)});
    }
    return std::nullopt;
  }
  if (channel != kAttChannel) return std::nullopt;
  const std::uint8_t opcode = p[8];
  // A Read Response (0x0B) or Error Response (0x01) while a battery read is outstanding is its
  // answer.
  if (c.battery_pending && (opcode == 0x0B || opcode == 0x01)) {
    on_battery_answer(p);
  } else if ((opcode == 0x1B || opcode == 0x1D) && p.size() >= 11) {
    on_notification(static_cast<std::uint16_t>(p[9] | p[10] << 8),
                    std::span<const std::uint8_t>(p.data() + 11, p.size() - 11));
  }
  return std::nullopt;
}

// Error answers and levels outside 1-100 count as failures; after the first and second failures a
// reread is scheduled 4 s later, so at most three reads are made.
void Collector::on_battery_answer(const Packet& p) {
  DongleConnection& c = *connection_;
  c.battery_pending = false;
  std::optional<std::uint8_t> level;
  if (p[8] == 0x0B && p.size() >= 10 && p[9] >= 1 && p[9] <= 100) level = p[9];
  log(fill_message(ble_msg::kLogBatteryReread,
                   {std::to_string(c.battery_attempts),
                    level ? "Some(" + std::to_string(*level) + ")" : std::string("None")}));
  if (level) {
    config_.sink(c.source_id, BatteryEvent{*level});
  } else if (c.battery_attempts <= 2) {
    c.battery_read_at = now() + kBatteryRetryMs;
  }
}

void Collector::on_notification(std::uint16_t att_handle, std::span<const std::uint8_t> value) {
  DongleConnection& c = *connection_;
  const auto mapped = c.input_reports.find(att_handle);
  const std::optional<std::uint8_t> report_id =
      mapped == c.input_reports.end() ? std::nullopt : std::optional(mapped->second);
  c.trace.trace(att_handle, report_id, value);
  // Battery notifications never reach the decoder.
  if (c.battery_handle && att_handle == *c.battery_handle) {
    if (!value.empty() && value[0] >= 1 && value[0] <= 100) config_.sink(c.source_id, BatteryEvent{value[0]});
    return;
  }
  RemoteDecoder& d = c.decoder;
  // For ATV voice, two of its handles go to control and audio whatever their report id.
  if (d.kind == DecoderKind::AtvVoice) {
    if (att_handle == d.atv_handles[2]) return step_rule(atv_control(d.atv, value), std::nullopt);
    if (att_handle == d.atv_handles[1]) return step_rule(atv_audio(d.atv, value), std::nullopt);
  }
  // Notifications on handles with no report id are traced and dropped.
  if (!report_id) return;
  const RawReport raw{*report_id, value};
  switch (d.kind) {
    case DecoderKind::VendorVoice: {
      const AtvVoiceStep step = decode_dongle_report(d.vendor, *report_id, value);
      if (d.cmd_handle) {
        for (const auto& message : step.messages) {
          log(fill_message(ble_msg::kLogFiber0dTx, {hex_preview(message, message.size()),
                                                    std::to_string(*report_id), hex_preview(value, 3)}));
        }
      }
      // The vendor end timer is armed once, at the first report after the stop, and cleared by any
      // report while no stop is sent.
      if (!d.vendor.stop_sent) {
        c.vendor_voice_end_at.reset();
      } else if (!c.vendor_voice_end_at) {
        c.vendor_voice_end_at = now() + kVendorVoiceEndMs;
      }
      return step_rule(step, raw);
    }
    case DecoderKind::Msbc: {
      // Report ids 6 to 8 carry voice and pass no raw report to the key events; other ids do.
      const bool voice_report = *report_id >= 6 && *report_id <= 8;
      return step_rule(decode_msbc_reports(d.msbc, *report_id, value, voice_ms()),
                       voice_report ? std::nullopt : std::optional(raw));
    }
    // ATV and keys-only remotes fall through to the HID key decoder below.
    case DecoderKind::AtvVoice:
    case DecoderKind::KeysOnly:
      break;
  }
  step_rule(decode_hid_keys_step(d.keys, *report_id, value), raw);
}

// Runs once per connected pass, before events and ACL data are read.
void Collector::voice_timers() {
  DongleConnection& c = *connection_;
  RemoteDecoder& d = c.decoder;
  if (d.kind == DecoderKind::Msbc && d.msbc.active && msbc_voice_should_end(d.msbc, voice_ms())) {
    const AtvVoiceStep step = end_msbc_voice(d.msbc);
    if (!step.empty()) step_rule(step, std::nullopt);
  }
  if (d.kind == DecoderKind::AtvVoice) step_rule(atv_tick(d.atv, voice_ms()), std::nullopt);
  // The vendor end fires once; the timer is cleared first, and the end step runs only while the
  // decoder is still vendor voice.
  if (c.vendor_voice_end_at && now() >= *c.vendor_voice_end_at) {
    c.vendor_voice_end_at.reset();
    if (d.kind == DecoderKind::VendorVoice) step_rule(end_vendor_voice(d.vendor), std::nullopt);
  }
}

// Sends each of the step's messages as an ATT Write Command to the decoder's write handle, results
// ignored, and drops them when there is no such handle; then emits key events, with raw as the
// report they came from.
void Collector::step_rule(const AtvVoiceStep& step, const std::optional<RawReport>& raw) {
  DongleConnection& c = *connection_;
  if (const auto write_handle = decoder_write_handle(c.decoder)) {
    for (const auto& message : step.messages) {
      (void)send_l2cap_pdu(*dongle_, c.handle, kAttChannel, build_att_write_command(*write_handle, message),
                           never_cancelled_, std::nullopt);
    }
  }
  emit_key_events(c.source_id, c.vendor, c.product, step, raw, config_.sink);
}

// stopped_ is set first, so pass() and the destructor do nothing more; the target is cleared so no
// turn reconnects.
void Collector::stop_sequence() {
  stopped_ = true;
  close_connection(true, ble_msg::kClosingStopped);
  release();
  target_.reset();
}

// Loops until pass() returns false once a stop is seen; the destructor then finds the collector
// already stopped.
void run_collector(CollectorConfig config) {
  Collector collector(std::move(config));
  while (collector.pass()) {
  }
}

}  // namespace zx
