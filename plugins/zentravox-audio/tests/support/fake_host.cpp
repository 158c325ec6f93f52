/*
 * Loads a private copy of the plug-in module and brings its driver up through the factory,
 * QueryInterface and Initialize, acting as the host the driver calls back. Each callback is a
 * static function that finds its FakeHost through the Interface struct whose table is the host
 * reference given to the driver. Callbacks record notifications and configuration requests and
 * keep values in a HostStorage that outlives the host. Property helpers wrap the driver's property
 * operations into std::expected results. Destruction drains dispatch queues, releases the driver,
 * unloads the module and deletes the copy's folder, in that order.
 */
#include "fake_host.hpp"

#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>

#include "audio_plugin/core_foundation.hpp"

namespace zx::audio::testing {

HostStorage::~HostStorage() {
  // Each stored value holds the one retain taken by put, so one release per entry balances it.
  for (auto& [key, value] : values_) CFRelease(value);
}

void HostStorage::put(const std::string& key, CFPropertyListRef value) {
  // Retaining before erase matters when the same object is stored again under its key: erase
  // releases the old reference, which could otherwise free the object before it is kept.
  CFRetain(value);
  erase(key);
  values_[key] = value;
}

CFPropertyListRef HostStorage::find(const std::string& key) const {
  const auto found = values_.find(key);
  // The reference is borrowed; copy_from_storage adds the retain a caller of a copy operation
  // expects.
  return found == values_.end() ? nullptr : found->second;
}

void HostStorage::erase(const std::string& key) {
  if (const auto found = values_.find(key); found != values_.end()) {
    CFRelease(found->second);
    values_.erase(found);
  }
}

// The Interface struct pairs the callback table with this pointer, which owner_of recovers.
FakeHost::FakeHost(HostStorage& host_storage)
    : storage(host_storage),
      interface_{{properties_changed, copy_from_storage, write_to_storage, delete_from_storage,
                  request_configuration_change},
                 this} {}

std::expected<std::unique_ptr<FakeHost>, std::string> FakeHost::load(const std::string& module_path,
                                                                     HostStorage& storage) {
  // The constructor is private, so make_unique cannot reach it; every early return below destroys
  // the host, whose destructor unloads whatever was opened and removes the folder.
  std::unique_ptr<FakeHost> host(new FakeHost(storage));
  // A private copy: the dynamic loader would hand back an already loaded module, state and all.
  std::string dir_template = (std::filesystem::temp_directory_path() / "zx-audio-XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in place, which is why the template is a mutable string.
  if (mkdtemp(dir_template.data()) == nullptr)
    return std::unexpected("cannot make a folder for the module copy");
  // Stored before the copy is made, so a failed copy still has its folder removed by the
  // destructor.
  host->copy_dir_ = dir_template;
  const auto copy = std::filesystem::path(dir_template) / "ZentravoxAudio.so";
  std::error_code error;
  std::filesystem::copy_file(module_path, copy, error);
  if (error) return std::unexpected("cannot copy " + module_path + ": " + error.message());
  host->handle_ = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (host->handle_ == nullptr) return std::unexpected(std::string("dlopen: ") + dlerror());
  host->factory_ = reinterpret_cast<FactoryFunction>(dlsym(host->handle_, "ZentravoxAudio_Create"));
  host->ring_write_ = reinterpret_cast<RingWrite>(dlsym(host->handle_, "ZXLoopbackWrite"));
  host->ring_read_ = reinterpret_cast<RingRead>(dlsym(host->handle_, "ZXLoopbackRead"));
  host->ring_reset_ = reinterpret_cast<RingReset>(dlsym(host->handle_, "ZXLoopbackReset"));
  // All four symbols are required; one missing fails the whole load.
  if (!host->factory_ || !host->ring_write_ || !host->ring_read_ || !host->ring_reset_) {
    return std::unexpected("the module lacks an exported function");
  }
  // The factory gets a null allocator and the plug-in type UUID, and returns a COM-style object
  // whose first word points to its function table.
  void* made = host->factory_(nullptr, kAudioServerPlugInTypeUUID);
  if (made == nullptr) return std::unexpected("the factory refused the plug-in type");
  auto** unknown = static_cast<AudioServerPlugInDriverInterface**>(made);
  void* driver = nullptr;
  // A nonzero result or a null output both count as refusal.
  if ((*unknown)->QueryInterface(made, CFUUIDGetUUIDBytes(kAudioServerPlugInDriverInterfaceUUID), &driver) !=
          0 ||
      driver == nullptr) {
    return std::unexpected("QueryInterface refused the driver interface");
  }
  host->driver_ = static_cast<AudioServerPlugInDriverRef>(driver);
  // The host reference passed here is what the driver later hands back to every callback.
  if (const OSStatus status = host->ops().Initialize(host->driver_, host->host()); status != 0) {
    return std::unexpected("Initialize failed with " + std::to_string(status));
  }
  return host;
}

FakeHost::~FakeHost() {
  // With no module open, there is no driver to release and no queued work from it.
  if (handle_ != nullptr) {
    // Work the module queued must run (or be dropped) while its code is still mapped.
    zx::macos_sim::drain_dispatch_queues(3600 * NSEC_PER_SEC);
    // Release runs code inside the module, so it must come before dlclose.
    if (driver_ != nullptr) ops().Release(driver_);
    dlclose(handle_);
  }
  if (!copy_dir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(copy_dir_, ignored);
  }
}

FakeHost& FakeHost::owner_of(AudioServerPlugInHostRef host) {
  // Valid only because the table is the first member of Interface, so its address is the struct's
  // address.
  return *reinterpret_cast<const Interface*>(host)->owner;
}

OSStatus FakeHost::properties_changed(AudioServerPlugInHostRef host, AudioObjectID object, UInt32 count,
                                      const AudioObjectPropertyAddress* addresses) {
  FakeHost& self = owner_of(host);
  // The addresses are copied because the driver's array is only known to live for this call.
  Notification note{object, {addresses, addresses + count}, {}};
  // As the real server does, read each changed property at once: this needs the state lock to be free.
  for (const auto& address : note.addresses) {
    UInt32 size = 0;
    // Only the status is kept; the size read is thrown away.
    note.read_back.push_back(
        self.ops().GetPropertyDataSize(self.driver_, object, 0, &address, 0, nullptr, &size));
  }
  self.notifications.push_back(std::move(note));
  return 0;
}

OSStatus FakeHost::copy_from_storage(AudioServerPlugInHostRef host, CFStringRef key, CFPropertyListRef* out) {
  // A missing key still returns success, with the output set to null.
  CFPropertyListRef value = owner_of(host).storage.find(zx::macos_sim::cf_string_text(key));
  *out = value == nullptr ? nullptr : CFRetain(value);
  return 0;
}

OSStatus FakeHost::write_to_storage(AudioServerPlugInHostRef host, CFStringRef key, CFPropertyListRef data) {
  // put takes its own retain, so the driver keeps ownership of the reference it passed.
  owner_of(host).storage.put(zx::macos_sim::cf_string_text(key), data);
  return 0;
}

OSStatus FakeHost::delete_from_storage(AudioServerPlugInHostRef host, CFStringRef key) {
  owner_of(host).storage.erase(zx::macos_sim::cf_string_text(key));
  return 0;
}

OSStatus FakeHost::request_configuration_change(AudioServerPlugInHostRef host, AudioObjectID device,
                                                UInt64 action, void*) {
  // The request is only recorded; the info pointer is ignored and the driver is not asked to
  // perform the change here.
  owner_of(host).configuration_requests.push_back({device, action});
  return 0;
}

OSStatus FakeHost::get_raw(AudioObjectID object, const AudioObjectPropertyAddress& address, void* data,
                           UInt32 size, UInt32* written, UInt32 qualifier_size, const void* qualifier) const {
  // Client process id 0 is passed on every read.
  return ops().GetPropertyData(driver_, object, 0, &address, qualifier_size, qualifier, size, written, data);
}

std::expected<UInt32, OSStatus> FakeHost::size_of(AudioObjectID object,
                                                  const AudioObjectPropertyAddress& address,
                                                  UInt32 qualifier_size, const void* qualifier) const {
  UInt32 size = 0;
  const OSStatus status =
      ops().GetPropertyDataSize(driver_, object, 0, &address, qualifier_size, qualifier, &size);
  if (status != 0) return std::unexpected(status);
  return size;
}

namespace {
template <typename T>
std::expected<T, OSStatus> get_scalar(const FakeHost& host, AudioObjectID object,
                                      const AudioObjectPropertyAddress& address) {
  // Value-initialized, so a driver that writes fewer bytes leaves the rest zero; written is not
  // checked.
  T value{};
  UInt32 written = 0;
  if (const OSStatus status = host.get_raw(object, address, &value, sizeof value, &written); status != 0) {
    return std::unexpected(status);
  }
  return value;
}
}  // namespace

std::expected<UInt32, OSStatus> FakeHost::get_u32(AudioObjectID object,
                                                  const AudioObjectPropertyAddress& address) const {
  return get_scalar<UInt32>(*this, object, address);
}
std::expected<Float32, OSStatus> FakeHost::get_f32(AudioObjectID object,
                                                   const AudioObjectPropertyAddress& address) const {
  return get_scalar<Float32>(*this, object, address);
}
std::expected<Float64, OSStatus> FakeHost::get_f64(AudioObjectID object,
                                                   const AudioObjectPropertyAddress& address) const {
  return get_scalar<Float64>(*this, object, address);
}

std::expected<std::string, OSStatus> FakeHost::get_string(AudioObjectID object,
                                                          const AudioObjectPropertyAddress& address,
                                                          UInt32 qualifier_size,
                                                          const void* qualifier) const {
  CFTypeRef value = nullptr;
  UInt32 written = 0;
  if (const OSStatus status =
          get_raw(object, address, &value, sizeof value, &written, qualifier_size, qualifier);
      status != 0) {
    return std::unexpected(status);
  }
  // A URL property is read through its string; any other value is taken to be a CFString.
  std::string text = CFGetTypeID(value) == CFURLGetTypeID()
                         ? zx::macos_sim::cf_string_text(CFURLGetString(static_cast<CFURLRef>(value)))
                         : zx::macos_sim::cf_string_text(static_cast<CFStringRef>(value));
  // The driver hands out a reference the caller owns, so it is released once the text is copied.
  CFRelease(value);
  return text;
}

std::expected<std::vector<UInt32>, OSStatus> FakeHost::get_u32_list(
    AudioObjectID object, const AudioObjectPropertyAddress& address) const {
  // Room for 16 entries is offered to the driver.
  std::vector<UInt32> values(16);
  UInt32 written = 0;
  if (const OSStatus status =
          get_raw(object, address, values.data(), UInt32(values.size() * sizeof(UInt32)), &written);
      status != 0) {
    return std::unexpected(status);
  }
  // Trims to what was written: 12 bytes written leave 3 entries.
  values.resize(written / sizeof(UInt32));
  return values;
}

std::expected<bool, OSStatus> FakeHost::settable(AudioObjectID object,
                                                 const AudioObjectPropertyAddress& address) const {
  Boolean value = 0;
  if (const OSStatus status = ops().IsPropertySettable(driver_, object, 0, &address, &value); status != 0) {
    return std::unexpected(status);
  }
  // Any nonzero Boolean reads as true.
  return value != 0;
}

OSStatus FakeHost::set_raw(AudioObjectID object, const AudioObjectPropertyAddress& address, const void* data,
                           UInt32 size, UInt32 qualifier_size, const void* qualifier) const {
  return ops().SetPropertyData(driver_, object, 0, &address, qualifier_size, qualifier, size, data);
}

// Every field not set below stays zero.
AudioServerPlugInIOCycleInfo cycle_at(Float64 input_sample_time, Float64 output_sample_time, UInt32 frames) {
  AudioServerPlugInIOCycleInfo cycle{};
  cycle.mNominalIOBufferFrameSize = frames;
  cycle.mInputTime.mSampleTime = input_sample_time;
  cycle.mOutputTime.mSampleTime = output_sample_time;
  return cycle;
}

}  // namespace zx::audio::testing
