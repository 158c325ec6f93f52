/*
 * Simulates a Bluetooth stack for tests: SimBleSystem holds the peripherals and one mutex over all
 * shared state, centrals from make_central connect to them, and each peripheral answers discovery,
 * notify, read and write. State changes happen at once under the lock, but every delegate call is
 * only queued on the linked central's SerialQueue and runs when that queue is drained, outside the
 * lock.
 */
#include "ble_central/sim_ble_central.hpp"

#include <algorithm>
#include <cctype>

namespace zx::macos_sim {
namespace {

// Compares ignoring ASCII case, so 2a19 matches 2A19; strings of different lengths never match.
bool same_uuid(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

// An empty filter accepts every UUID.
bool wanted(const std::vector<std::string>& uuids, const std::string& uuid) {
  return uuids.empty() ||
         std::any_of(uuids.begin(), uuids.end(), [&](const auto& u) { return same_uuid(u, uuid); });
}

struct SimCharacteristic final : BleCharacteristic {
  SimCharacteristic(std::string service, SimCharacteristicSpec spec)
      : service(std::move(service)), spec(std::move(spec)) {}
  std::string uuid() const override { return spec.uuid; }
  std::string service_uuid() const override { return service; }
  BleProperties properties() const override { return spec.properties; }
  bool is_notifying() const override { return notifying; }
  std::string service;
  SimCharacteristicSpec spec;
  bool notifying = false;  // guarded by the system's mutex for writers; read on the queue
};

}  // namespace

// Must live in a shared_ptr since post captures shared_from_this; all holds every characteristic
// of the spec, found only those that discovery has revealed.
struct SimBleSystem::Peripheral final : BlePeripheral, std::enable_shared_from_this<Peripheral> {
  Peripheral(SimBleSystem& system, SimPeripheralSpec spec) : system(system), spec(std::move(spec)) {
    // Reads this->spec, the member, because the parameter has been moved from.
    for (const auto& service : this->spec.services)
      for (const auto& c : service.characteristics)
        all.push_back(std::make_shared<SimCharacteristic>(service.uuid, c));
  }

  std::string identifier() const override { return spec.identifier; }
  std::optional<std::string> name() const override { return spec.name; }
  void set_delegate(std::weak_ptr<BlePeripheralDelegate> d) override {
    std::lock_guard lock(system.mutex_);
    delegate = std::move(d);
  }

  // Queues a delegate call, made with the delegate current when it runs (none: dropped).
  template <typename F>
  void post(F call) {
    // With no connected central there is no queue, and the call is dropped.
    std::shared_ptr<SerialQueue> q;
    {
      std::lock_guard lock(system.mutex_);
      q = queue;
    }
    if (!q) return;
    // The strong self keeps the peripheral alive until the work runs, and connected is checked
    // then, so calls queued before a disconnect are dropped.
    q->async([self = shared_from_this(), call] {
      std::shared_ptr<BlePeripheralDelegate> d;
      {
        std::lock_guard lock(self->system.mutex_);
        if (!self->connected) return;
        d = self->delegate.lock();
      }
      // Called outside the non-recursive lock so the delegate may call back into the peripheral or
      // the system.
      if (d) call(*d, *self);
    });
  }

  void discover_services(const std::vector<std::string>& uuids) override {
    {
      std::lock_guard lock(system.mutex_);
      if (!connected) return;
      // Adds each wanted service once, in spec order; the callback is posted even when nothing new
      // matched.
      for (const auto& service : spec.services)
        if (wanted(uuids, service.uuid) &&
            std::find(discovered.begin(), discovered.end(), service.uuid) == discovered.end())
          discovered.push_back(service.uuid);
    }
    post([](BlePeripheralDelegate& d, BlePeripheral& p) { d.did_discover_services(p, std::nullopt); });
  }

  std::vector<std::string> services() const override {
    std::lock_guard lock(system.mutex_);
    return discovered;
  }

  void discover_characteristics(const std::vector<std::string>& uuids,
                                const std::string& service_uuid) override {
    {
      std::lock_guard lock(system.mutex_);
      if (!connected) return;
      // An unknown service still posts a success callback, with nothing added.
      for (const auto& c : all)
        if (same_uuid(c->service, service_uuid) && wanted(uuids, c->spec.uuid) &&
            std::find(found.begin(), found.end(), c) == found.end())
          found.push_back(c);
    }
    post([service_uuid](BlePeripheralDelegate& d, BlePeripheral& p) {
      d.did_discover_characteristics(p, service_uuid, std::nullopt);
    });
  }

  std::vector<BleCharacteristicRef> characteristics(const std::string& service_uuid) const override {
    std::lock_guard lock(system.mutex_);
    std::vector<BleCharacteristicRef> out;
    for (const auto& c : found)
      if (same_uuid(c->service, service_uuid)) out.push_back(c);
    return out;
  }

  // Matches by pointer identity; a handle from another peripheral yields null and the request is
  // ignored. all is fixed after construction, so no lock is taken.
  std::shared_ptr<SimCharacteristic> own(const BleCharacteristicRef& ref) const {
    for (const auto& c : all)
      if (c == ref) return c;
    return nullptr;
  }

  void set_notify(bool enabled, const BleCharacteristicRef& ref) override {
    auto c = own(ref);
    if (!c) return;
    BleError error;
    {
      std::lock_guard lock(system.mutex_);
      if (!connected) return;
      // A characteristic without the notify property always errors, notify_error only fails
      // enabling, and the flag changes only on success; a callback is posted in each case.
      if (!c->spec.properties.notify)
        error = "The characteristic does not support notifications.";
      else if (enabled && c->spec.notify_error)
        error = c->spec.notify_error;
      else
        c->notifying = enabled;
    }
    post([c, error](BlePeripheralDelegate& d, BlePeripheral& p) {
      d.did_update_notification_state(p, c, error);
    });
  }

  void read_value(const BleCharacteristicRef& ref) override {
    auto c = own(ref);
    if (!c) return;
    // The value is looked up when the callback runs, and a spec without one answers with an error.
    // There is no connected check here, only the one that post makes.
    post([c](BlePeripheralDelegate& d, BlePeripheral& p) {
      if (c->spec.value)
        d.did_update_value(p, c, c->spec.value, std::nullopt);
      else
        d.did_update_value(p, c, std::nullopt, std::string("Reading is not permitted."));
    });
  }

  void write_value(const BleBytes& data, const BleCharacteristicRef& ref, BleWriteType type) override {
    auto c = own(ref);
    if (!c) return;
    BleError error;
    SimBleSystem::WriteAnswer answer;
    // Built before locking so the log and the answer callback get the same record.
    const SimBleWrite write{spec.identifier, c->spec.uuid, data, type};
    {
      std::lock_guard lock(system.mutex_);
      if (!connected) return;
      // Every write to a connected peripheral is logged, failing ones included.
      system.writes_.push_back(write);
      if (auto it = system.write_errors_.find(c->spec.uuid); it != system.write_errors_.end())
        error = it->second;
      answer = system.write_answer_;
    }
    // A write without response gets a callback only when it fails.
    if (type == BleWriteType::WithResponse || error)
      post([c, error](BlePeripheralDelegate& d, BlePeripheral& p) { d.did_write_value(p, c, error); });
    // Runs after the lock is released and only for writes without an error, so the answer may call
    // notify, which takes the lock again.
    if (answer && !error) answer(write);
  }

  // Caller holds the system mutex. A reconnect must discover again; queue and central stay set,
  // but post drops calls while connected is false.
  void end_link_locked() {
    connected = false;
    for (auto& c : all) c->notifying = false;
    discovered.clear();
    found.clear();
  }

  SimBleSystem& system;
  SimPeripheralSpec spec;
  std::vector<std::shared_ptr<SimCharacteristic>> all;
  // Guarded by the system's mutex.
  std::weak_ptr<BlePeripheralDelegate> delegate;
  std::shared_ptr<SerialQueue> queue;
  std::weak_ptr<Central> central;
  bool connected = false;
  std::vector<std::string> discovered;
  std::vector<std::shared_ptr<SimCharacteristic>> found;
};

struct SimBleSystem::Central final : BleCentral, std::enable_shared_from_this<Central> {
  Central(SimBleSystem& system, std::weak_ptr<BleCentralDelegate> delegate,
          std::shared_ptr<SerialQueue> queue)
      : system(system), delegate(std::move(delegate)), queue(std::move(queue)) {}

  template <typename F>
  void post(F call) {
    // The weak self makes work queued for a released central do nothing.
    queue->async([weak = weak_from_this(), call] {
      auto self = weak.lock();
      if (!self) return;
      std::shared_ptr<BleCentralDelegate> d;
      {
        std::lock_guard lock(self->system.mutex_);
        d = self->delegate.lock();
      }
      if (d) call(*d, *self);
    });
  }

  BleManagerState state() const override { return system.state(); }
  void set_delegate(std::weak_ptr<BleCentralDelegate> d) override {
    std::lock_guard lock(system.mutex_);
    delegate = std::move(d);
  }

  std::vector<BlePeripheralRef> retrieve_connected_peripherals(
      const std::vector<std::string>& services) override {
    std::lock_guard lock(system.mutex_);
    std::vector<BlePeripheralRef> out;
    // A peripheral is listed if any of its services matches; an empty filter matches none here,
    // unlike discovery.
    if (system.state_ != BleManagerState::PoweredOn) return out;
    for (const auto& p : system.peripherals_)
      if (std::any_of(p->spec.services.begin(), p->spec.services.end(),
                      [&](const auto& s) { return !services.empty() && wanted(services, s.uuid); }))
        out.push_back(p);
    return out;
  }

  std::shared_ptr<Peripheral> own(const BlePeripheralRef& ref) const {
    for (const auto& p : system.peripherals_)
      if (p == ref) return p;
    return nullptr;
  }

  void connect(const BlePeripheralRef& ref) override {
    std::shared_ptr<Peripheral> p;
    BleError error;
    {
      std::lock_guard lock(system.mutex_);
      p = own(ref);
      // Unknown peripherals and any state but PoweredOn are ignored, with no callback and no
      // logged request.
      if (!p || system.state_ != BleManagerState::PoweredOn) return;
      // Logged before the outcome is known, so failing connects are listed too.
      system.connect_requests_.push_back(p->spec.identifier);
      error = p->spec.connect_error;
      if (!error) {
        // A connect from another central replaces queue and central, moving the callbacks to it.
        p->connected = true;
        p->queue = queue;
        p->central = weak_from_this();
      }
    }
    if (error)
      post([p, error](BleCentralDelegate& d, BleCentral& c) { d.did_fail_to_connect(c, p, error); });
    else
      post([p](BleCentralDelegate& d, BleCentral& c) { d.did_connect(c, p); });
  }

  void cancel_connection(const BlePeripheralRef& ref) override {
    std::shared_ptr<Peripheral> p;
    {
      std::lock_guard lock(system.mutex_);
      p = own(ref);
      // Only the central holding the link may cancel it; a repeated cancel finds it disconnected
      // and does nothing.
      if (!p || !p->connected || p->central.lock().get() != this) return;
      p->end_link_locked();
    }
    post([p](BleCentralDelegate& d, BleCentral& c) { d.did_disconnect(c, p, std::nullopt); });
  }

  SimBleSystem& system;
  std::weak_ptr<BleCentralDelegate> delegate;  // guarded by the system's mutex
  std::shared_ptr<SerialQueue> queue;
};

std::shared_ptr<BleCentral> SimBleSystem::make_central(std::weak_ptr<BleCentralDelegate> delegate,
                                                       std::shared_ptr<SerialQueue> queue) {
  // centrals_ keeps a weak reference, so the caller's pointer alone decides the central's
  // lifetime.
  auto central = std::make_shared<Central>(*this, std::move(delegate), std::move(queue));
  {
    std::lock_guard lock(mutex_);
    centrals_.push_back(central);
  }
  central->post([](BleCentralDelegate& d, BleCentral& c) { d.did_update_state(c); });
  return central;
}

void SimBleSystem::add_peripheral(SimPeripheralSpec spec) {
  std::lock_guard lock(mutex_);
  peripherals_.push_back(std::make_shared<Peripheral>(*this, std::move(spec)));
}

void SimBleSystem::remove_peripheral(const std::string& identifier) {
  // Runs first so the linked central is told of the disconnect; the posted work holds its own
  // reference to the peripheral.
  disconnect(identifier);
  std::lock_guard lock(mutex_);
  std::erase_if(peripherals_, [&](const auto& p) { return p->spec.identifier == identifier; });
}

BleManagerState SimBleSystem::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void SimBleSystem::set_state(BleManagerState state) {
  std::vector<std::shared_ptr<Central>> live;
  {
    std::lock_guard lock(mutex_);
    state_ = state;
    // Leaving PoweredOn ends links without did_disconnect; centrals learn of it only through
    // did_update_state.
    if (state != BleManagerState::PoweredOn)
      for (auto& p : peripherals_)
        if (p->connected) p->end_link_locked();
    // Collected under the lock but posted to outside it; released centrals are skipped.
    for (const auto& weak : centrals_)
      if (auto c = weak.lock()) live.push_back(c);
  }
  for (auto& c : live)
    c->post([](BleCentralDelegate& d, BleCentral& central) { d.did_update_state(central); });
}

void SimBleSystem::disconnect(const std::string& identifier, BleError error) {
  std::shared_ptr<Peripheral> p;
  std::shared_ptr<Central> c;
  {
    std::lock_guard lock(mutex_);
    // If identifiers repeat, the last connected match wins.
    for (auto& candidate : peripherals_)
      if (candidate->spec.identifier == identifier && candidate->connected) p = candidate;
    if (!p) return;
    c = p->central.lock();
    p->end_link_locked();
  }
  // When the central has been released the link still ends, but nobody is told.
  if (c)
    c->post([p, error](BleCentralDelegate& d, BleCentral& central) { d.did_disconnect(central, p, error); });
}

void SimBleSystem::notify(const std::string& identifier, const std::string& characteristic,
                          const BleBytes& value) {
  std::shared_ptr<Peripheral> p;
  std::shared_ptr<SimCharacteristic> c;
  {
    std::lock_guard lock(mutex_);
    for (auto& candidate : peripherals_)
      if (candidate->spec.identifier == identifier && candidate->connected) p = candidate;
    if (!p) return;
    // The value is dropped unless that characteristic has notifications on.
    for (auto& ch : p->all)
      if (same_uuid(ch->spec.uuid, characteristic) && ch->notifying) c = ch;
    if (!c) return;
  }
  p->post([c, value](BlePeripheralDelegate& d, BlePeripheral& peripheral) {
    d.did_update_value(peripheral, c, value, std::nullopt);
  });
}

void SimBleSystem::fail_writes(const std::string& characteristic, BleError error) {
  std::lock_guard lock(mutex_);
  // write_value looks up the spec UUID exactly, so the case must match here.
  write_errors_[characteristic] = std::move(error);
}

void SimBleSystem::answer_writes(WriteAnswer answer) {
  std::lock_guard lock(mutex_);
  write_answer_ = std::move(answer);
}

std::vector<SimBleWrite> SimBleSystem::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

bool SimBleSystem::connected(const std::string& identifier) const {
  std::lock_guard lock(mutex_);
  return std::any_of(peripherals_.begin(), peripherals_.end(),
                     [&](const auto& p) { return p->spec.identifier == identifier && p->connected; });
}

bool SimBleSystem::notifying(const std::string& identifier, const std::string& characteristic) const {
  std::lock_guard lock(mutex_);
  for (const auto& p : peripherals_)
    if (p->spec.identifier == identifier)
      for (const auto& c : p->all)
        if (same_uuid(c->spec.uuid, characteristic)) return c->notifying;
  return false;
}

std::vector<std::string> SimBleSystem::connect_requests() const {
  std::lock_guard lock(mutex_);
  return connect_requests_;
}

std::size_t SimBleSystem::live_centrals() const {
  std::lock_guard lock(mutex_);
  // Expired entries stay in the list; only the ones still owned are counted.
  return static_cast<std::size_t>(
      std::count_if(centrals_.begin(), centrals_.end(), [](const auto& w) { return !w.expired(); }));
}

}  // namespace zx::macos_sim
