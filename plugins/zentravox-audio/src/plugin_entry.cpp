// The driver's entry points: the factory the host finds through the bundle, the vtable, reference
// counting, initialisation, device configuration changes and the routing of property calls by object id.
#include <cstdint>

#include "loopback_ring.hpp"
#include "zentravox_audio.hpp"

namespace zx::audio {

// Guards the reference count, the box flag and name, the sample rate and the I/O run count.
// StartIO takes the clock lock inside this one, so the order is state first, then clock.
pthread_mutex_t gPlugIn_StateMutex = PTHREAD_MUTEX_INITIALIZER;
// Guards the clock fields gDevice_NumberTimeStamps and gDevice_AnchorHostTime.
pthread_mutex_t gDevice_IOMutex = PTHREAD_MUTEX_INITIALIZER;
// Saturates at UINT32_MAX and floors at 0; nothing is freed at either bound.
UInt32 gPlugIn_RefCount = 0;
// Set by Initialize and read without a lock by request_rate_change_block and report_changes; they
// skip the call while it is null.
AudioServerPlugInHostRef gPlugIn_Host = nullptr;
// Starts true and is overwritten only when host storage holds a boolean or number under the
// box-acquired key.
bool gBox_Acquired = true;
CFStringRef gBox_Name = nullptr;
// One of 44100 or 48000, changed only through PerformDeviceConfigurationChange.
Float64 gDevice_SampleRate = 48000.0;
// Atomic because GetZeroTimeStamp reads it under only the clock lock while a configuration change
// stores it under the state lock. It stays 0.0 until Initialize, so the clock reports not running
// before then.
std::atomic<Float64> gDevice_HostTicksPerFrame{0.0};
// A count of StartIO minus StopIO calls. The 0 to 1 step re-anchors the clock and empties the
// loopback ring.
UInt64 gDevice_IOIsRunning = 0;
UInt64 gDevice_NumberTimeStamps = 0;
UInt64 gDevice_AnchorHostTime = 0;
bool gStream_Input_IsActive = true;
bool gStream_Output_IsActive = true;
Float32 gVolume_Input_Master_Value = 0.0f;
Float32 gVolume_Output_Master_Value = 0.0f;
bool gMute_Input_Master_Value = false;
bool gMute_Output_Master_Value = false;
UInt32 gDataSource_Input_Master_Value = 0;
UInt32 gDataSource_Output_Master_Value = 0;
UInt32 gDataDestination_PlayThru_Master_Value = 0;

// The first field is the IUnknown reserved pointer; the rest must keep the field order of
// AudioServerPlugInDriverInterface, since the host calls through them by position.
AudioServerPlugInDriverInterface gAudioServerPlugInDriverInterface = {
    nullptr,
    ZentravoxAudio_QueryInterface,
    ZentravoxAudio_AddRef,
    ZentravoxAudio_Release,
    ZentravoxAudio_Initialize,
    ZentravoxAudio_CreateDevice,
    ZentravoxAudio_DestroyDevice,
    ZentravoxAudio_AddDeviceClient,
    ZentravoxAudio_RemoveDeviceClient,
    ZentravoxAudio_PerformDeviceConfigurationChange,
    ZentravoxAudio_AbortDeviceConfigurationChange,
    ZentravoxAudio_HasProperty,
    ZentravoxAudio_IsPropertySettable,
    ZentravoxAudio_GetPropertyDataSize,
    ZentravoxAudio_GetPropertyData,
    ZentravoxAudio_SetPropertyData,
    ZentravoxAudio_StartIO,
    ZentravoxAudio_StopIO,
    ZentravoxAudio_GetZeroTimeStamp,
    ZentravoxAudio_WillDoIOOperation,
    ZentravoxAudio_BeginIOOperation,
    ZentravoxAudio_DoIOOperation,
    ZentravoxAudio_EndIOOperation,
};
// The driver reference handed out is the address of this pointer, so callers reach the table
// through a double dereference.
AudioServerPlugInDriverInterface* gAudioServerPlugInDriverInterfacePtr = &gAudioServerPlugInDriverInterface;

namespace {

CFStringRef box_acquired_key() {
  return CFSTR("box acquired");
}

// The context is the rate in Hz carried as a pointer value (44100 stays 44100). The host later
// passes it back as inChangeAction to PerformDeviceConfigurationChange.
void request_rate_change_block(void* context) {
  const auto rate_hz = UInt64(reinterpret_cast<std::uintptr_t>(context));
  if (gPlugIn_Host != nullptr) {
    gPlugIn_Host->RequestDeviceConfigurationChange(gPlugIn_Host, kObjectID_Device, rate_hz, nullptr);
  }
}

// The acquired flag as host storage keeps it: a boolean, or a number that is true when not zero.
void apply_stored_box_acquired(CFPropertyListRef stored) {
  // A missing key keeps the current value; a value of any type other than boolean or number is
  // ignored as well.
  if (stored == nullptr) return;
  if (CFGetTypeID(stored) == CFBooleanGetTypeID()) {
    gBox_Acquired = CFBooleanGetValue(static_cast<CFBooleanRef>(stored));
  } else if (CFGetTypeID(stored) == CFNumberGetTypeID()) {
    SInt32 value = 0;
    // Read as a 32-bit integer: a stored 2 gives true, 0 gives false.
    CFNumberGetValue(static_cast<CFNumberRef>(stored), kCFNumberSInt32Type, &value);
    gBox_Acquired = value != 0;
  }
}

}  // namespace

// The timebase gives nanoseconds per tick as numer/denom, so this is ticks per second over frames
// per second. With numer 125 and denom 3 at 48000 Hz: 3/125 × 1e9 / 48000 = 500 ticks per frame.
Float64 host_ticks_per_frame(Float64 sample_rate) {
  mach_timebase_info_data_t timebase{};
  mach_timebase_info(&timebase);
  return (Float64(timebase.denom) / Float64(timebase.numer)) * 1000000000.0 / sample_rate;
}

// Interleaved stereo 32-bit float: 2 × 4 = 8 bytes per frame and per packet, one frame per packet.
// This is the left/right float pair layout the loopback ring stores.
AudioStreamBasicDescription stream_format(Float64 sample_rate) {
  AudioStreamBasicDescription format{};
  format.mSampleRate = sample_rate;
  format.mFormatID = kAudioFormatLinearPCM;
  format.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
  format.mBytesPerPacket = 8;
  format.mFramesPerPacket = 1;
  format.mBytesPerFrame = 8;
  format.mChannelsPerFrame = 2;
  format.mBitsPerChannel = 32;
  return format;
}

// Exact comparison, so a rate such as 48000.5 is refused.
bool is_supported_rate(Float64 sample_rate) {
  return sample_rate == 44100.0 || sample_rate == 48000.0;
}

// Truncates the rate to whole Hz and defers the host request onto a global queue, so the host is
// never called from the caller's thread.
void request_rate_change(Float64 sample_rate) {
  dispatch_async_f(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                   reinterpret_cast<void*>(std::uintptr_t(sample_rate)), request_rate_change_block);
}

// Every address is global scope and main element, and at most the first two selectors are sent.
void report_changes(AudioObjectID object, const AudioObjectPropertySelector* selectors, UInt32 count) {
  if (count == 0 || gPlugIn_Host == nullptr) return;
  AudioObjectPropertyAddress addresses[2];
  for (UInt32 i = 0; i < count && i < 2; ++i) {
    addresses[i] = {selectors[i], kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain};
  }
  gPlugIn_Host->PropertiesChanged(gPlugIn_Host, object, count < 2 ? count : 2, addresses);
}

// --- IUnknown ------------------------------------------------------------------------------------------

HRESULT ZentravoxAudio_QueryInterface(void* inDriver, REFIID inUUID, LPVOID* outInterface) {
  if (!is_our_driver(inDriver)) return kAudioHardwareBadObjectError;
  if (outInterface == nullptr) return kAudioHardwareIllegalOperationError;
  // The UUID object built from the raw bytes is released before the interface check returns, on
  // both outcomes.
  CFUUIDRef requested = CFUUIDCreateFromUUIDBytes(nullptr, inUUID);
  if (requested == nullptr) return kAudioHardwareIllegalOperationError;
  const bool known =
      CFEqual(requested, IUnknownUUID) || CFEqual(requested, kAudioServerPlugInDriverInterfaceUUID);
  CFRelease(requested);
  if (!known) return E_NOINTERFACE;
  {
    MutexLock lock(gPlugIn_StateMutex);
    // A successful query counts as a reference, as AddRef does, under the same saturation.
    if (gPlugIn_RefCount != UINT32_MAX) ++gPlugIn_RefCount;
  }
  *outInterface = &gAudioServerPlugInDriverInterfacePtr;
  return kAudioHardwareNoError;
}

ULONG ZentravoxAudio_AddRef(void* inDriver) {
  // A foreign driver reference gets 0 and leaves the count untouched.
  if (!is_our_driver(inDriver)) return 0;
  MutexLock lock(gPlugIn_StateMutex);
  if (gPlugIn_RefCount != UINT32_MAX) ++gPlugIn_RefCount;
  return gPlugIn_RefCount;
}

// Returns the count after the decrement; releasing at 0 stays at 0.
ULONG ZentravoxAudio_Release(void* inDriver) {
  if (!is_our_driver(inDriver)) return 0;
  MutexLock lock(gPlugIn_StateMutex);
  if (gPlugIn_RefCount > 0) --gPlugIn_RefCount;
  return gPlugIn_RefCount;
}

// --- Life cycle ----------------------------------------------------------------------------------------

OSStatus ZentravoxAudio_Initialize(AudioServerPlugInDriverRef inDriver, AudioServerPlugInHostRef inHost) {
  if (!is_our_driver(inDriver)) return kAudioHardwareBadObjectError;
  gPlugIn_Host = inHost;
  // Storage is read before taking the state lock: the host is never called with it held.
  CFPropertyListRef stored = nullptr;
  if (inHost != nullptr && inHost->CopyFromStorage != nullptr) {
    inHost->CopyFromStorage(inHost, box_acquired_key(), &stored);
  }
  MutexLock lock(gPlugIn_StateMutex);
  apply_stored_box_acquired(stored);
  // A copied storage value belongs to the caller and is released here once read, even if its type
  // was ignored.
  if (stored != nullptr) CFRelease(stored);
  if (gBox_Name == nullptr) gBox_Name = CFSTR("Zentravox Audio");
  // From here the clock period is non-zero and GetZeroTimeStamp can report time stamps.
  gDevice_HostTicksPerFrame.store(host_ticks_per_frame(gDevice_SampleRate));
  return kAudioHardwareNoError;
}

// The device set is fixed, so creating or destroying a device is refused for our driver and
// bad-object for any other.
OSStatus ZentravoxAudio_CreateDevice(AudioServerPlugInDriverRef inDriver, CFDictionaryRef,
                                     const AudioServerPlugInClientInfo*, AudioObjectID*) {
  if (!is_our_driver(inDriver)) return kAudioHardwareBadObjectError;
  return kAudioHardwareUnsupportedOperationError;
}

OSStatus ZentravoxAudio_DestroyDevice(AudioServerPlugInDriverRef inDriver, AudioObjectID) {
  if (!is_our_driver(inDriver)) return kAudioHardwareBadObjectError;
  return kAudioHardwareUnsupportedOperationError;
}

// Clients are accepted for the one device and kept in no list; RemoveDeviceClient mirrors this.
OSStatus ZentravoxAudio_AddDeviceClient(AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID,
                                        const AudioServerPlugInClientInfo*) {
  if (!is_our_driver(inDriver) || inDeviceObjectID != kObjectID_Device) return kAudioHardwareBadObjectError;
  return kAudioHardwareNoError;
}

OSStatus ZentravoxAudio_RemoveDeviceClient(AudioServerPlugInDriverRef inDriver,
                                           AudioObjectID inDeviceObjectID,
                                           const AudioServerPlugInClientInfo*) {
  if (!is_our_driver(inDriver) || inDeviceObjectID != kObjectID_Device) return kAudioHardwareBadObjectError;
  return kAudioHardwareNoError;
}

OSStatus ZentravoxAudio_PerformDeviceConfigurationChange(AudioServerPlugInDriverRef inDriver,
                                                         AudioObjectID inDeviceObjectID,
                                                         UInt64 inChangeAction, void*) {
  if (!is_our_driver(inDriver) || inDeviceObjectID != kObjectID_Device) return kAudioHardwareBadObjectError;
  // The action must be one of the two supported rates, which is what request_rate_change passes
  // through the host.
  if (inChangeAction != 44100 && inChangeAction != 48000) return kAudioHardwareBadObjectError;
  MutexLock lock(gPlugIn_StateMutex);
  gDevice_SampleRate = Float64(inChangeAction);
  // The new rate applies to the clock on its next period calculation; the clock anchor is left as
  // it was.
  gDevice_HostTicksPerFrame.store(host_ticks_per_frame(gDevice_SampleRate));
  return kAudioHardwareNoError;
}

OSStatus ZentravoxAudio_AbortDeviceConfigurationChange(AudioServerPlugInDriverRef inDriver,
                                                       AudioObjectID inDeviceObjectID, UInt64, void*) {
  // Nothing changes before Perform, so an aborted change has nothing to undo.
  if (!is_our_driver(inDriver) || inDeviceObjectID != kObjectID_Device) return kAudioHardwareBadObjectError;
  return kAudioHardwareNoError;
}

// --- Property routing ------------------------------------------------------------------------------------

namespace {
bool is_known_object(AudioObjectID object) {
  // Ids from kObjectID_PlugIn through 12 inclusive are routed; any other id is a bad object in the
  // calls below.
  return object >= kObjectID_PlugIn && object <= 12;
}
}  // namespace

Boolean ZentravoxAudio_HasProperty(AudioServerPlugInDriverRef inDriver, AudioObjectID inObjectID, pid_t,
                                   const AudioObjectPropertyAddress* inAddress) {
  if (!is_our_driver(inDriver) || inAddress == nullptr) return false;
  // No range check here: object_has_property answers false for ids it does not know, since this
  // call has no status to return.
  return object_has_property(inObjectID, *inAddress);
}

OSStatus ZentravoxAudio_IsPropertySettable(AudioServerPlugInDriverRef inDriver, AudioObjectID inObjectID,
                                           pid_t, const AudioObjectPropertyAddress* inAddress,
                                           Boolean* outIsSettable) {
  if (!is_our_driver(inDriver) || !is_known_object(inObjectID)) return kAudioHardwareBadObjectError;
  if (inAddress == nullptr || outIsSettable == nullptr) return kAudioHardwareIllegalOperationError;
  // The plug-in, box and device objects have their own handlers; the other known ids share one
  // generic handler keyed by object id.
  switch (inObjectID) {
    case kObjectID_PlugIn:
      return ZentravoxAudio_IsPlugInPropertySettable(inObjectID, *inAddress, outIsSettable);
    case kObjectID_Box:
      return ZentravoxAudio_IsBoxPropertySettable(inObjectID, *inAddress, outIsSettable);
    case kObjectID_Device:
      return ZentravoxAudio_IsDevicePropertySettable(inObjectID, *inAddress, outIsSettable);
    default:
      return is_property_settable(inObjectID, *inAddress, outIsSettable);
  }
}

OSStatus ZentravoxAudio_GetPropertyDataSize(AudioServerPlugInDriverRef inDriver, AudioObjectID inObjectID,
                                            pid_t, const AudioObjectPropertyAddress* inAddress,
                                            UInt32 inQualifierDataSize, const void* inQualifierData,
                                            UInt32* outDataSize) {
  if (!is_our_driver(inDriver) || !is_known_object(inObjectID)) return kAudioHardwareBadObjectError;
  if (inAddress == nullptr || outDataSize == nullptr) return kAudioHardwareIllegalOperationError;
  // Routes by object id in the same way as IsPropertySettable; the address is passed by value once
  // its pointer has been checked.
  switch (inObjectID) {
    case kObjectID_PlugIn:
      return ZentravoxAudio_GetPlugInPropertyDataSize(inObjectID, *inAddress, inQualifierDataSize,
                                                      inQualifierData, outDataSize);
    case kObjectID_Box:
      return ZentravoxAudio_GetBoxPropertyDataSize(inObjectID, *inAddress, inQualifierDataSize,
                                                   inQualifierData, outDataSize);
    case kObjectID_Device:
      return ZentravoxAudio_GetDevicePropertyDataSize(inObjectID, *inAddress, inQualifierDataSize,
                                                      inQualifierData, outDataSize);
    default:
      return get_property_data_size(inObjectID, *inAddress, inQualifierDataSize, inQualifierData,
                                    outDataSize);
  }
}

OSStatus ZentravoxAudio_GetPropertyData(AudioServerPlugInDriverRef inDriver, AudioObjectID inObjectID, pid_t,
                                        const AudioObjectPropertyAddress* inAddress,
                                        UInt32 inQualifierDataSize, const void* inQualifierData,
                                        UInt32 inDataSize, UInt32* outDataSize, void* outData) {
  if (!is_our_driver(inDriver) || !is_known_object(inObjectID)) return kAudioHardwareBadObjectError;
  // The output buffer is refused when null before any handler runs, so the handlers can write to
  // it without checking.
  if (inAddress == nullptr || outDataSize == nullptr || outData == nullptr) {
    return kAudioHardwareIllegalOperationError;
  }
  switch (inObjectID) {
    case kObjectID_PlugIn:
      return ZentravoxAudio_GetPlugInPropertyData(inObjectID, *inAddress, inQualifierDataSize,
                                                  inQualifierData, inDataSize, outDataSize, outData);
    case kObjectID_Box:
      return ZentravoxAudio_GetBoxPropertyData(inObjectID, *inAddress, inQualifierDataSize, inQualifierData,
                                               inDataSize, outDataSize, outData);
    case kObjectID_Device:
      return ZentravoxAudio_GetDevicePropertyData(inObjectID, *inAddress, inQualifierDataSize,
                                                  inQualifierData, inDataSize, outDataSize, outData);
    default:
      return get_property_data(inObjectID, *inAddress, inQualifierDataSize, inQualifierData, inDataSize,
                               outDataSize, outData);
  }
}

OSStatus ZentravoxAudio_SetPropertyData(AudioServerPlugInDriverRef inDriver, AudioObjectID inObjectID, pid_t,
                                        const AudioObjectPropertyAddress* inAddress,
                                        UInt32 inQualifierDataSize, const void* inQualifierData,
                                        UInt32 inDataSize, const void* inData) {
  if (!is_our_driver(inDriver) || !is_known_object(inObjectID)) return kAudioHardwareBadObjectError;
  // inData must be non-null even for a zero size; the qualifier pointer is passed unchecked, so
  // its handling is left to the handler.
  if (inAddress == nullptr || inData == nullptr) return kAudioHardwareIllegalOperationError;
  switch (inObjectID) {
    case kObjectID_PlugIn:
      return ZentravoxAudio_SetPlugInPropertyData(inObjectID, *inAddress, inQualifierDataSize,
                                                  inQualifierData, inDataSize, inData);
    case kObjectID_Box:
      return ZentravoxAudio_SetBoxPropertyData(inObjectID, *inAddress, inQualifierDataSize, inQualifierData,
                                               inDataSize, inData);
    case kObjectID_Device:
      return ZentravoxAudio_SetDevicePropertyData(inObjectID, *inAddress, inQualifierDataSize,
                                                  inQualifierData, inDataSize, inData);
    default:
      return set_property_data(inObjectID, *inAddress, inQualifierDataSize, inQualifierData, inDataSize,
                               inData);
  }
}

}  // namespace zx::audio

// The factory the bundle names: hands out the driver interface for the plug-in type only.
extern "C" ZX_AUDIO_EXPORT void* ZentravoxAudio_Create(CFAllocatorRef, CFUUIDRef inRequestedTypeUUID) {
  // Any other requested type gets null. The reference count is not touched here; it changes only
  // through QueryInterface, AddRef and Release.
  if (inRequestedTypeUUID == nullptr || !CFEqual(inRequestedTypeUUID, kAudioServerPlugInTypeUUID))
    return nullptr;
  return &zx::audio::gAudioServerPlugInDriverInterfacePtr;
}
