/*
 * Declares the fixed object tree, the process-wide state and the operations of a virtual audio
 * driver whose output stream loops back into its input stream. The host calls the driver
 * operations through the interface table. Property calls go by object id to per-object handlers
 * for the plug-in, box and device, and to shared handlers for streams and controls. I/O calls work
 * on the clock fields (anchor, stamp count, ticks per frame) under the I/O mutex, while rate and
 * control changes happen under the state mutex. The one atomic field is what lets a rate change
 * reach the clock without the two locks being nested.
 */
#pragma once
// Shared state and operations of the virtual microphone driver. The driver serves one fixed tree of
// objects and keeps its state in process-wide variables: the state lock guards everything but the clock,
// which has its own lock for the I/O threads.
#include <pthread.h>

#include <atomic>

#include "audio_plugin/audio_server_plugin.hpp"
#include "audio_plugin/dispatch_queue.hpp"
#include "audio_plugin/mach_time.hpp"
#include "audio_plugin/os_log.hpp"

namespace zx::audio {

using zx::macos_sim::four_cc;

// Fixed ids for the whole tree, so no object is ever created or destroyed. The tests address the
// device as 3, the input stream as 4 and the output stream as 8. Each stream has its own master
// volume, mute and data source, and there is one play-thru destination.
enum : AudioObjectID {
  kObjectID_PlugIn = kAudioObjectPlugInObject,
  kObjectID_Box = 2,
  kObjectID_Device = 3,
  kObjectID_Stream_Input = 4,
  kObjectID_Volume_Input_Master = 5,
  kObjectID_Mute_Input_Master = 6,
  kObjectID_DataSource_Input_Master = 7,
  kObjectID_Stream_Output = 8,
  kObjectID_Volume_Output_Master = 9,
  kObjectID_Mute_Output_Master = 10,
  kObjectID_DataSource_Output_Master = 11,
  kObjectID_DataDestination_PlayThru_Master = 12,
};

// A selector of the driver's own, answered on the plug-in object.
inline constexpr AudioObjectPropertySelector kPlugIn_CustomPropertyID = four_cc("PCst");
// Frames per clock period. The zero time stamps the tests read step by exactly this many sample
// frames.
inline constexpr UInt32 kDevice_ZeroTimeStampPeriod = 16384;
// The input lags the output by this many frames. A read of input time t returns what was written
// for output time t - 1024, so writing at 5000 is heard at 6024.
inline constexpr UInt32 kDevice_InputLatencyFrames = 1024;
inline constexpr UInt32 kDataSource_ItemCount = 4;
// The range of the volume controls in decibels, with the minimum below the maximum.
inline constexpr Float32 kVolume_MinDB = -96.0f;
inline constexpr Float32 kVolume_MaxDB = 6.0f;

// --- State (initial values in plugin_entry.cpp) -----------------------------------------------------
extern pthread_mutex_t gPlugIn_StateMutex;
// The clock's lock, taken on the I/O threads.
extern pthread_mutex_t gDevice_IOMutex;
// The COM-style reference count changed by AddRef and Release.
extern UInt32 gPlugIn_RefCount;
extern AudioServerPlugInHostRef gPlugIn_Host;
extern bool gBox_Acquired;
extern CFStringRef gBox_Name;
// The current nominal rate. The clock's period in host ticks is derived from it through
// gDevice_HostTicksPerFrame.
extern Float64 gDevice_SampleRate;
// Written under the state lock, read under the clock's lock: atomic so the two never race.
extern std::atomic<Float64> gDevice_HostTicksPerFrame;
// The number of StartIO calls not yet matched by a StopIO. A StopIO while it is 0 fails, and only
// the start that raises it from 0 re-anchors the clock and clears the ring.
extern UInt64 gDevice_IOIsRunning;
// Whole periods elapsed since the anchor, as last reported. It survives a rate change and a second
// client's start.
extern UInt64 gDevice_NumberTimeStamps;
// The host time of the first start, from which every stamp's host time is counted.
extern UInt64 gDevice_AnchorHostTime;
extern bool gStream_Input_IsActive;
extern bool gStream_Output_IsActive;
extern Float32 gVolume_Input_Master_Value;
extern Float32 gVolume_Output_Master_Value;
extern bool gMute_Input_Master_Value;
extern bool gMute_Output_Master_Value;
extern UInt32 gDataSource_Input_Master_Value;
extern UInt32 gDataSource_Output_Master_Value;
extern UInt32 gDataDestination_PlayThru_Master_Value;

extern AudioServerPlugInDriverInterface gAudioServerPlugInDriverInterface;
// The address of this pointer, not the table's address, is the driver reference that the host
// hands back.
extern AudioServerPlugInDriverInterface* gAudioServerPlugInDriverInterfacePtr;

// The reference the host passes back in every call.
inline bool is_our_driver(const void* driver) {
  // Compares against the pointer variable's address, because that address is what is given to the
  // host as the driver.
  return driver == &gAudioServerPlugInDriverInterfacePtr;
}

// Holds a pthread mutex for one scope, so no path (error paths included) can leave it held.
class MutexLock {
 public:
  // Locks in the constructor and unlocks in the destructor. Copying is deleted, so each lock is
  // released exactly once.
  explicit MutexLock(pthread_mutex_t& mutex) : mutex_(mutex) { pthread_mutex_lock(&mutex_); }
  ~MutexLock() { pthread_mutex_unlock(&mutex_); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  // A reference to the global mutex: a pthread mutex must not be copied, so the lock works on the
  // original.
  pthread_mutex_t& mutex_;
};

// Host clock ticks per sample frame at `sample_rate`, from the mach timebase.
Float64 host_ticks_per_frame(Float64 sample_rate);
// Interleaved stereo 32-bit float at `sample_rate`.
AudioStreamBasicDescription stream_format(Float64 sample_rate);
bool is_supported_rate(Float64 sample_rate);
// Queues a request to the host to change the device's rate, off the caller's stack.
void request_rate_change(Float64 sample_rate);
// Sends PropertiesChanged for global-scope, main-element addresses (nothing when the list is empty).
void report_changes(AudioObjectID object, const AudioObjectPropertySelector* selectors, UInt32 count);

// --- Driver operations ---------------------------------------------------------------------------------
HRESULT ZentravoxAudio_QueryInterface(void* inDriver, REFIID inUUID, LPVOID* outInterface);
ULONG ZentravoxAudio_AddRef(void* inDriver);
ULONG ZentravoxAudio_Release(void* inDriver);
OSStatus ZentravoxAudio_Initialize(AudioServerPlugInDriverRef inDriver, AudioServerPlugInHostRef inHost);
OSStatus ZentravoxAudio_CreateDevice(AudioServerPlugInDriverRef inDriver, CFDictionaryRef inDescription,
                                     const AudioServerPlugInClientInfo* inClientInfo,
                                     AudioObjectID* outDeviceObjectID);
OSStatus ZentravoxAudio_DestroyDevice(AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID);
OSStatus ZentravoxAudio_AddDeviceClient(AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID,
                                        const AudioServerPlugInClientInfo* inClientInfo);
OSStatus ZentravoxAudio_RemoveDeviceClient(AudioServerPlugInDriverRef inDriver,
                                           AudioObjectID inDeviceObjectID,
                                           const AudioServerPlugInClientInfo* inClientInfo);
// The tests pass the new sample rate as inChangeAction. Applying it lengthens the period but keeps
// the anchor and the stamp count, so the next stamp is counted from the old anchor at the new
// length.
OSStatus ZentravoxAudio_PerformDeviceConfigurationChange(AudioServerPlugInDriverRef inDriver,
                                                         AudioObjectID inDeviceObjectID,
                                                         UInt64 inChangeAction, void* inChangeInfo);
OSStatus ZentravoxAudio_AbortDeviceConfigurationChange(AudioServerPlugInDriverRef inDriver,
                                                       AudioObjectID inDeviceObjectID, UInt64 inChangeAction,
                                                       void* inChangeInfo);
Boolean ZentravoxAudio_HasProperty(AudioServerPlugInDriverRef inDriver, AudioObjectID inObjectID,
                                   pid_t inClientPID, const AudioObjectPropertyAddress* inAddress);
OSStatus ZentravoxAudio_IsPropertySettable(AudioServerPlugInDriverRef inDriver, AudioObjectID inObjectID,
                                           pid_t inClientPID, const AudioObjectPropertyAddress* inAddress,
                                           Boolean* outIsSettable);
OSStatus ZentravoxAudio_GetPropertyDataSize(AudioServerPlugInDriverRef inDriver, AudioObjectID inObjectID,
                                            pid_t inClientPID, const AudioObjectPropertyAddress* inAddress,
                                            UInt32 inQualifierDataSize, const void* inQualifierData,
                                            UInt32* outDataSize);
OSStatus ZentravoxAudio_GetPropertyData(AudioServerPlugInDriverRef inDriver, AudioObjectID inObjectID,
                                        pid_t inClientPID, const AudioObjectPropertyAddress* inAddress,
                                        UInt32 inQualifierDataSize, const void* inQualifierData,
                                        UInt32 inDataSize, UInt32* outDataSize, void* outData);
OSStatus ZentravoxAudio_SetPropertyData(AudioServerPlugInDriverRef inDriver, AudioObjectID inObjectID,
                                        pid_t inClientPID, const AudioObjectPropertyAddress* inAddress,
                                        UInt32 inQualifierDataSize, const void* inQualifierData,
                                        UInt32 inDataSize, const void* inData);
// The first start of any client anchors the clock at the current host time, clears the loopback
// ring and raises the running count. Later starts only raise the count.
OSStatus ZentravoxAudio_StartIO(AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID,
                                UInt32 inClientID);
// Fails with kAudioHardwareIllegalOperationError when no start is outstanding. Stopping does not
// clear the ring.
OSStatus ZentravoxAudio_StopIO(AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID,
                               UInt32 inClientID);
// The stamp is the start of the last whole period. With 20000 ticks per 16384 frames and now =
// anchor + 65000, three whole periods have passed, giving sample 49152 and host time anchor +
// 60000. The seed stays 1.
OSStatus ZentravoxAudio_GetZeroTimeStamp(AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID,
                                         UInt32 inClientID, Float64* outSampleTime, UInt64* outHostTime,
                                         UInt64* outSeed);
// Reports will-do only for the write-mix and read-input operations, and in-place for every
// operation. Null out-pointers are accepted.
OSStatus ZentravoxAudio_WillDoIOOperation(AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID,
                                          UInt32 inClientID, UInt32 inOperationID, Boolean* outWillDo,
                                          Boolean* outWillDoInPlace);
OSStatus ZentravoxAudio_BeginIOOperation(AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID,
                                         UInt32 inClientID, UInt32 inOperationID, UInt32 inIOBufferFrameSize,
                                         const AudioServerPlugInIOCycleInfo* inIOCycleInfo);
// Writes the output stream's mix into the ring and reads the input stream from it, one input
// latency earlier. Other stream ids (the tests try 0, 3, 5 and 12) give a bad-object error, and a
// null cycle info gives an illegal-operation error. Fractional sample times are truncated, and
// times with no integer value read silence.
OSStatus ZentravoxAudio_DoIOOperation(AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID,
                                      AudioObjectID inStreamObjectID, UInt32 inClientID, UInt32 inOperationID,
                                      UInt32 inIOBufferFrameSize,
                                      const AudioServerPlugInIOCycleInfo* inIOCycleInfo, void* ioMainBuffer,
                                      void* ioSecondaryBuffer);
OSStatus ZentravoxAudio_EndIOOperation(AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID,
                                       UInt32 inClientID, UInt32 inOperationID, UInt32 inIOBufferFrameSize,
                                       const AudioServerPlugInIOCycleInfo* inIOCycleInfo);

// Per-object property handlers (streams and controls are answered by the tables' shared code).
#define ZX_PROPERTY_HANDLERS(Object)                                                                     \
  OSStatus ZentravoxAudio_Get##Object##PropertyDataSize(                                                 \
      AudioObjectID inObjectID, const AudioObjectPropertyAddress& inAddress, UInt32 inQualifierDataSize, \
      const void* inQualifierData, UInt32* outDataSize);                                                 \
  OSStatus ZentravoxAudio_Get##Object##PropertyData(                                                     \
      AudioObjectID inObjectID, const AudioObjectPropertyAddress& inAddress, UInt32 inQualifierDataSize, \
      const void* inQualifierData, UInt32 inDataSize, UInt32* outDataSize, void* outData);               \
  OSStatus ZentravoxAudio_Is##Object##PropertySettable(                                                  \
      AudioObjectID inObjectID, const AudioObjectPropertyAddress& inAddress, Boolean* outIsSettable);    \
  OSStatus ZentravoxAudio_Set##Object##PropertyData(                                                     \
      AudioObjectID inObjectID, const AudioObjectPropertyAddress& inAddress, UInt32 inQualifierDataSize, \
      const void* inQualifierData, UInt32 inDataSize, const void* inData);
// Expands to the four handlers (data size, data, settable, set) for each of the plug-in, box and
// device.
ZX_PROPERTY_HANDLERS(PlugIn)
ZX_PROPERTY_HANDLERS(Box)
ZX_PROPERTY_HANDLERS(Device)
#undef ZX_PROPERTY_HANDLERS

// Property presence for any object id 1 to 12 (false for other ids).
bool object_has_property(AudioObjectID object, const AudioObjectPropertyAddress& address);
// The shared handlers behind the per-object ones, used directly for streams and controls.
OSStatus is_property_settable(AudioObjectID object, const AudioObjectPropertyAddress& address,
                              Boolean* settable);
// The shared size, get and set handlers. The per-object handlers and the stream and control
// objects go through them.
OSStatus get_property_data_size(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                UInt32 qualifier_size, const void* qualifier, UInt32* out_size);
OSStatus get_property_data(AudioObjectID object, const AudioObjectPropertyAddress& address,
                           UInt32 qualifier_size, const void* qualifier, UInt32 data_size, UInt32* out_size,
                           void* out_data);
OSStatus set_property_data(AudioObjectID object, const AudioObjectPropertyAddress& address,
                           UInt32 qualifier_size, const void* qualifier, UInt32 data_size, const void* data);

}  // namespace zx::audio
