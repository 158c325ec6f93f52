#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ble_central/serial_queue.hpp"

namespace zx::macos_sim {

using BleBytes = std::vector<uint8_t>;
// An error of the Bluetooth stack, as its description.
using BleError = std::optional<std::string>;

enum class BleManagerState { Unknown, Resetting, Unsupported, Unauthorized, PoweredOff, PoweredOn };

struct BleProperties {
  bool read = false;
  bool write = false;
  bool write_without_response = false;
  bool notify = false;
};

enum class BleWriteType { WithResponse, WithoutResponse };

// A characteristic of a connected peripheral. UUIDs are upper-case strings ("2A19", "AB5E0002-…").
class BleCharacteristic {
 public:
  virtual ~BleCharacteristic() = default;
  virtual std::string uuid() const = 0;
  virtual std::string service_uuid() const = 0;
  virtual BleProperties properties() const = 0;
  virtual bool is_notifying() const = 0;
};
using BleCharacteristicRef = std::shared_ptr<BleCharacteristic>;

class BlePeripheral;

// The peripheral's calls back, on the central's queue.
class BlePeripheralDelegate {
 public:
  virtual ~BlePeripheralDelegate() = default;
  virtual void did_discover_services(BlePeripheral& peripheral, const BleError& error) = 0;
  virtual void did_discover_characteristics(BlePeripheral& peripheral, const std::string& service_uuid,
                                            const BleError& error) = 0;
  virtual void did_update_notification_state(BlePeripheral& peripheral,
                                             const BleCharacteristicRef& characteristic,
                                             const BleError& error) = 0;
  virtual void did_update_value(BlePeripheral& peripheral, const BleCharacteristicRef& characteristic,
                                const std::optional<BleBytes>& value, const BleError& error) = 0;
  virtual void did_write_value(BlePeripheral& peripheral, const BleCharacteristicRef& characteristic,
                               const BleError& error) = 0;
};

class BlePeripheral {
 public:
  virtual ~BlePeripheral() = default;
  // The system's identifier of the peripheral, an upper-case UUID string.
  virtual std::string identifier() const = 0;
  virtual std::optional<std::string> name() const = 0;
  // Held weakly, as the platform does.
  virtual void set_delegate(std::weak_ptr<BlePeripheralDelegate> delegate) = 0;
  virtual void discover_services(const std::vector<std::string>& uuids) = 0;
  // Services found so far.
  virtual std::vector<std::string> services() const = 0;
  virtual void discover_characteristics(const std::vector<std::string>& uuids,
                                        const std::string& service_uuid) = 0;
  // Characteristics of a service found so far.
  virtual std::vector<BleCharacteristicRef> characteristics(const std::string& service_uuid) const = 0;
  virtual void set_notify(bool enabled, const BleCharacteristicRef& characteristic) = 0;
  virtual void read_value(const BleCharacteristicRef& characteristic) = 0;
  virtual void write_value(const BleBytes& data, const BleCharacteristicRef& characteristic,
                           BleWriteType type) = 0;
};
using BlePeripheralRef = std::shared_ptr<BlePeripheral>;

class BleCentral;

// The central's calls back, on the queue it was made with.
class BleCentralDelegate {
 public:
  virtual ~BleCentralDelegate() = default;
  virtual void did_update_state(BleCentral& central) = 0;
  virtual void did_connect(BleCentral& central, const BlePeripheralRef& peripheral) = 0;
  virtual void did_fail_to_connect(BleCentral& central, const BlePeripheralRef& peripheral,
                                   const BleError& error) = 0;
  virtual void did_disconnect(BleCentral& central, const BlePeripheralRef& peripheral,
                              const BleError& error) = 0;
};

class BleCentral {
 public:
  virtual ~BleCentral() = default;
  virtual BleManagerState state() const = 0;
  virtual void set_delegate(std::weak_ptr<BleCentralDelegate> delegate) = 0;
  // Peripherals already connected to the system that offer one of the services, in the system's order.
  virtual std::vector<BlePeripheralRef> retrieve_connected_peripherals(
      const std::vector<std::string>& services) = 0;
  virtual void connect(const BlePeripheralRef& peripheral) = 0;
  virtual void cancel_connection(const BlePeripheralRef& peripheral) = 0;
};

// Makes a central that calls `delegate` on `queue`; its first state report follows at once on the queue.
class BleCentralFactory {
 public:
  virtual ~BleCentralFactory() = default;
  virtual std::shared_ptr<BleCentral> make_central(std::weak_ptr<BleCentralDelegate> delegate,
                                                   std::shared_ptr<SerialQueue> queue) = 0;
};

}  // namespace zx::macos_sim
