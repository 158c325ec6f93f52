/*
 * Builds a GattLayout for a connected HID peripheral over ATT and subscribes to its reports,
 * reusing a cached layout when it still fits. discover_gatt pages through the service list by
 * handle range, sets aside the HID, device-information, battery and voice services, then reads
 * their characteristics and descriptors. From these it fills the report handles, report map,
 * firmware text, battery handles and voice handles. setup_gatt first checks a cached layout by
 * rereading its report map and firmware value, and falls back to discover_gatt on a mismatch or a
 * rejected subscription. Each network step checks the link's cancel state.
 */
#include "gatt/gatt_discovery.hpp"

#include <algorithm>

#include "log/ble_log.hpp"
#include "messages/ble_messages.hpp"
#include "util/message_template.hpp"
#include "voice/atv_voice_uuids.hpp"

namespace zx {

namespace {

// Reply limit for each service-list request.
constexpr std::uint64_t kServiceLimitMs = 1200;
// Descriptor types matched against find_information results: CCCD handles are collected for
// writing, and report references are read for the report id and type.
constexpr std::uint16_t kCccd = 0x2902;
constexpr std::uint16_t kReportReference = 0x2908;

// A service's handle range and its UUID bytes as they appear in the reply.
struct Service {
  std::uint16_t start = 0;
  std::uint16_t end = 0;
  Bytes uuid;
};

// Only 2-byte UUIDs have a short form; 16-byte ones give nullopt and so never match a 16-bit
// comparison.
std::optional<std::uint16_t> uuid16_of(const Bytes& uuid) {
  if (uuid.size() != 2) return std::nullopt;
  return static_cast<std::uint16_t>(uuid[0] | uuid[1] << 8);
}

// The caller must ensure at + 1 is inside b.
std::uint16_t get16(const Bytes& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

// The last handle of characteristic i: the next declaration's handle minus one, or the service's end.
std::uint16_t characteristic_end(const std::vector<GattCharacteristic>& chars, std::size_t i,
                                 std::uint16_t end) {
  // Clamped at 0 so a following declaration at handle 0 cannot wrap. Example: declarations at
  // 0x0010 and 0x0015 give the first an end of 0x0014.
  if (i + 1 < chars.size()) return static_cast<std::uint16_t>(std::max<int>(chars[i + 1].declaration - 1, 0));
  return end;
}

using Descriptors = std::expected<std::vector<DescriptorEntry>, std::string>;

Descriptors descriptors_of(const AttLink& link, const std::vector<GattCharacteristic>& chars, std::size_t i,
                           std::uint16_t service_end) {
  const std::uint16_t last = characteristic_end(chars, i, service_end);
  // With no handle after the value handle there can be no descriptors, so no request is sent.
  if (chars[i].value_handle >= last) return std::vector<DescriptorEntry>{};
  return find_information(link, static_cast<std::uint16_t>(chars[i].value_handle + 1), last);
}

std::vector<std::uint16_t> cccds_in(const std::vector<DescriptorEntry>& entries) {
  std::vector<std::uint16_t> out;
  for (const auto& e : entries)
    if (e.type == kCccd) out.push_back(e.handle);
  return out;
}

void log(const AttLink& link, std::string_view text) {
  append_ble_log(link.dongle.log_path, text);
}

using Failure = std::unexpected<std::string>;

}  // namespace

// Reads hex digits in text order, skipping any other character such as dashes, and pairs them into
// bytes. An unpaired final digit is dropped. The bytes are then reversed, so the result is least
// significant byte first. Example: "12-34" gives {0x34, 0x12}.
Bytes uuid_bytes(std::string_view text) {
  Bytes msb_first;
  int high = -1;
  for (char c : text) {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      msb_first.push_back(static_cast<std::uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  return Bytes(msb_first.rbegin(), msb_first.rend());
}

std::expected<GattLayout, std::string> discover_gatt(const AttLink& outer) {
  // Works on a copy of the keys; outer.keys is assigned only on the success path at the end.
  BondKeysSlot keys = outer.keys;
  const AttLink link{outer.dongle, outer.handle, outer.session, keys, outer.cancel, outer.deadline};
  // Read once, so the whole discovery sees one setting.
  const bool sniff = sniff_all_enabled();
  log(link, fill_message(ble_msg::kLogGattDiscoveryStart, hex4(link.handle)));

  const Bytes atv_service = uuid_bytes(atv_voice_uuid::kVoiceService);
  std::optional<Service> hid, device_info, battery, atv;
  std::vector<Service> others;
  // Services are listed in pages: each request runs from start to 0xFFFF, and the next start
  // follows the last end returned.
  std::uint16_t start = 0x0001;
  bool first = true;
  while (true) {
    if (auto c = check_cancelled(link); !c) return Failure(c.error());
    // The opcode, the start handle little-endian, end handle 0xFFFF and the 16-bit group type
    // 0x2800 little-endian.
    const Bytes request{
        0x10, static_cast<std::uint8_t>(start), static_cast<std::uint8_t>(start >> 8), 0xFF, 0xFF, 0x00,
        0x28};
    const auto r = att_request(link, request, kServiceLimitMs);
    if (!r) {
      // An error on the first page fails discovery, while on a later page it ends the listing;
      // cancellation gives the cancelled message either way.
      if (!check_cancelled(link)) return Failure(std::string(ble_msg::kRequestCancelled));
      if (first) return Failure(r.error());
      break;
    }
    first = false;
    // A reply other than 0x11, or an entry size below the 4 handle bytes plus a 2-byte UUID, ends
    // the listing with what was gathered.
    if (r->size() < 2 || (*r)[0] != 0x11) break;
    const std::size_t entry = (*r)[1];
    if (entry < 6) break;
    std::optional<std::uint16_t> last_end;
    // Each entry holds start, end, then entry - 4 UUID bytes; a trailing partial entry is ignored.
    // With entry 6 the UUID is 2 bytes, with 20 it is 16.
    for (std::size_t at = 2; at + entry <= r->size(); at += entry) {
      Service s{get16(*r, at), get16(*r, at + 2),
                Bytes(r->begin() + static_cast<std::ptrdiff_t>(at + 4),
                      r->begin() + static_cast<std::ptrdiff_t>(at + entry))};
      log(link, fill_message(ble_msg::kLogService, {hex4(s.start), hex4(s.end), uuid_text(s.uuid)}));
      last_end = s.end;
      const auto short_uuid = uuid16_of(s.uuid);
      // A later service of the same kind replaces an earlier one. Services 0x1800 and 0x1801 are
      // dropped, and everything else goes to others.
      if (short_uuid == 0x1812) {
        hid = std::move(s);
      } else if (short_uuid == 0x180A) {
        device_info = std::move(s);
      } else if (short_uuid == 0x180F) {
        battery = std::move(s);
      } else if (s.uuid == atv_service) {
        atv = std::move(s);
      } else if (short_uuid != 0x1800 && short_uuid != 0x1801) {
        others.push_back(std::move(s));
      }
    }
    // Stops when the page had no entries, reached 0xFFFF, went backwards or would put the next
    // start at 0xFFFF. Example: a last end of 0x0020 sets the next start to 0x0021.
    if (!last_end || *last_end == 0xFFFF || *last_end < start || *last_end + 1 == 0xFFFF) break;
    start = static_cast<std::uint16_t>(*last_end + 1);
  }
  // Without a HID service there is nothing to subscribe to, so discovery fails.
  if (!hid) return Failure(std::string(ble_msg::kNoHidService));

  GattLayout layout;
  // setup_gatt accepts a cached layout only with this version.
  layout.version = 2;
  if (auto c = check_cancelled(link); !c) return Failure(c.error());
  const auto hid_chars = discover_characteristics(link, hid->start, hid->end);
  if (!hid_chars) return Failure(hid_chars.error());
  for (std::size_t i = 0; i < hid_chars->size(); ++i) {
    const auto& ch = (*hid_chars)[i];
    const auto type = uuid16_of(ch.uuid);
    if (type == 0x2A4D) {
      const auto descriptors = descriptors_of(link, *hid_chars, i, hid->end);
      if (!descriptors) return Failure(descriptors.error());
      // Defaults when no report reference is read: id 0 and type 1. With several references, the
      // last one read wins.
      std::uint8_t id = 0;
      std::uint8_t report_type = 1;
      const auto cccds = cccds_in(*descriptors);
      for (const auto& d : *descriptors) {
        if (d.type != kReportReference) continue;
        const Bytes reference = gatt_read_or_empty(link, d.handle);
        if (auto c = check_cancelled(link); !c) return Failure(c.error());
        if (reference.size() >= 2) {
          id = reference[0];
          report_type = reference[1];
        }
      }
      log(link,
          fill_message(ble_msg::kLogHidReport, {hex4(ch.value_handle), std::to_string(id),
                                                std::to_string(report_type), std::to_string(cccds.size())}));
      // Type 1 reports are inputs. An earlier entry for the same value handle is removed first, so
      // each input handle appears once, and every CCCD is listed with the report id.
      if (report_type == 1) {
        std::erase_if(layout.input_reports, [&](const auto& p) { return p.first == ch.value_handle; });
        layout.input_reports.emplace_back(ch.value_handle, id);
        for (std::uint16_t cccd : cccds) layout.input_cccds.emplace_back(cccd, id);
      } else {
        // Other report types are kept only if they have CCCDs; a report with id 0xFB also becomes
        // cmd_handle, even without CCCDs.
        if (!cccds.empty()) layout.notifying_non_input.push_back({ch.value_handle, id, cccds});
        if (id == 0xFB) layout.cmd_handle = ch.value_handle;
      }
    } else if (type == 0x2A4B) {
      auto map = gatt_read_long(link, ch.value_handle);
      // A report-map read failure fails discovery, unlike failures in the optional services below.
      if (!map) return Failure(map.error());
      layout.report_map = std::move(*map);
      layout.report_map_handle = ch.value_handle;
    }
  }
  log(link, fill_message(ble_msg::kLogReportMap, {std::to_string(layout.report_map.size()),
                                                  hex_preview(layout.report_map, layout.report_map.size())}));
  if (layout.report_map.empty()) return Failure(std::string(ble_msg::kEmptyReportMap));

  if (device_info) {
    if (auto c = check_cancelled(link); !c) return Failure(c.error());
    // Device information is optional: if its characteristic discovery fails, the block is skipped.
    if (const auto chars = discover_characteristics(link, device_info->start, device_info->end)) {
      std::optional<std::pair<std::string, std::uint16_t>> firmware_revision, software_revision;
      for (const auto& ch : *chars) {
        const auto type = uuid16_of(ch.uuid);
        if (type == 0x2A26 || type == 0x2A28 || type == 0x2A50) {
          const Bytes value = gatt_read_or_empty(link, ch.value_handle);
          if (type == 0x2A26) firmware_revision.emplace(trimmed_text(value), ch.value_handle);
          if (type == 0x2A28) software_revision.emplace(trimmed_text(value), ch.value_handle);
          if (type == 0x2A50) layout.pnp_raw = value;
          if (auto c = check_cancelled(link); !c) return Failure(c.error());
        }
      }
      // The software revision is preferred, and the firmware revision is used only without one.
      // Its handle is kept so setup_gatt can reread it.
      const auto& chosen = software_revision ? software_revision : firmware_revision;
      if (chosen) {
        layout.firmware = chosen->first;
        layout.firmware_handle = chosen->second;
      }
    }
  }

  if (battery) {
    if (auto c = check_cancelled(link); !c) return Failure(c.error());
    if (const auto chars = discover_characteristics(link, battery->start, battery->end)) {
      for (std::size_t i = 0; i < chars->size(); ++i) {
        // Only the first matching characteristic is used; its CCCDs come from its own descriptor
        // range.
        if (uuid16_of((*chars)[i].uuid) != 0x2A19) continue;
        layout.battery_handle = (*chars)[i].value_handle;
        const auto descriptors = descriptors_of(link, *chars, i, battery->end);
        if (!descriptors) return Failure(descriptors.error());
        layout.battery_cccds = cccds_in(*descriptors);
        break;
      }
    }
  }

  if (atv) {
    if (auto c = check_cancelled(link); !c) return Failure(c.error());
    if (const auto chars = discover_characteristics(link, atv->start, atv->end)) {
      const Bytes tx_uuid = uuid_bytes(atv_voice_uuid::kTx);
      const Bytes audio_uuid = uuid_bytes(atv_voice_uuid::kAudio);
      const Bytes control_uuid = uuid_bytes(atv_voice_uuid::kControl);
      std::optional<std::uint16_t> tx, audio, control;
      for (std::size_t i = 0; i < chars->size(); ++i) {
        const auto& ch = (*chars)[i];
        // Only 16-byte UUIDs can match the voice characteristics, so shorter ones are skipped.
        if (ch.uuid.size() != 16) continue;
        if (ch.uuid == tx_uuid) tx = ch.value_handle;
        if (ch.uuid == audio_uuid || ch.uuid == control_uuid) {
          const auto descriptors = descriptors_of(link, *chars, i, atv->end);
          if (!descriptors) return Failure(descriptors.error());
          if (ch.uuid == audio_uuid) {
            audio = ch.value_handle;
            layout.atv_rx_cccds = cccds_in(*descriptors);
          } else {
            control = ch.value_handle;
            layout.atv_ctl_cccds = cccds_in(*descriptors);
          }
        }
      }
      // The voice handles are set only when all three are found, though the CCCD lists may be
      // filled without them.
      if (tx && audio && control) layout.atv_handles = std::array<std::uint16_t, 3>{*tx, *audio, *control};
    }
  }

  // Other services are probed only when sniffing is on or the layout has no voice protocol. Every
  // CCCD found is written, and the outcome is logged as on or fail.
  if (sniff || !layout_voice_protocol(layout)) {
    for (const auto& service : others) {
      if (auto c = check_cancelled(link); !c) return Failure(c.error());
      const auto chars = discover_characteristics(link, service.start, service.end);
      // A failed characteristic discovery skips the service unless the link is cancelled.
      if (!chars) {
        if (!check_cancelled(link)) return Failure(std::string(ble_msg::kRequestCancelled));
        continue;
      }
      for (std::size_t i = 0; i < chars->size(); ++i) {
        const auto& ch = (*chars)[i];
        const auto descriptors = descriptors_of(link, *chars, i, service.end);
        // A descriptor failure ends discovery only when cancelled; otherwise the characteristic is
        // logged with no results.
        if (!descriptors && !check_cancelled(link)) return Failure(descriptors.error());
        std::string results;
        if (descriptors) {
          for (std::uint16_t cccd : cccds_in(*descriptors)) {
            if (!results.empty()) results += ",";
            results += "0x" + hex4(cccd) + ":" + (write_cccd(link, cccd) ? "on" : "fail");
          }
        }
        log(link,
            fill_message(ble_msg::kLogVendorChar, {uuid_text(service.uuid), hex4(ch.declaration),
                                                   hex4(ch.value_handle), uuid_text(ch.uuid), results}));
      }
    }
  }

  // Sorted by value handle, so the order does not depend on the order of discovery.
  std::ranges::sort(layout.input_reports, {}, [](const auto& p) { return p.first; });
  outer.keys = std::move(keys);
  return layout;
}

// False when there is no value; otherwise the trimmed text must equal the cached text exactly.
bool firmware_matches(const std::optional<Bytes>& value, const std::string& cached) {
  return value && trimmed_text(*value) == cached;
}

std::expected<GattSession, std::string> setup_gatt(HciDongle& dongle, std::uint16_t handle,
                                                   SmpSession& session, const std::atomic<bool>& cancel,
                                                   Deadline deadline,
                                                   const std::optional<GattLayout>& cached) {
  Clock& clock = *dongle.clock;
  const std::uint64_t started = clock.now_ms();
  BondKeysSlot keys;
  const AttLink link{dongle, handle, session, keys, cancel, deadline};
  // Any read error during the cache check fails setup outright, with no fallback to full
  // discovery.
  const auto check_failed = [](const std::string& e) {
    return std::unexpected(fill_message(ble_msg::kCacheCheckFailed, e));
  };

  bool matches = false;
  // The cache is tried only for version 2 with a known report-map handle; anything else goes
  // straight to full discovery.
  if (cached && cached->version == 2 && cached->report_map_handle) {
    const auto map = gatt_read(link, *cached->report_map_handle);
    if (!map) return check_failed(map.error());
    // The value read must be nonempty, no longer than the cached map and equal to its start.
    // Example: a 22-byte read that equals the first 22 bytes of a 100-byte cached map counts as a
    // match.
    matches = *map && !(*map)->empty() && (*map)->size() <= cached->report_map.size() &&
              std::equal((*map)->begin(), (*map)->end(), cached->report_map.begin());
    if (matches && cached->firmware_handle) {
      const auto firmware = gatt_read(link, *cached->firmware_handle);
      if (!firmware) return check_failed(firmware.error());
      matches = firmware_matches(*firmware, cached->firmware);
    } else if (matches) {
      matches = cached->firmware.empty();
    }
  }
  if (!matches) {
    append_ble_log(dongle.log_path, ble_msg::kLogCacheMismatch);
  } else {
    auto subscribed = subscribe_hid_reports(link, *cached);
    if (subscribed) {
      append_ble_log(dongle.log_path,
                     fill_message(ble_msg::kLogCacheUsed, std::to_string(clock.now_ms() - started)));
      subscribed->from_cache = true;
      return subscribed;
    }
    // A subscription failure while stopping, cancelled or past the deadline is returned as is; any
    // other failure is logged and full discovery runs.
    if (dongle.stopping() || cancel.load() || (deadline && clock.now_ms() >= *deadline)) return subscribed;
    append_ble_log(dongle.log_path, fill_message(ble_msg::kLogCacheRejected, subscribed.error()));
  }
  // Full discovery reuses this link, including its local keys slot.
  auto layout = discover_gatt(link);
  if (!layout) return std::unexpected(layout.error());
  auto subscribed = subscribe_hid_reports(link, *layout);
  if (!subscribed) return subscribed;
  append_ble_log(dongle.log_path,
                 fill_message(ble_msg::kLogFullDiscovery, std::to_string(clock.now_ms() - started)));
  subscribed->from_cache = false;
  return subscribed;
}

}  // namespace zx
