#pragma once
// A stand-in for the audio server: loads the plug-in module with dlopen, runs its factory, QueryInterface
// and Initialize with a recording host interface, and offers small helpers to drive every operation.
// Every load is a fresh copy of the module (its own process-wide state); host storage outlives a load,
// as it outlives a restart of the real server.
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio_plugin/audio_server_plugin.hpp"
#include "audio_plugin/dispatch_queue.hpp"

namespace zx::audio::testing {

using zx::macos_sim::four_cc;

// The host's persistent key/value storage; values are retained while stored.
class HostStorage {
 public:
  HostStorage() = default;
  HostStorage(const HostStorage&) = delete;
  HostStorage& operator=(const HostStorage&) = delete;
  ~HostStorage();
  void put(const std::string& key, CFPropertyListRef value);  // retains
  CFPropertyListRef find(const std::string& key) const;       // not retained; null when absent
  void erase(const std::string& key);

 private:
  std::map<std::string, CFPropertyListRef> values_;
};

struct Notification {
  AudioObjectID object;
  std::vector<AudioObjectPropertyAddress> addresses;
  // What the host read back, inside the callback, for each address (GetPropertyDataSize's status).
  std::vector<OSStatus> read_back;
};

struct ConfigurationRequest {
  AudioObjectID device;
  UInt64 action;
};

using FactoryFunction = void* (*)(CFAllocatorRef, CFUUIDRef);
using RingWrite = void (*)(std::int64_t, std::uint32_t, const float*);
using RingRead = void (*)(std::int64_t, std::uint32_t, float*);
using RingReset = void (*)();

class FakeHost {
 public:
  // Loads `module_path` and brings the driver up as the server does. Fails with a message when the module,
  // its factory or its interface is missing or Initialize fails.
  static std::expected<std::unique_ptr<FakeHost>, std::string> load(const std::string& module_path,
                                                                    HostStorage& storage);
  ~FakeHost();
  FakeHost(const FakeHost&) = delete;
  FakeHost& operator=(const FakeHost&) = delete;

  AudioServerPlugInDriverRef driver() const { return driver_; }
  const AudioServerPlugInDriverInterface& ops() const { return **driver_; }
  FactoryFunction factory() const { return factory_; }
  RingWrite ring_write() const { return ring_write_; }
  RingRead ring_read() const { return ring_read_; }
  RingReset ring_reset() const { return ring_reset_; }
  AudioServerPlugInHostRef host() const { return &interface_.table; }

  // --- Property helpers (scope global and element 0 unless given) ---
  static AudioObjectPropertyAddress address(UInt32 selector, UInt32 scope = four_cc("glob"),
                                            UInt32 element = 0) {
    return {selector, scope, element};
  }
  OSStatus get_raw(AudioObjectID object, const AudioObjectPropertyAddress& address, void* data, UInt32 size,
                   UInt32* written, UInt32 qualifier_size = 0, const void* qualifier = nullptr) const;
  std::expected<UInt32, OSStatus> size_of(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                          UInt32 qualifier_size = 0, const void* qualifier = nullptr) const;
  std::expected<UInt32, OSStatus> get_u32(AudioObjectID object,
                                          const AudioObjectPropertyAddress& address) const;
  std::expected<Float32, OSStatus> get_f32(AudioObjectID object,
                                           const AudioObjectPropertyAddress& address) const;
  std::expected<Float64, OSStatus> get_f64(AudioObjectID object,
                                           const AudioObjectPropertyAddress& address) const;
  // A CFString property as UTF-8 (the reference handed out is released).
  std::expected<std::string, OSStatus> get_string(AudioObjectID object,
                                                  const AudioObjectPropertyAddress& address,
                                                  UInt32 qualifier_size = 0,
                                                  const void* qualifier = nullptr) const;
  std::expected<std::vector<UInt32>, OSStatus> get_u32_list(AudioObjectID object,
                                                            const AudioObjectPropertyAddress& address) const;
  std::expected<bool, OSStatus> settable(AudioObjectID object,
                                         const AudioObjectPropertyAddress& address) const;
  OSStatus set_raw(AudioObjectID object, const AudioObjectPropertyAddress& address, const void* data,
                   UInt32 size, UInt32 qualifier_size = 0, const void* qualifier = nullptr) const;
  template <typename T>
  OSStatus set(AudioObjectID object, const AudioObjectPropertyAddress& address, const T& value) const {
    return set_raw(object, address, &value, sizeof value);
  }

  // Runs the dispatch queues (see drain_dispatch_queues).
  std::size_t drain(std::uint64_t advance_ns = 0) const {
    return zx::macos_sim::drain_dispatch_queues(advance_ns);
  }

  std::vector<Notification> notifications;
  std::vector<ConfigurationRequest> configuration_requests;
  HostStorage& storage;

 private:
  explicit FakeHost(HostStorage& host_storage);

  // The interface table first, so the host reference the driver passes back leads to this object.
  struct Interface {
    AudioServerPlugInHostInterface table;
    FakeHost* owner;
  };
  static FakeHost& owner_of(AudioServerPlugInHostRef host);
  static OSStatus properties_changed(AudioServerPlugInHostRef host, AudioObjectID object, UInt32 count,
                                     const AudioObjectPropertyAddress* addresses);
  static OSStatus copy_from_storage(AudioServerPlugInHostRef host, CFStringRef key, CFPropertyListRef* out);
  static OSStatus write_to_storage(AudioServerPlugInHostRef host, CFStringRef key, CFPropertyListRef data);
  static OSStatus delete_from_storage(AudioServerPlugInHostRef host, CFStringRef key);
  static OSStatus request_configuration_change(AudioServerPlugInHostRef host, AudioObjectID device,
                                               UInt64 action, void* info);

  Interface interface_;
  void* handle_ = nullptr;
  std::string copy_dir_;
  AudioServerPlugInDriverRef driver_ = nullptr;
  FactoryFunction factory_ = nullptr;
  RingWrite ring_write_ = nullptr;
  RingRead ring_read_ = nullptr;
  RingReset ring_reset_ = nullptr;
};

// A cycle description with the given input and output sample times.
AudioServerPlugInIOCycleInfo cycle_at(Float64 input_sample_time, Float64 output_sample_time, UInt32 frames);

}  // namespace zx::audio::testing
