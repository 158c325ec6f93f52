/*
 * Implements the in-memory HID system and its managers, which share the system's mutex and state.
 * Attach, report, value and remove steps are applied either at once or from a timeline keyed by
 * clock time, often loaded from a JSON fixture. Applying a step queues Pending callbacks for each
 * open manager whose matching accepts the device. run_loop_slice sleeps, applies due steps, then
 * delivers the queued callbacks of scheduled managers outside the lock. A manager matches nothing
 * until its matching is set, and only open queues matched callbacks for devices already attached.
 * Closing or destroying a manager drops its queued callbacks.
 */
#include "hid_manager/sim_hid_manager.hpp"

#include <fstream>
#include <sstream>

#include "hid/input_report_decoder.hpp"
#include "hid/report_descriptor.hpp"
#include "json/json_parse.hpp"
#include "model/key_ids.hpp"

namespace zx {
namespace {

// The kinds of queued callback, naming which registered function run_loop_slice calls.
constexpr int kMatched = 0;
constexpr int kRemoved = 1;
constexpr int kValue = 2;

// Reads pairs of hex digits in either case and skips spaces. "0A ff" gives {0x0A, 0xFF} and ""
// gives an empty list. An odd digit count, any other character, or a value that is not a string
// gives nothing.
std::optional<std::vector<std::uint8_t>> hex_bytes(const nlohmann::json& value) {
  if (!value.is_string()) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  int high = -1;
  for (char c : value.get_ref<const std::string&>()) {
    int nibble = -1;
    if (c >= '0' && c <= '9') nibble = c - '0';
    if (c >= 'a' && c <= 'f') nibble = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') nibble = c - 'A' + 10;
    if (c == ' ') continue;
    if (nibble < 0) return std::nullopt;
    if (high < 0) {
      high = nibble;
    } else {
      bytes.push_back(static_cast<std::uint8_t>(high * 16 + nibble));
      high = -1;
    }
  }
  if (high >= 0) return std::nullopt;
  return bytes;
}

// Numbers, booleans, strings, {"hex": "..."} for data; null for a property that is present but absent.
std::optional<HidProperty> fixture_property(const nlohmann::json& value) {
  if (value.is_null()) return HidProperty{};
  if (value.is_boolean()) return HidProperty{value.get<bool>()};
  if (value.is_number_integer()) return HidProperty{HidNumber{value.get<std::int64_t>()}};
  if (value.is_number_float()) return HidProperty{HidNumber{value.get<double>()}};
  if (value.is_string()) return HidProperty{value.get<std::string>()};
  if (value.is_object() && value.contains("hex")) {
    auto bytes = hex_bytes(value["hex"]);
    if (!bytes) return std::nullopt;
    return HidProperty{HidData{std::move(*bytes)}};
  }
  return std::nullopt;
}

// Keys are tested in the order report, value, remove, and the first present wins. The device id is
// read from that key, so {"report": 7, "hex": "01 04"} is a report for device 7. A non-numeric id
// throws a json exception, which load_fixture catches.
std::expected<SimHidStep, std::string> fixture_step(const nlohmann::json& entry) {
  auto device_of = [&](const char* key) { return HidDeviceRef{entry[key].get<std::uint64_t>()}; };
  if (entry.contains("report")) {
    auto bytes = hex_bytes(entry.value("hex", nlohmann::json()));
    if (!bytes) return std::unexpected("report without hex bytes");
    return SimHidReport{device_of("report"), std::move(*bytes)};
  }
  if (entry.contains("value")) {
    HidValue value;
    value.element = HidElement{device_of("value"), entry.value("page", 0u), entry.value("usage", 0u),
                               entry.value("report_id", 0u)};
    value.integer = entry.value("integer", std::int64_t{0});
    // For a value step a bad hex string is not an error: the value simply carries no bytes.
    if (entry.contains("hex")) value.bytes = hex_bytes(entry["hex"]);
    return SimHidValue{value.element->device, std::move(value)};
  }
  if (entry.contains("remove")) return SimHidRemove{device_of("remove")};
  return std::unexpected("unknown timeline step");
}

std::expected<SimHidDevice, std::string> fixture_device(const nlohmann::json& entry) {
  // at() throws when "id" or "properties" is missing, and load_fixture turns that into an error.
  SimHidDevice device{HidDeviceRef{entry.at("id").get<std::uint64_t>()}, {}};
  for (const auto& [key, value] : entry.at("properties").items()) {
    auto property = fixture_property(value);
    if (!property) return std::unexpected("bad property " + key);
    device.properties[key] = std::move(*property);
  }
  return device;
}

}  // namespace

SimHidSystem::~SimHidSystem() = default;

// The raw pointer is registered so steps can reach the manager; the manager's destructor removes
// it. created_ counts only successful creations.
std::unique_ptr<HidManager> SimHidSystem::create_manager() {
  std::lock_guard lock(mutex_);
  if (create_fails_) return nullptr;
  auto manager = std::make_unique<SimHidManager>(*this);
  managers_.insert(manager.get());
  ++created_;
  return manager;
}

// Attached devices are looked up first, then departed ones, so properties stay readable after
// removal. An unknown device or key answers the empty property.
HidProperty SimHidSystem::device_property(HidDeviceRef device, std::string_view key) {
  std::lock_guard lock(mutex_);
  const auto found = attached_.find(device);
  const auto departed = departed_.find(device);
  const auto* properties = found != attached_.end()      ? &found->second.device.properties
                           : departed != departed_.end() ? &departed->second
                                                         : nullptr;
  if (properties == nullptr) return {};
  const auto property = properties->find(key);
  return property == properties->end() ? HidProperty{} : property->second;
}

// Answers Finished at once, without sleeping or applying steps, when no manager is scheduled.
// Otherwise it sleeps on the clock and applies due steps. Queued callbacks of unscheduled managers
// stay queued for a later slice. TimedOut means nothing was delivered.
RunLoopResult SimHidSystem::run_loop_slice(std::uint64_t ms) {
  std::deque<Pending> due;
  {
    std::lock_guard lock(mutex_);
    bool any_scheduled = false;
    for (const SimHidManager* manager : managers_) any_scheduled = any_scheduled || manager->scheduled_;
    if (!any_scheduled) return RunLoopResult::Finished;
  }
  clock_.sleep_ms(ms);
  {
    std::lock_guard lock(mutex_);
    run_due_steps_locked();
    for (auto it = pending_.begin(); it != pending_.end();) {
      if (it->manager->scheduled_) {
        due.push_back(std::move(*it));
        it = pending_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Callbacks run unlocked: they read device properties.
  for (const Pending& pending : due) {
    std::unique_lock lock(mutex_);
    // A manager destroyed after its callback was taken is skipped. The lock is released before
    // calling, so a callback can call device_property without locking the same mutex twice.
    if (!managers_.contains(pending.manager)) continue;
    SimHidManager& manager = *pending.manager;
    lock.unlock();
    if (pending.kind == kMatched && manager.on_matched_ != nullptr) {
      manager.on_matched_(manager.matched_context_, kHidReturnSuccess, &manager, pending.device);
    } else if (pending.kind == kRemoved && manager.on_removed_ != nullptr) {
      manager.on_removed_(manager.removed_context_, kHidReturnSuccess, &manager, pending.device);
    } else if (pending.kind == kValue && manager.on_value_ != nullptr) {
      // The value pointer refers to the local queue and is valid only during the callback.
      manager.on_value_(manager.value_context_, kHidReturnSuccess, &manager, &pending.value);
    }
  }
  return due.empty() ? RunLoopResult::TimedOut : RunLoopResult::HandledSource;
}

void SimHidSystem::apply(SimHidStep step) {
  std::lock_guard lock(mutex_);
  apply_locked(std::move(step));
}

// Times are absolute clock times. Steps with equal times run in insertion order, and none runs
// before the next run_loop_slice or fixture load.
void SimHidSystem::schedule(std::vector<SimHidTimed> timeline) {
  std::lock_guard lock(mutex_);
  for (SimHidTimed& timed : timeline) timeline_.emplace(timed.at_ms, std::move(timed.step));
}

// The whole fixture is parsed before any state changes, so a bad fixture leaves the system
// untouched. "at" is an offset from the clock at load time, so steps at offset 0 are applied
// before returning. A later device with an id already seen replaces the earlier one.
std::expected<void, std::string> SimHidSystem::load_fixture(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) return std::unexpected("cannot read " + file.string());
  std::stringstream text;
  text << in.rdbuf();
  auto document = parse_json(text.str());
  if (!document) return std::unexpected(document.error());
  const std::uint64_t origin = clock_.now_ms();
  std::map<std::uint64_t, SimHidDevice> devices;
  std::vector<SimHidTimed> timeline;
  try {
    for (const auto& entry : document->value("devices", nlohmann::json::array())) {
      auto device = fixture_device(entry);
      if (!device) return std::unexpected(device.error());
      devices[device->ref.id] = std::move(*device);
    }
    for (const auto& entry : document->value("timeline", nlohmann::json::array())) {
      const std::uint64_t at = origin + entry.value("at", std::uint64_t{0});
      if (entry.contains("attach")) {
        const auto found = devices.find(entry["attach"].get<std::uint64_t>());
        if (found == devices.end()) return std::unexpected("attach of an unknown device");
        timeline.push_back({at, SimHidAttach{found->second}});
        continue;
      }
      auto step = fixture_step(entry);
      if (!step) return std::unexpected(step.error());
      timeline.push_back({at, std::move(*step)});
    }
  } catch (const nlohmann::json::exception& error) {
    return std::unexpected(std::string("fixture: ") + error.what());
  }
  std::lock_guard lock(mutex_);
  for (SimHidTimed& timed : timeline) timeline_.emplace(timed.at_ms, std::move(timed.step));
  run_due_steps_locked();
  return {};
}

// The next `count` opens answer `code` and leave the manager closed. Every open is still counted
// in opens_.
void SimHidSystem::fail_opens(std::int32_t code, int count) {
  std::lock_guard lock(mutex_);
  open_failure_ = code;
  open_failures_left_ = count;
}

void SimHidSystem::set_create_fails(bool fails) {
  std::lock_guard lock(mutex_);
  create_fails_ = fails;
}

void SimHidSystem::set_copy_devices_fails(bool fails) {
  std::lock_guard lock(mutex_);
  copy_fails_ = fails;
}

int SimHidSystem::managers_created() const {
  std::lock_guard lock(mutex_);
  return created_;
}

int SimHidSystem::managers_alive() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(managers_.size());
}

int SimHidSystem::opens() const {
  std::lock_guard lock(mutex_);
  return opens_;
}

std::vector<std::optional<std::vector<HidMatchDictionary>>> SimHidSystem::live_matchings() const {
  std::lock_guard lock(mutex_);
  std::vector<std::optional<std::vector<HidMatchDictionary>>> out;
  for (const SimHidManager* manager : managers_) out.push_back(manager->matching_);
  return out;
}

// Applies each step whose time is not after now, earliest first.
void SimHidSystem::run_due_steps_locked() {
  const std::uint64_t now = clock_.now_ms();
  while (!timeline_.empty() && timeline_.begin()->first <= now) {
    SimHidStep step = std::move(timeline_.begin()->second);
    timeline_.erase(timeline_.begin());
    apply_locked(std::move(step));
  }
}

// An attach parses a ReportDescriptor data property into a report map; without one, report steps
// for the device are dropped. Attaching a device again replaces its entry, and the insert check
// keeps managers that already matched it from getting a second matched callback.
void SimHidSystem::apply_locked(SimHidStep step) {
  if (auto* attach = std::get_if<SimHidAttach>(&step)) {
    Attached attached{std::move(attach->device), std::nullopt};
    const auto descriptor = attached.device.properties.find("ReportDescriptor");
    if (descriptor != attached.device.properties.end()) {
      if (const auto* data = std::get_if<HidData>(&descriptor->second)) {
        if (auto map = parse_report_descriptor(data->bytes)) attached.map = std::move(*map);
      }
    }
    const HidDeviceRef ref = attached.device.ref;
    attached_[ref] = std::move(attached);
    for (SimHidManager* manager : managers_) {
      if (manager->open_ && matches_locked(*manager, attached_[ref].device) &&
          manager->matched_.insert(ref).second) {
        pending_.push_back({manager, kMatched, ref, {}});
      }
    }
  } else if (auto* report = std::get_if<SimHidReport>(&step)) {
    const auto found = attached_.find(report->device);
    if (found == attached_.end() || !found->second.map) return;
    HidReportMap& map = *found->second.map;
    auto events = decode_input_report(map, report->bytes);
    if (!events) return;
    // When the descriptor uses report ids, the first byte is the id and is left out of the
    // payload. Bytes 01 00 04 give id 1 and payload 00 04. Each decoded key becomes a value of 1
    // when pressed and 0 when released; keys whose id does not parse into a usage are skipped.
    const std::uint32_t report_id = map.uses_report_ids && !report->bytes.empty() ? report->bytes[0] : 0;
    std::vector<std::uint8_t> payload(report->bytes.begin() + (map.uses_report_ids ? 1 : 0),
                                      report->bytes.end());
    for (const HidKeyEvent& event : *events) {
      const auto usage = parse_hid_key_id(event.key_id);
      if (!usage) continue;
      HidValue value{HidElement{report->device, usage->first, usage->second, report_id},
                     event.pressed ? 1 : 0, payload};
      enqueue_for_device_locked(kValue, report->device, value);
    }
  } else if (auto* value = std::get_if<SimHidValue>(&step)) {
    enqueue_for_device_locked(kValue, value->device, value->value);
  } else {
    // The remaining alternative is a remove. Removing an unknown device does nothing, and only
    // managers that had matched the device get a removal callback.
    const HidDeviceRef ref = std::get<SimHidRemove>(step).device;
    const auto found = attached_.find(ref);
    if (found == attached_.end()) return;
    // A removed device's properties stay readable, as during the system's removal callback.
    departed_[ref] = std::move(found->second.device.properties);
    attached_.erase(found);
    for (SimHidManager* manager : managers_) {
      if (manager->matched_.erase(ref) > 0) pending_.push_back({manager, kRemoved, ref, {}});
    }
  }
}

// Values go only to open managers that have matched the device.
void SimHidSystem::enqueue_for_device_locked(int kind, HidDeviceRef device, const HidValue& value) {
  for (SimHidManager* manager : managers_) {
    if (manager->open_ && manager->matched_.contains(device))
      pending_.push_back({manager, kind, device, value});
  }
}

// With matching never set, nothing matches; with no dictionaries, everything matches. Otherwise a
// device matches when, in any one dictionary, every key holds a number equal as int32 to the
// wanted one. A float 6.0 equals 6, but 6.5 does not. An empty dictionary matches any device, and
// an empty list matches none.
bool SimHidSystem::matches_locked(const SimHidManager& manager, const SimHidDevice& device) const {
  if (!manager.matching_set_) return false;
  if (!manager.matching_) return true;
  for (const HidMatchDictionary& dictionary : *manager.matching_) {
    bool all = true;
    for (const auto& [key, number] : dictionary) {
      const auto property = device.properties.find(key);
      const auto* held =
          property == device.properties.end() ? nullptr : std::get_if<HidNumber>(&property->second);
      all = all && held != nullptr && hid_number_i32(*held) == number;
    }
    if (all) return true;
  }
  return false;
}

// Queues matched callbacks for attached devices that this manager has not matched yet.
void SimHidSystem::opened_locked(SimHidManager& manager) {
  for (const auto& [ref, attached] : attached_) {
    if (matches_locked(manager, attached.device) && manager.matched_.insert(ref).second) {
      pending_.push_back({&manager, kMatched, ref, {}});
    }
  }
}

// Removes the manager and drops its queued callbacks, so run_loop_slice never reaches a destroyed
// manager.
void SimHidSystem::forget_locked(SimHidManager* manager) {
  managers_.erase(manager);
  std::erase_if(pending_, [&](const Pending& pending) { return pending.manager == manager; });
}

SimHidManager::~SimHidManager() {
  std::lock_guard lock(system_.mutex_);
  system_.forget_locked(this);
}

// Already matched devices are not looked at again; the new matching takes effect at the next
// attach or open.
void SimHidManager::set_device_matching(std::optional<std::vector<HidMatchDictionary>> dictionaries) {
  std::lock_guard lock(system_.mutex_);
  matching_set_ = true;
  matching_ = std::move(dictionaries);
}

// Lists matching attached devices whether or not the manager is open.
std::optional<std::vector<HidDeviceRef>> SimHidManager::copy_devices() {
  std::lock_guard lock(system_.mutex_);
  if (system_.copy_fails_) return std::nullopt;
  std::vector<HidDeviceRef> devices;
  for (const auto& [ref, attached] : system_.attached_) {
    if (system_.matches_locked(*this, attached.device)) devices.push_back(ref);
  }
  return devices;
}

void SimHidManager::register_device_matching_callback(HidDeviceCallback callback, void* context) {
  std::lock_guard lock(system_.mutex_);
  on_matched_ = callback;
  matched_context_ = context;
}

void SimHidManager::register_device_removal_callback(HidDeviceCallback callback, void* context) {
  std::lock_guard lock(system_.mutex_);
  on_removed_ = callback;
  removed_context_ = context;
}

void SimHidManager::register_input_value_callback(HidValueCallback callback, void* context) {
  std::lock_guard lock(system_.mutex_);
  on_value_ = callback;
  value_context_ = context;
}

// Scheduling only controls delivery in run_loop_slice; callbacks keep queuing while unscheduled.
void SimHidManager::schedule_with_run_loop() {
  std::lock_guard lock(system_.mutex_);
  scheduled_ = true;
}

void SimHidManager::unschedule_from_run_loop() {
  std::lock_guard lock(system_.mutex_);
  scheduled_ = false;
}

std::int32_t SimHidManager::open() {
  std::lock_guard lock(system_.mutex_);
  ++system_.opens_;
  if (system_.open_failures_left_ > 0) {
    --system_.open_failures_left_;
    return system_.open_failure_;
  }
  open_ = true;
  system_.opened_locked(*this);
  return kHidReturnSuccess;
}

// Forgetting the matches means a later open queues matched callbacks again for devices still
// attached.
std::int32_t SimHidManager::close() {
  std::lock_guard lock(system_.mutex_);
  open_ = false;
  matched_.clear();
  std::erase_if(system_.pending_,
                [&](const SimHidSystem::Pending& pending) { return pending.manager == this; });
  return kHidReturnSuccess;
}

}  // namespace zx
