/*
 * Reads remote keys from the system HID manager on a dedicated thread and turns them into source
 * events. HidManagerReader::pass polls the state HidReaderShared holds for other threads (match
 * list, learn filter, refresh and stop flags), rebuilds the manager's matching when the wanted
 * vendor/product set changes or a retry is due, then runs one run-loop slice. The matched, removed
 * and input-value callbacks run inside that slice on HidReaderContext, recording connected devices
 * and held keys under their mutexes and sending Input, ReleaseKeys and Status events to the sink.
 * feed_hid_event passes those events to the engine and, for presses from the voice remote seen
 * over Bluetooth, tells the Bluetooth log reader a key was seen.
 */
#include "sources/hid_manager_reader.hpp"

#include <pthread.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "base/log.hpp"
#include "base/sha256.hpp"
#include "model/key_ids.hpp"
#include "sources/hid_source_messages.hpp"

namespace zx {
namespace {

HidReaderContext* as_context(void* context) {
  return static_cast<HidReaderContext*>(context);
}

std::string id_pair(std::uint16_t vendor, std::uint16_t product) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X:%04X", vendor, product);
  return text;
}

// A null device gives "0000:0000"; absent or oversized ids show as 0000.
std::string device_ids(HidReaderContext& context, HidDeviceRef device) {
  if (!device) return "0000:0000";
  return id_pair(hid_id_property(context.hid, device, context.keys.vendor_id),
                 hid_id_property(context.hid, device, context.keys.product_id));
}

// The transport as the learn log shows it: Some("...") with quotes and backslashes escaped, or None.
std::string transport_debug(HidReaderContext& context, HidDeviceRef device) {
  // Shows the raw trimmed transport string, not the transport label; e.g. a"b becomes
  // Some("a\"b").
  const auto text = hid_string_property(context.hid, device, context.keys.transport);
  if (!text) return "None";
  std::string out = "Some(\"";
  for (char c : *text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\")";
}

DeviceIdentity model_identity(const HidDeviceIdentity& identity) {
  return {identity.bluetooth ? ConnectionTransport::Bluetooth : ConnectionTransport::Usb, identity.vendor,
          identity.product, identity.unit_id, identity.vendor_id_source};
}

bool matches_any(const std::vector<Connection>& connections, const HidDeviceIdentity& identity) {
  const DeviceIdentity device = model_identity(identity);
  return std::ranges::any_of(connections, [&](const Connection& connection) {
    return connection_matches_device(connection, device);
  });
}

// A copy taken under the lock, so callers test one consistent snapshot of learning and target.
HidLearnFilter read_learn_filter(HidReaderShared& shared) {
  std::lock_guard lock(shared.learn_mutex);
  return shared.learn_filter;
}

// A key counts as down while any device still holds it, so one device releasing it does not
// release it for another.
bool held_by_any(const std::map<HidDeviceRef, std::set<std::string>>& held, const std::string& key) {
  return std::ranges::any_of(held, [&](const auto& entry) { return entry.second.contains(key); });
}

// An empty list sends no event.
void hand_release(HidReaderContext& context, std::vector<std::string> keys) {
  if (!keys.empty()) context.sink(ReleaseKeysEvent{std::move(keys)});
}

// Accepts pages 7, 9 and 12 with usages 1 to 65535; on page 7, usages 1 to 3 are also rejected.
// Usage 0 is rejected on every page.
bool passes_key_filter(std::uint32_t page, std::uint32_t usage) {
  if (page != 7 && page != 9 && page != 12) return false;
  if (usage < 1 || usage > 65535) return false;
  return page != 7 || usage >= 4;
}

// Zero ids and the receiver are dropped, then the list is sorted and deduplicated so it can be
// compared with applied_ in any order. Example: {(5,1),(0,0),(3,2),(5,1)} gives {(3,2),(5,1)}.
std::vector<UsbIdPair> wanted_set(std::vector<UsbIdPair> pairs) {
  std::erase_if(pairs, [](const UsbIdPair& pair) {
    return pair == UsbIdPair{0, 0} || pair == UsbIdPair{kUsbReceiverVendor, kUsbReceiverProduct};
  });
  std::ranges::sort(pairs);
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  return pairs;
}

}  // namespace

std::optional<HidDeviceIdentity> hid_device_identity(HidSystem& hid, HidDeviceRef device,
                                                     const HidPropertyKeys& keys) {
  const auto transport = hid_transport_label(hid_string_property(hid, device, keys.transport));
  if (!transport) return std::nullopt;
  const auto vendor = hid_int_property(hid, device, keys.vendor_id);
  const auto product = hid_int_property(hid, device, keys.product_id);
  // Unlike the listing, an absent vendor or product rejects the device, while an explicit 0 is
  // accepted.
  if (!vendor || !product || *vendor > 0xFFFF || *product > 0xFFFF) return std::nullopt;
  HidDeviceIdentity identity;
  identity.vendor = static_cast<std::uint16_t>(*vendor);
  identity.product = static_cast<std::uint16_t>(*product);
  identity.bluetooth = *transport == kTransportBluetooth;
  // The unit id comes from the serial number, or else from the device address, and only its
  // SHA-256 hex is stored.
  auto unit = hid_string_property(hid, device, keys.serial_number);
  if (!unit) unit = hid_string_property(hid, device, keys.device_address);
  if (unit) identity.unit_id = sha256_hex(*unit);
  const auto source = hid_int_property(hid, device, keys.vendor_id_source);
  if (source == 1 || source == 2) identity.vendor_id_source = static_cast<std::uint8_t>(*source);
  return identity;
}

bool device_matches_connections(HidReaderShared& shared, const HidDeviceIdentity& identity) {
  std::lock_guard lock(shared.match_mutex);
  return matches_any(shared.match_list, identity);
}

std::vector<Connection> copy_match_list(HidReaderShared& shared) {
  std::lock_guard lock(shared.match_mutex);
  return shared.match_list;
}

bool hid_learning_active(HidReaderShared& shared) {
  return read_learn_filter(shared).learning;
}

void on_hid_device_matched(void* raw_context, std::int32_t, void*, HidDeviceRef device) {
  HidReaderContext* context = as_context(raw_context);
  if (context == nullptr || !device || hid_bool_property(context->hid, device, context->keys.built_in))
    return;
  const auto identity = hid_device_identity(context->hid, device, context->keys);
  // While learning, the match is logged even when no identity can be read.
  if (hid_learning_active(*context->shared)) {
    append_hid_learn_log("matched " + device_ids(*context, device) + " transport=" +
                         transport_debug(*context, device) + " info=" + (identity ? "true" : "false"));
  }
  if (!identity) return;
  {
    std::lock_guard lock(context->devices_mutex);
    // Re-matching an already known device overwrites its identity.
    context->connected_devices.insert_or_assign(device, *identity);
  }
  // Not forced, so a status event goes out only when the connected state changes.
  update_hid_source_status(*context, false);
}

void on_hid_device_removed(void* raw_context, std::int32_t, void*, HidDeviceRef device) {
  HidReaderContext* context = as_context(raw_context);
  if (context == nullptr || !device) return;
  if (hid_learning_active(*context->shared)) append_hid_learn_log("removed " + device_ids(*context, device));
  // Collects the keys this device held that no other device still holds; these are released after
  // held_mutex is unlocked, so the sink never runs under it.
  std::vector<std::string> kept;
  {
    std::lock_guard lock(context->held_mutex);
    const auto entry = context->held_keys.find(device);
    if (entry != context->held_keys.end()) {
      const std::set<std::string> keys = std::move(entry->second);
      context->held_keys.erase(entry);
      for (const std::string& key : keys) {
        if (!held_by_any(context->held_keys, key)) kept.push_back(key);
      }
    }
  }
  hand_release(*context, std::move(kept));
  bool was_connected = false;
  {
    std::lock_guard lock(context->devices_mutex);
    was_connected = context->connected_devices.erase(device) > 0;
  }
  // Devices that never got an identity were never recorded, so their removal does not touch the
  // status.
  if (was_connected) update_hid_source_status(*context, false);
}

void on_hid_input_value(void* raw_context, std::int32_t, void*, const HidValue* value) {
  HidReaderContext* context = as_context(raw_context);
  if (context == nullptr || value == nullptr || !value->element) return;
  const HidElement& element = *value->element;
  const bool key = passes_key_filter(element.usage_page, element.usage);
  // Every value is logged while learning, including ones the key filter rejects, before any device
  // check.
  if (hid_learning_active(*context->shared)) {
    const std::size_t length = value->bytes ? value->bytes->size() : 0;
    char numbers[160];
    std::snprintf(numbers, sizeof numbers,
                  " report=%" PRIu32 " page=%" PRIu32 " usage=%" PRIu32 " int=%" PRId64 " len=%zu key=%s",
                  element.report_id, element.usage_page, element.usage, value->integer, length,
                  key ? "true" : "false");
    append_hid_learn_log("value " + device_ids(*context, element.device) + numbers);
  }
  if (!key) return;
  const HidDeviceRef device = element.device;
  if (!device || hid_bool_property(context->hid, device, context->keys.built_in)) return;
  const auto identity = hid_device_identity(context->hid, device, context->keys);
  if (!identity) return;

  // With a learn target only that vendor/product passes; learning without a target accepts any
  // non-Apple device; otherwise the device must match a connection.
  const HidLearnFilter filter = read_learn_filter(*context->shared);
  if (filter.learning && filter.target) {
    if (UsbIdPair{identity->vendor, identity->product} != *filter.target) return;
  } else if (filter.learning) {
    if (identity->vendor == kAppleVendor) return;
  } else if (device_matches_connections(*context->shared, *identity)) {
    {
      std::lock_guard lock(context->devices_mutex);
      // A matching device is recorded here too, so a device whose match callback failed to record
      // it still becomes connected once it sends a key.
      context->connected_devices.insert_or_assign(device, *identity);
    }
    update_hid_source_status(*context, false);
  } else {
    // A key from a device no connection matches drops the value and releases any keys left held by
    // devices that no longer match.
    release_stale_hid_keys(*context, copy_match_list(*context->shared));
    return;
  }

  const bool down = value->integer != 0;
  std::string trigger = "hid:" + std::to_string(element.usage_page) + ":" + std::to_string(element.usage);
  {
    std::lock_guard lock(context->held_mutex);
    if (down) {
      // A press is always emitted, even if another device already holds the same trigger.
      context->held_keys[device].insert(trigger);
    } else {
      const auto entry = context->held_keys.find(device);
      const bool was_down = entry != context->held_keys.end() && entry->second.erase(trigger) > 0;
      if (entry != context->held_keys.end() && entry->second.empty()) context->held_keys.erase(entry);
      // A release goes out only when this device had the trigger down and no other device still
      // holds it; a stray release, or one while another device holds the key, is swallowed.
      if (!was_down || held_by_any(context->held_keys, trigger)) return;
    }
  }

  RawKeyPacket packet;
  packet.source = "captured";
  packet.transport = identity->bluetooth ? "os_hid_ble" : "os_hid_usb";
  packet.vendor = identity->vendor;
  packet.product = identity->product;
  // Report id 0 means no report id; the packet then leaves it unset.
  if (element.report_id >= 1 && element.report_id <= 255)
    packet.report_id = static_cast<std::uint8_t>(element.report_id);
  packet.usage_page = element.usage_page;
  packet.usage = element.usage;
  std::string hex;
  if (value->bytes && !value->bytes->empty()) {
    // The value bytes are cut to kHidMaxValueBytes before hex encoding; empty or missing bytes
    // give an empty string.
    const std::size_t length = std::min(value->bytes->size(), kHidMaxValueBytes);
    hex = encode_hex_lower(std::span(value->bytes->data(), length));
  }
  (down ? packet.press_hex : packet.release_hex) = std::move(hex);
  context->sink(InputEvent{std::move(trigger), std::move(packet), down});
}

void update_hid_source_status(HidReaderContext& context, bool force) {
  const std::vector<Connection> connections = copy_match_list(*context.shared);
  // Stale keys are released before the status is computed, so a device that stopped matching never
  // leaves keys down.
  release_stale_hid_keys(context, connections);
  bool connected = false;
  {
    std::lock_guard lock(context.devices_mutex);
    connected = std::ranges::any_of(
        context.connected_devices, [&](const auto& entry) { return matches_any(connections, entry.second); });
  }
  // exchange stores the new state and returns the old one in one step; without force, an unchanged
  // state sends nothing.
  const bool previous = context.any_connected.exchange(connected);
  if (!force && connected == previous) return;
  SourceStatus status;
  status.source_id = std::string(kHidReaderSourceId);
  status.transport = SourceTransport::OsHid;
  status.keys = connected
                    ? Readiness::ready()
                    : Readiness::unavailable(StatusCode::WaitingForDevice, std::string(kWaitingForHidRemote));
  status.voice = Readiness::not_applicable();
  status.exclusive_keys = false;
  context.sink(StatusEvent{std::move(status)});
}

void release_stale_hid_keys(HidReaderContext& context, const std::vector<Connection>& connections) {
  // The device map is copied so devices_mutex and held_mutex are never held together here.
  std::map<HidDeviceRef, HidDeviceIdentity> devices;
  {
    std::lock_guard lock(context.devices_mutex);
    devices = context.connected_devices;
  }
  std::vector<std::string> kept;
  {
    std::lock_guard lock(context.held_mutex);
    std::set<std::string> released;
    for (auto entry = context.held_keys.begin(); entry != context.held_keys.end();) {
      const auto identity = devices.find(entry->first);
      // Keys stay held only for a device that is still connected and still matches a current
      // connection.
      if (identity != devices.end() && matches_any(connections, identity->second)) {
        ++entry;
        continue;
      }
      released.insert(entry->second.begin(), entry->second.end());
      entry = context.held_keys.erase(entry);
    }
    // A released key is reported only if no remaining device still holds it.
    for (const std::string& key : released) {
      if (!held_by_any(context.held_keys, key)) kept.push_back(key);
    }
  }
  hand_release(context, std::move(kept));
}

void release_all_hid_keys(HidReaderContext& context) {
  std::set<std::string> released;
  {
    std::lock_guard lock(context.held_mutex);
    for (const auto& [device, keys] : context.held_keys) released.insert(keys.begin(), keys.end());
    context.held_keys.clear();
  }
  {
    std::lock_guard lock(context.devices_mutex);
    context.connected_devices.clear();
  }
  // Every held key is released once, in sorted order, since the set removes duplicates across
  // devices.
  hand_release(context, std::vector<std::string>(released.begin(), released.end()));
}

// Closes, then leaves the run loop, then frees; a null manager is left alone.
void close_hid_manager(std::unique_ptr<HidManager>& manager) {
  if (!manager) return;
  manager->close();
  manager->unschedule_from_run_loop();
  manager.reset();
}

void append_hid_learn_log(std::string_view line) {
  const char* home = std::getenv("HOME");
  // Without HOME nothing is logged.
  if (home == nullptr) return;
  const std::filesystem::path file = std::filesystem::path(home) / "Library" / "Application Support" /
                                     "Zentravox" / "logs" / "hid-learn.log";
  std::string text = format_log_time(wall_clock_ms());
  text += ' ';
  text += line;
  text += '\n';
  // Owner-only: while learning without a target every key of every keyboard is written here.
  append_log_text(file, text, kHidLearnLogLimitBytes, 0600);
}

// next_listing_ starts at now, so the first pass while learning without a target lists devices at
// once.
HidManagerReader::HidManagerReader(HidSystem& hid, Clock& clock, std::shared_ptr<HidReaderShared> shared,
                                   SourceSink sink)
    : hid_(hid),
      clock_(clock),
      context_(hid, std::move(shared), std::move(sink)),
      next_listing_(clock.now_ms()) {}

// Keys are released only when a manager was open; without one none can be held.
HidManagerReader::~HidManagerReader() {
  if (manager_) {
    close_hid_manager(manager_);
    release_all_hid_keys(context_);
  }
}

bool HidManagerReader::pass() {
  HidReaderShared& shared = *context_.shared;
  const std::uint64_t now = clock_.now_ms();
  const HidLearnFilter filter = read_learn_filter(shared);
  const bool retry_due = retry_at_ && now >= *retry_at_;
  bool refreshed = false;
  std::optional<std::vector<UsbIdPair>> pairs;
  // Not learning, or learning one target: the wanted set is rebuilt only when a refresh was
  // flagged or a retry is due. exchange clears the flag so each refresh is handled once.
  if (!filter.learning || filter.target) {
    refreshed = shared.refresh.exchange(false);
    if (refreshed || retry_due) {
      pairs.emplace();
      if (!filter.learning) {
        for (const Connection& connection : copy_match_list(shared)) {
          pairs->emplace_back(connection.vendor, connection.product);
        }
      } else {
        pairs->push_back(*filter.target);
      }
    }
  } else {
    // Learning without a target: devices are listed again on refresh or every
    // kHidListingIntervalMs. A due retry reuses the last listing, and Apple devices are always
    // removed.
    refreshed = shared.refresh.exchange(false);
    if (refreshed || now >= next_listing_) {
      last_listing_.clear();
      for (const HidDeviceInfo& info : list_hid_devices(hid_))
        last_listing_.emplace_back(info.vendor, info.product);
      next_listing_ = now + kHidListingIntervalMs;
      pairs = last_listing_;
    } else if (retry_due) {
      pairs = last_listing_;
    }
    if (pairs) std::erase_if(*pairs, [](const UsbIdPair& pair) { return pair.first == kAppleVendor; });
  }
  if (pairs) {
    const std::vector<UsbIdPair> wanted = wanted_set(std::move(*pairs));
    // Same set and no retry: the manager is kept, and a refresh only forces a status event.
    if (wanted == applied_ && !retry_due) {
      if (refreshed) update_hid_source_status(context_, true);
    } else {
      rebuild(wanted, filter.learning, now);
      if (refreshed || retry_due) update_hid_source_status(context_, true);
    }
  }
  // When the run loop has nothing to run, the slice returns Finished at once, so this sleep keeps
  // the loop from spinning.
  if (hid_.run_loop_slice(kHidSliceMs) == RunLoopResult::Finished) clock_.sleep_ms(kHidSliceMs);
  return !shared.stop.load();
}

void HidManagerReader::rebuild(const std::vector<UsbIdPair>& wanted, bool learning, std::uint64_t now) {
  // The old manager is closed and all its keys released first, so no key stays down from a device
  // the new matching drops.
  if (manager_) {
    close_hid_manager(manager_);
    release_all_hid_keys(context_);
  }
  retry_at_.reset();
  // An empty wanted set leaves no manager open and no retry pending.
  if (!wanted.empty()) {
    std::unique_ptr<HidManager> manager = hid_.create_manager();
    if (!manager) {
      retry_at_ = now + kHidRetryMs;
    } else {
      std::vector<HidMatchDictionary> dictionaries;
      for (const auto& [vendor, product] : wanted) {
        // One dictionary per pair; a device matching any dictionary is reported.
        dictionaries.push_back({{context_.keys.vendor_id, vendor}, {context_.keys.product_id, product}});
      }
      manager->set_device_matching(std::move(dictionaries));
      // The callbacks get a pointer to context_, which must outlive the manager; the destructor
      // closes the manager first.
      manager->register_device_matching_callback(on_hid_device_matched, &context_);
      manager->register_device_removal_callback(on_hid_device_removed, &context_);
      manager->register_input_value_callback(on_hid_input_value, &context_);
      manager->schedule_with_run_loop();
      const std::int32_t result = manager->open();
      if (learning) {
        std::string line = "open [";
        for (std::size_t i = 0; i < wanted.size(); ++i) {
          if (i > 0) line += ' ';
          line += id_pair(wanted[i].first, wanted[i].second);
        }
        char code[16];
        std::snprintf(code, sizeof code, "%08X", static_cast<std::uint32_t>(result));
        append_hid_learn_log(line + "] -> 0x" + code);
      }
      // On failure the manager is closed and a retry is set kHidRetryMs later.
      if (result != kHidReturnSuccess) {
        close_hid_manager(manager);
        retry_at_ = now + kHidRetryMs;
      } else {
        manager_ = std::move(manager);
      }
    }
  }
  // applied_ is updated even after a failure, so only the due retry, not a set change, triggers
  // the next attempt.
  applied_ = wanted;
}

void run_hid_reader(HidSystem& hid, Clock& clock, std::shared_ptr<HidReaderShared> shared, SourceSink sink) {
  // A stop set before the thread ran ends it without creating a manager.
  if (shared->stop.load()) return;
  HidManagerReader reader(hid, clock, std::move(shared), std::move(sink));
  while (reader.pass()) {
  }
}

HidReaderHandle::HidReaderHandle(std::shared_ptr<HidReaderShared> shared, std::thread thread)
    : shared_(std::move(shared)), thread_(std::move(thread)) {}

HidReaderHandle::~HidReaderHandle() {
  // The stop flag makes the next pass return false, so the join waits at most one run-loop slice
  // plus any rebuild.
  shared_->stop.exchange(true);
  if (thread_.joinable()) {
    // Joining from the reader thread itself would throw, so the handle detaches when destroyed on
    // that thread.
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }
}

void HidReaderHandle::replace_match_list(std::vector<Connection> match_list) {
  {
    std::lock_guard lock(shared_->match_mutex);
    shared_->match_list = std::move(match_list);
  }
  // The flag is set after the list is stored, so the pass that sees it reads the new list.
  shared_->refresh.exchange(true);
}

void HidReaderHandle::set_learn_filter(HidLearnFilter filter) {
  {
    std::lock_guard lock(shared_->learn_mutex);
    shared_->learn_filter = filter;
  }
  shared_->refresh.exchange(true);
}

void feed_hid_event(SourceControls& controls, const std::shared_ptr<BtleLogChannel>& key_seen,
                    SourceEvent event) {
  // A press whose vendor and product equal the Bluetooth voice remote's PnP ids sends KeySeen to
  // the Bluetooth log reader. The status lock is released before sending.
  if (const auto* input = std::get_if<InputEvent>(&event);
      input != nullptr && input->pressed && input->packet) {
    bool seen = false;
    {
      auto status = lock_ble_voice_status();
      seen = status->pnp_seen && status->vendor == input->packet->vendor &&
             status->product == input->packet->product;
    }
    if (seen && key_seen) key_seen->send(BtleLogKeySeen{});
  }
  // No source id is passed to the engine for these events.
  const SinkStep step = feed_engine(controls, std::nullopt, event);
  if (step.wanted != VoiceCapture::Unchanged) {
    const bool open = step.wanted == VoiceCapture::Open;
    controls.voice.apply_own_decision(step.revision, open, [&] {
      // Closing goes to both helpers; opening goes only to the helper for the chosen route.
      if (!open || step.route == VoiceRoute::Receiver) {
        std::lock_guard lock(controls.usb_helper.mutex);
        if (controls.usb_helper.handle) controls.usb_helper.handle->send_voice_capture(open);
      }
      if (!open || step.route == VoiceRoute::BleDirect) {
        std::lock_guard lock(controls.ble_direct.mutex);
        if (controls.ble_direct.handle) controls.ble_direct.handle->send_voice_capture(open);
      }
    });
  }
  controls.publisher.publish_ui_events(step.reply.notifications);
}

std::shared_ptr<HidReaderHandle> start_hid_reader(SourceControls& controls, HidSystem& hid, Clock& clock,
                                                  std::shared_ptr<BtleLogChannel> key_seen) {
  auto shared = std::make_shared<HidReaderShared>();
  // The initial match list is read under the engine lock, so the first pass can build its manager
  // without waiting for a refresh.
  shared->match_list = controls.engine.with_lock(
      [](EngineState& state) { return hid_match_list_for_active_remote(state.library); });
  std::thread thread;
  try {
    // controls, hid and clock are captured by reference and must outlive the thread; shared and
    // key_seen are kept alive by their shared pointers.
    thread = std::thread([&controls, &hid, &clock, shared, key_seen = std::move(key_seen)] {
      // The system shows 15 bytes of a thread's name: "zentravox-mac-i".
      pthread_setname_np(pthread_self(), std::string("zentravox-mac-iohid").substr(0, 15).c_str());
      run_hid_reader(hid, clock, shared, [&controls, key_seen](SourceEvent event) {
        feed_hid_event(controls, key_seen, std::move(event));
      });
    });
  } catch (const std::system_error&) {
    // If the thread cannot be started, the handle holds an empty thread, which its destructor does
    // not join.
    thread = std::thread();
  }
  return std::make_shared<HidReaderHandle>(std::move(shared), std::move(thread));
}

}  // namespace zx
