#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <set>

#include "ble_central/ble_central.hpp"

namespace zx::macos_sim {

struct SimCharacteristicSpec {
  std::string uuid;
  BleProperties properties;
  std::optional<BleBytes> value;  // what a read returns; none reads nothing
  BleError notify_error;          // switching notifications on fails with this
};

struct SimServiceSpec {
  std::string uuid;
  std::vector<SimCharacteristicSpec> characteristics;
};

struct SimPeripheralSpec {
  std::string identifier;
  std::optional<std::string> name;
  std::vector<SimServiceSpec> services;
  BleError connect_error;  // connecting fails with this
};

struct SimBleWrite {
  std::string peripheral;
  std::string characteristic;
  BleBytes data;
  BleWriteType type;
};

// The twin of the Bluetooth stack: scripted peripherals connected to the system, the central state, and a
// log of writes. Every delegate call is queued on the central's queue; tests drain it.
class SimBleSystem final : public BleCentralFactory {
 public:
  explicit SimBleSystem(BleManagerState state = BleManagerState::PoweredOn) : state_(state) {}

  std::shared_ptr<BleCentral> make_central(std::weak_ptr<BleCentralDelegate> delegate,
                                           std::shared_ptr<SerialQueue> queue) override;

  // A peripheral connected to the system, listed after those added before it.
  void add_peripheral(SimPeripheralSpec spec);
  void remove_peripheral(const std::string& identifier);
  // Power and permission changes: every central hears of it; leaving PoweredOn ends connections silently.
  void set_state(BleManagerState state);
  // The link to the central drops (the remote stays connected to the system).
  void disconnect(const std::string& identifier, BleError error = std::nullopt);
  // A notification of the characteristic, delivered only while the central has it notifying.
  void notify(const std::string& identifier, const std::string& characteristic, const BleBytes& value);
  // A write to the characteristic fails with this from now on.
  void fail_writes(const std::string& characteristic, BleError error);
  // The scripted remotes' side of the conversation: called after every accepted write (on the thread
  // that wrote, outside the twin's lock), so it may answer with `notify`.
  using WriteAnswer = std::function<void(const SimBleWrite&)>;
  void answer_writes(WriteAnswer answer);

  std::vector<SimBleWrite> writes() const;
  bool connected(const std::string& identifier) const;
  bool notifying(const std::string& identifier, const std::string& characteristic) const;
  // Connect requests made so far, by peripheral identifier, in order.
  std::vector<std::string> connect_requests() const;
  std::size_t live_centrals() const;

  // Used by the twin's own objects.
  struct Peripheral;
  struct Central;
  BleManagerState state() const;

 private:
  friend struct Peripheral;
  friend struct Central;
  mutable std::mutex mutex_;
  BleManagerState state_;
  std::vector<std::shared_ptr<Peripheral>> peripherals_;
  std::vector<std::weak_ptr<Central>> centrals_;
  std::vector<SimBleWrite> writes_;
  std::vector<std::string> connect_requests_;
  std::map<std::string, BleError> write_errors_;
  WriteAnswer write_answer_;
};

}  // namespace zx::macos_sim
