/*
 * Finds, configures, claims and brings up the one USB Bluetooth dongle the collector uses, and
 * tears it down again. open_dongle lists devices, takes the first known non-built-in HCI device,
 * selects its configuration if needed, claims the HCI interface, finds its three endpoints and
 * starts one reader thread for events and one for ACL data. It then runs init_dongle, which resets
 * the controller, loads Realtek firmware where needed, reads the address and sets the event masks.
 * release_dongle stops and joins the readers and sets a growing retry delay after a stall. A
 * process-wide set remembers which devices already had a configuration selected.
 */
#include "dongle/dongle_open.hpp"

#include <algorithm>
#include <mutex>
#include <optional>
#include <set>

#include "dongle/dongle_choice.hpp"
#include "dongle/rtk_firmware.hpp"
#include "hci/bd_address.hpp"
#include "hci/hci_readers.hpp"
#include "log/ble_log.hpp"
#include "messages/ble_messages.hpp"
#include "util/message_template.hpp"

namespace zx {

namespace {

constexpr UsbClassTriple kHciTriple{0xE0, 0x01, 0x01};
constexpr std::uint64_t kClaimRetryMs = 100;
constexpr std::uint64_t kClaimRetryWindowMs = 2000;

using Fail = std::unexpected<std::string>;

// One set for the whole process; the mutex guards every access to ids.
struct ConfiguredDongles {
  std::mutex mutex;
  std::set<UsbRegistryId> ids;
};

ConfiguredDongles& configured_dongles() {
  static ConfiguredDongles set;
  return set;
}

std::unexpected<std::string> cancelled() {
  return std::unexpected(std::string(ble_msg::kOperationCancelled));
}

bool has_hci_alt(const UsbInterfaceInfo& interface) {
  return std::ranges::any_of(interface.alt_settings,
                             [](const UsbAltSettingInfo& a) { return a.triple == kHciTriple; });
}

// Selects the configuration of a dongle the system left unconfigured, once per plug-in.
std::expected<bool, std::string> ensure_dongle_configured(const UsbDeviceEntry& facts,
                                                          UsbOpenDevice& device) {
  auto configs = device.configurations();
  // Unreadable configurations are not an error: nothing is selected and the claim below does not
  // retry.
  if (!configs) return false;
  // Only a known, non-built-in dongle that lists no interfaces and has exactly one configuration
  // is touched.
  if (!facts.interfaces.empty() || is_builtin_controller_id(facts.vendor, facts.product) ||
      !is_known_dongle_id(facts.vendor, facts.product) || configs->size() != 1)
    return false;
  const UsbConfigInfo& config = configs->front();
  const bool hci = std::ranges::any_of(config.interfaces, has_hci_alt);
  const bool hid = std::ranges::any_of(config.interfaces, [](const UsbInterfaceInfo& i) {
    return std::ranges::any_of(i.alt_settings,
                               [](const UsbAltSettingInfo& a) { return a.triple.class_code == 0x03; });
  });
  // The configuration must offer an HCI alternate setting, none of HID class 03, and have a
  // non-zero value.
  if (!hci || hid || config.value == 0) return false;
  const std::string vendor = hex4(facts.vendor);
  const std::string product = hex4(facts.product);
  {
    auto& set = configured_dongles();
    std::lock_guard lock(set.mutex);
    // The id is recorded before selecting, so each plug-in gets one attempt: a second call fails
    // with the already-tried message even when the first selection failed.
    if (!set.ids.insert(facts.registry_id).second)
      return std::unexpected(fill_message(ble_msg::kConfigureAlreadyTried, {vendor, product}));
  }
  if (auto selected = device.select_configuration(config.value); !selected)
    return std::unexpected(fill_message(ble_msg::kConfigureFailed, {vendor, product, selected.error().text}));
  // True tells the claim that the configuration was just selected.
  return true;
}

std::expected<std::shared_ptr<UsbClaimedInterface>, UsbError> claim_hci_interface(
    UsbOpenDevice& device, std::uint8_t number, bool selected_now, const std::atomic<bool>& stop,
    Clock& clock) {
  const std::uint64_t first = clock.now_ms();
  while (true) {
    auto claimed = device.claim_interface(number);
    // Retries only after this open selected the configuration and only on a not-found error, every
    // 100 ms until stop or until 2000 ms have passed since the first try; e.g. not-found at 0,
    // 100, … 2000 returns that last error.
    if (claimed || !selected_now || !claimed.error().not_found || stop.load() ||
        clock.now_ms() - first >= kClaimRetryWindowMs)
      return claimed;
    clock.sleep_ms(kClaimRetryMs);
  }
}

// An empty Deadline never passes.
bool deadline_passed(Clock& clock, Deadline deadline) {
  return deadline && clock.now_ms() >= *deadline;
}

// An empty reply reads as status 0xFF, which the callers treat as failure.
std::uint8_t status_of(const std::vector<std::uint8_t>& returned) {
  return returned.empty() ? 0xFF : returned[0];
}

constexpr std::string_view kEventThreadName = "zentravox-hci-evt";
constexpr std::string_view kAclThreadName = "zentravox-hci-acl";

void start_reader(HciDongle& dongle, std::optional<std::thread>& slot, void (*body)(ReaderContext),
                  ReaderContext context, std::string_view name) {
  // The clock gets one more participant before the thread exists; if creating the thread throws,
  // that registration is undone.
  dongle.clock->enter();
  try {
    // Linux keeps 15 bytes of a thread's name.
    slot.emplace([body, context = std::move(context), shown = std::string(name.substr(0, 15))]() mutable {
      // Both names are longer than 15 characters, so only their first 15 are shown.
      pthread_setname_np(pthread_self(), shown.c_str());
      body(std::move(context));
    });
  } catch (...) {
    // A reader that cannot start is simply absent; its channel never delivers.
    dongle.clock->leave();
  }
}

}  // namespace

// The reply is a status byte and six address bytes; it counts only with status 0 and at least one
// non-zero address byte, so an all-zero address is rejected.
bool has_valid_bd_addr(std::span<const std::uint8_t> returned) {
  return returned.size() >= 7 && returned[0] == 0 &&
         std::any_of(returned.begin() + 1, returned.begin() + 7, [](std::uint8_t b) { return b != 0; });
}

// True once ensure_dongle_configured has recorded the id, whether or not its selection worked.
bool dongle_configuration_tried(const UsbRegistryId& id) {
  auto& set = configured_dongles();
  std::lock_guard lock(set.mutex);
  return set.ids.contains(id);
}

std::expected<void, std::string> init_dongle(HciDongle& dongle, std::uint16_t vendor, std::uint16_t product,
                                             const std::filesystem::path& data_dir,
                                             const std::atomic<bool>& cancel, Deadline deadline) {
  Clock& clock = *dongle.clock;
  // HCI Reset with a 1500 ms wait; a transport error or a non-zero status ends bring-up.
  auto reset = hci_command(dongle, 0x0C03, {}, 1500, cancel, deadline);
  if (!reset) return std::unexpected(reset.error());
  if (status_of(*reset) != 0)
    return std::unexpected(fill_message(ble_msg::kResetFailed, hex2(status_of(*reset))));
  {
    // After a successful reset the shared retry state returns to its defaults, so the stall count
    // behind release_dongle's backoff starts over.
    auto guard = lock_dongle_state();
    guard.state = DongleRetryState{};
  }
  const std::string vendor_text = hex4(vendor);
  const std::string product_text = hex4(product);
  if (is_rtk_dongle(vendor, product)) {
    std::uint16_t lmp = 0;
    // Read Local Version Information: the little-endian 16-bit value at bytes 7 and 8 becomes lmp,
    // e.g. 0x34, 0x12 gives 0x1234. A failed or short reply leaves 0.
    if (auto version = hci_command(dongle, 0x1001, {}, 800, cancel, deadline);
        version && version->size() >= 9)
      lmp = static_cast<std::uint16_t>((*version)[7] | (*version)[8] << 8);
    std::optional<std::uint8_t> rom;
    // A vendor command whose byte 1 becomes rom only when it answers with status 0; otherwise rom
    // stays empty.
    if (auto rom_reply = hci_command(dongle, 0xFC6D, {}, 600, cancel, deadline);
        rom_reply && rom_reply->size() >= 2 && (*rom_reply)[0] == 0)
      rom = (*rom_reply)[1];
    const std::filesystem::path firmware_dir = data_dir / "firmware";
    // Checked before the firmware files are read, so a stop or cancel never starts a download.
    if (dongle.stopping() || cancel.load() || deadline_passed(clock, deadline)) return cancelled();
    auto firmware = load_rtk_firmware(firmware_dir, lmp, rom, product);
    if (firmware) {
      // The ROM version is logged as Some(n) or None.
      const std::string rom_text = rom ? "Some(" + std::to_string(*rom) + ")" : "None";
      const std::size_t config_len = firmware->config ? firmware->config->size() : 0;
      append_ble_log(dongle.log_path,
                     fill_message(ble_msg::kLogFirmware,
                                  {hex4(lmp), rom_text, "local", std::to_string(firmware->patch.size()),
                                   std::to_string(config_len)}));
      // The patch and the optional config go out as one image, config after patch.
      std::vector<std::uint8_t> image = std::move(firmware->patch);
      if (firmware->config) image.insert(image.end(), firmware->config->begin(), firmware->config->end());
      if (auto sent = download_rtk_patch(image, dongle, cancel, deadline); !sent)
        return std::unexpected(sent.error());
      // A second reset after the download; its failure names both ids and the status.
      auto again = hci_command(dongle, 0x0C03, {}, 1500, cancel, deadline);
      if (!again) return std::unexpected(again.error());
      if (status_of(*again) != 0)
        return std::unexpected(fill_message(ble_msg::kResetAfterFirmwareFailed,
                                            {vendor_text, product_text, hex2(status_of(*again))}));
    } else if (firmware.error().kind == RtkError::Kind::MissingFile) {
      // Without a firmware file the dongle is still taken if it already reports a valid address;
      // otherwise the missing chip is the error.
      auto address = hci_command(dongle, 0x1009, {}, 600, cancel, deadline);
      if (!address || !has_valid_bd_addr(*address))
        return std::unexpected(
            fill_message(ble_msg::kFirmwareMissing, {vendor_text, product_text, firmware.error().chip}));
    } else {
      // Any other firmware load error ends bring-up with the mismatch message.
      return std::unexpected(fill_message(ble_msg::kFirmwareMismatch,
                                          {vendor_text, product_text, rtk_error_text(firmware.error())}));
    }
  }
  // Read BD_ADDR; here a failed or non-zero-status reply is not fatal and leaves dongle.address
  // unchanged.
  if (auto address = hci_command(dongle, 0x1009, {}, 800, cancel, deadline);
      address && address->size() >= 7 && (*address)[0] == 0) {
    std::copy_n(address->begin() + 1, 6, dongle.address.begin());
    append_ble_log(dongle.log_path, fill_message(ble_msg::kLogBdAddr, format_bd_addr(dongle.address)));
  }
  // Set Event Mask and LE Set Event Mask are sent with these fixed masks; their replies are
  // ignored.
  static constexpr std::uint8_t kEventMask[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x3F};
  static constexpr std::uint8_t kLeEventMask[] = {0xFF, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  (void)hci_command(dongle, 0x0C01, kEventMask, 800, cancel, deadline);
  (void)hci_command(dongle, 0x2001, kLeEventMask, 800, cancel, deadline);
  // A last check, so a stop or cancel during the final commands still fails the bring-up.
  if (dongle.stopping() || cancel.load() || deadline_passed(clock, deadline)) return cancelled();
  return {};
}

std::expected<std::unique_ptr<HciDongle>, std::string> open_dongle(UsbHost& host, Clock& clock,
                                                                   const std::filesystem::path& data_dir,
                                                                   SharedFlag collector_stop,
                                                                   const std::atomic<bool>& cancel,
                                                                   std::uint64_t deadline_ms) {
  // Nothing is listed when the collector is stopping, the caller cancelled or the deadline has
  // passed.
  if (collector_stop->load() || cancel.load() || clock.now_ms() >= deadline_ms) return cancelled();
  auto listed = host.list_devices();
  if (!listed) return std::unexpected(fill_message(ble_msg::kCannotListDongles, listed.error().text));
  std::vector<UsbDeviceEntry> candidates;
  for (auto& device : *listed)
    if (is_bluetooth_hci_device(device)) candidates.push_back(std::move(device));
  if (candidates.empty()) return std::unexpected(std::string(ble_msg::kNoDongle));
  // No USB listing here tells external from internal, so only a known dongle that is not built-in wins.
  const auto winner = std::ranges::find_if(candidates, [](const UsbDeviceEntry& d) {
    return !is_builtin_controller_id(d.vendor, d.product) && is_known_dongle_id(d.vendor, d.product);
  });
  if (winner == candidates.end()) return std::unexpected(std::string(ble_msg::kOnlyBuiltinControllers));
  const UsbDeviceEntry facts = *winner;
  const std::string vendor = hex4(facts.vendor);
  const std::string product = hex4(facts.product);
  // The HCI interface number from the listing, used when the active configuration shows none or
  // cannot be read.
  std::optional<std::uint8_t> listed_hci;
  for (const auto& i : facts.interfaces)
    if (i.triple == kHciTriple) {
      listed_hci = i.number;
      break;
    }
  auto opened = host.open(facts.registry_id);
  if (!opened)
    return std::unexpected(fill_message(ble_msg::kCannotOpenDongle, {vendor, product, opened.error().text}));
  std::unique_ptr<UsbOpenDevice> device = std::move(*opened);
  // An error here ends the open; false only means nothing was selected now.
  auto selected_now = ensure_dongle_configured(facts, *device);
  if (!selected_now) return std::unexpected(selected_now.error());
  const bool device_is_hci = facts.device_class == kHciTriple;
  std::uint8_t number = 0;
  UsbRecipient recipient = UsbRecipient::Device;
  // The active configuration's first interface with an HCI alternate setting wins over the listed
  // one. Control requests go to the device for a device-class HCI dongle, or for interface 0 in a
  // configuration with at most one interface; otherwise to the interface.
  if (auto active = device->active_configuration()) {
    std::optional<std::uint8_t> found;
    for (const auto& interface : active->interfaces)
      if (has_hci_alt(interface)) {
        found = interface.alt_settings.front().interface_number;
        break;
      }
    if (found || listed_hci) {
      number = found ? *found : *listed_hci;
      if (device_is_hci) {
        recipient = UsbRecipient::Device;
      } else {
        recipient =
            (number == 0 && active->interfaces.size() <= 1) ? UsbRecipient::Device : UsbRecipient::Interface;
      }
    } else if (device_is_hci) {
      number = 0;
      recipient = UsbRecipient::Device;
    } else {
      return std::unexpected(fill_message(ble_msg::kNoHciInterface, {vendor, product}));
    }
  } else {
    // No readable active configuration: the listed number or 0, with the device as recipient for a
    // device-class dongle or interface 0.
    number = listed_hci.value_or(0);
    recipient = (device_is_hci || number == 0) ? UsbRecipient::Device : UsbRecipient::Interface;
  }
  const std::string log_path = ble_log_path(data_dir);
  // The claim's retries end on the collector stop flag; the caller's cancel flag is not consulted
  // there.
  auto claimed = claim_hci_interface(*device, number, *selected_now, *collector_stop, clock);
  if (!claimed) {
    const std::string message =
        fill_message(ble_msg::kClaimFailed, {std::to_string(number), claimed.error().text});
    append_ble_log(log_path, fill_message(ble_msg::kLogClaimFailed, {vendor, product, message}));
    return std::unexpected(message);
  }
  append_ble_log(log_path, fill_message(ble_msg::kLogClaimed, {vendor, product, std::to_string(number),
                                                               *selected_now ? "true" : "false"}));
  std::shared_ptr<UsbClaimedInterface> interface = std::move(*claimed);
  std::optional<std::uint8_t> bulk_out;
  std::optional<std::uint8_t> interrupt_in;
  std::optional<std::uint8_t> bulk_in;
  // Endpoints come from alternate setting 0: bit 0x80 of the address marks IN, the low two
  // attribute bits give the transfer type, and the first endpoint of each kind is kept.
  const auto alts = interface->alt_settings();
  const auto alt0 =
      std::ranges::find_if(alts, [](const UsbAltSettingInfo& a) { return a.alternate_setting == 0; });
  if (alt0 != alts.end()) {
    for (const auto& ep : alt0->endpoints) {
      const bool in = (ep.address & 0x80) != 0;
      const std::uint8_t type = ep.attributes & 0x03;
      if (type == kUsbEndpointBulk && !in && !bulk_out) bulk_out = ep.address;
      if (type == kUsbEndpointInterrupt && in && !interrupt_in) interrupt_in = ep.address;
      if (type == kUsbEndpointBulk && in && !bulk_in) bulk_in = ep.address;
    }
  }
  // All three endpoints are required: interrupt IN feeds the event reader, bulk IN the ACL reader,
  // and bulk OUT is carried in both reader contexts.
  if (!bulk_out || !interrupt_in || !bulk_in)
    return std::unexpected(
        fill_message(ble_msg::kMissingEndpoints, {vendor, product, std::to_string(number)}));

  auto dongle = std::make_unique<HciDongle>();
  dongle->clock = &clock;
  dongle->events = std::make_shared<PacketChannel>(kEventChannelCapacity);
  dongle->acl = std::make_shared<PacketChannel>(kAclChannelCapacity);
  dongle->log_path = log_path;
  dongle->device = std::move(device);
  dongle->interface = interface;
  dongle->collector_stop = std::move(collector_stop);
  dongle->recipient = recipient;
  dongle->interface_number = number;
  dongle->interrupt_in = *interrupt_in;
  dongle->bulk_in = *bulk_in;
  dongle->bulk_out = *bulk_out;
  // Both readers start from one context and differ only in their channel and IN endpoint.
  ReaderContext common{&clock,    nullptr,         dongle->log_path, dongle->reader_stop,
                       interface, dongle->att_mtu, recipient,        0,
                       *bulk_out, number};
  ReaderContext events = common;
  events.channel = dongle->events;
  events.in_endpoint = *interrupt_in;
  ReaderContext acl = common;
  acl.channel = dongle->acl;
  acl.in_endpoint = *bulk_in;
  start_reader(*dongle, dongle->event_thread, &read_hci_events, std::move(events), kEventThreadName);
  start_reader(*dongle, dongle->acl_thread, &read_acl_packets, std::move(acl), kAclThreadName);
  // A reader that did not start leaves its channel closed, which dongle_is_dead then reports.
  if (!dongle->event_thread) dongle->events->close();
  if (!dongle->acl_thread) dongle->acl->close();
  auto brought_up = init_dongle(*dongle, facts.vendor, facts.product, data_dir, cancel, deadline_ms);
  // A failed bring-up releases the dongle, joining its readers, before the error is returned.
  if (!brought_up) {
    release_dongle(std::move(dongle));
    return std::unexpected(brought_up.error());
  }
  return dongle;
}

void release_dongle(std::unique_ptr<HciDongle> dongle) {
  if (!dongle) return;
  Clock& clock = *dongle->clock;
  if (dongle->stalled.load()) {
    // Backoff in seconds by stall count: count 0 waits 10 s, count 2 waits 60 s, 4 or more 300 s.
    // The count stops at UINT32_MAX, and retry_not_before_ms becomes now plus the delay in
    // milliseconds.
    static constexpr std::uint64_t kDelays[] = {10, 30, 60, 120, 300};
    std::uint64_t delay = 0;
    {
      auto guard = lock_dongle_state();
      delay = kDelays[std::min<std::uint32_t>(guard.state.stall_count, 4)];
      if (guard.state.stall_count < UINT32_MAX) ++guard.state.stall_count;
      guard.state.retry_not_before_ms = clock.now_ms() + delay * 1000;
    }
    append_ble_log(dongle->log_path, fill_message(ble_msg::kLogStallRetry, std::to_string(delay)));
  }
  // The stop flag is set before the channels close, so a woken reader sees it.
  dongle->reader_stop->store(true);
  // Closing the channels wakes a reader waiting for room; it then sees the stop flag.
  dongle->events->close();
  dongle->acl->close();
  // This thread does not take part in the clock while it waits for the readers.
  clock.leave();
  if (dongle->event_thread && dongle->event_thread->joinable()) dongle->event_thread->join();
  if (dongle->acl_thread && dongle->acl_thread->joinable()) dongle->acl_thread->join();
  clock.enter();
  // The interface is released before the device it was claimed on.
  dongle->interface.reset();
  dongle->device.reset();
}

// Dead once stalled, or when either channel is closed and yields nothing more.
bool dongle_is_dead(HciDongle& dongle) {
  if (dongle.stalled.load()) return true;
  const bool events_gone = !dongle.events->try_receive() && dongle.events->closed();
  const bool acl_gone = !dongle.acl->try_receive() && dongle.acl->closed();
  return events_gone || acl_gone;
}

}  // namespace zx
