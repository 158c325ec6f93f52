/*
 * Implements the handle destructors, the process-wide values and the slot setters of the controls.
 * A setter first gives the new handle to the voice fan-out where there is one, then swaps it into
 * its slot under the slot's lock. The old handle's reference is let go only after that lock is
 * released, so a destructor that joins a thread never runs under a slot lock.
 */
#include "sources/source_controls.hpp"

namespace zx {
namespace {

void join_unless_current(std::thread& thread) {
  if (!thread.joinable()) return;
  // std::thread::join on the calling thread itself throws resource_deadlock_would_occur, so a
  // handle released by its own source thread detaches instead.
  if (thread.get_id() == std::this_thread::get_id()) {
    thread.detach();  // dropped on its own thread: it ends by itself
    return;
  }
  thread.join();
}

}  // namespace

UsbHelperHandle::UsbHelperHandle(std::shared_ptr<UsbHelperFlags> flags, std::shared_ptr<Channel<bool>> voice,
                                 std::thread thread)
    : flags_(std::move(flags)), voice_(std::move(voice)), thread_(std::move(thread)) {}

UsbHelperHandle::~UsbHelperHandle() {
  flags_->stop.exchange(true);
  join_unless_current(thread_);
}

BleDirectHandle::BleDirectHandle(std::shared_ptr<BleDirectCommands> commands,
                                 std::shared_ptr<std::atomic<bool>> stop, std::thread thread)
    : commands_(std::move(commands)), stop_(std::move(stop)), thread_(std::move(thread)) {}

BleDirectHandle::~BleDirectHandle() {
  drop_ble_direct_handle(*this);
}

void drop_ble_direct_handle(BleDirectHandle& handle) {
  // The constructor accepts null pointers, hence the checks; stop and Disconnect go out before the
  // join so the collector is told to end first.
  if (handle.stop_) handle.stop_->exchange(true);
  if (handle.commands_) handle.commands_->send_disconnect();
  join_unless_current(handle.thread_);
}

// Function-local statics are built once on first call; the returned Locked keeps the mutex held
// until it is destroyed.
Locked<BleVoiceStatus> lock_ble_voice_status() {
  static std::mutex mutex;
  static BleVoiceStatus status;
  return {mutex, status};
}

Locked<VoiceRemoteOverride> lock_voice_remote_override() {
  static std::mutex mutex;
  static VoiceRemoteOverride value;
  return {mutex, value};
}

std::atomic<bool>& usb_receiver_learn_flag() {
  static std::atomic<bool> flag{false};
  return flag;
}

std::atomic<bool>& system_bluetooth_learn_flag() {
  static std::atomic<bool> flag{false};
  return flag;
}

namespace {

template <class T>
std::shared_ptr<T> swap_slot(SourceSlot<T>& slot, std::shared_ptr<T> handle) {
  std::lock_guard lock(slot.mutex);
  std::swap(slot.handle, handle);
  return handle;  // the previous one, dropped by the caller outside the slot's lock
}

}  // namespace

void SourceControls::set_usb_helper(std::shared_ptr<UsbHelperHandle> handle) {
  voice.set_helper_client(handle);
  // The fan-out copy is taken before `handle` is moved; `previous` is released at return, after
  // the slot lock.
  auto previous = swap_slot(usb_helper, std::move(handle));
}

void SourceControls::set_ble_direct(std::shared_ptr<BleDirectHandle> handle) {
  voice.set_ble_host(handle);
  auto previous = swap_slot(ble_direct, std::move(handle));
}

void SourceControls::set_ble_voice(std::shared_ptr<BleVoiceClient> handle) {
  voice.set_ble_voice_client(handle);
  auto previous = swap_slot(ble_voice, std::move(handle));
}

void SourceControls::set_btle_log(std::shared_ptr<BtleLogReader> handle) {
  auto previous = swap_slot(btle_log, std::move(handle));
}

void SourceControls::set_hid_reader(std::shared_ptr<HidReader> handle) {
  auto previous = swap_slot(hid_reader, std::move(handle));
}

void SourceControls::drop_all() {
  set_ble_direct(nullptr);
  set_btle_log(nullptr);
  set_ble_voice(nullptr);
  set_usb_helper(nullptr);
  set_hid_reader(nullptr);
}

}  // namespace zx
