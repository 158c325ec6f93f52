// The device's clock (zero time stamps from the host clock, one per 16384 frames) and its I/O: the output
// stream's mix goes into the loopback ring, the input stream reads it back 1024 frames later.
#include <cmath>
#include <limits>

#include "loopback_ring.hpp"
#include "zentravox_audio.hpp"

namespace zx::audio {
namespace {

bool is_device_call(const void* driver, AudioObjectID device) {
  return is_our_driver(driver) && device == kObjectID_Device;
}

// Truncates toward zero; values out of range (or NaN) have no integer and give false.
bool to_u64(Float64 value, UInt64& out) {
  if (!(value >= 0.0) || value >= 18446744073709551616.0) return false;
  out = UInt64(value);
  return true;
}
bool to_i64(Float64 value, SInt64& out) {
  if (!(value >= -9223372036854775808.0) || value >= 9223372036854775808.0) return false;
  out = SInt64(value);
  return true;
}

}  // namespace

OSStatus ZentravoxAudio_StartIO(AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID, UInt32) {
  if (!is_device_call(inDriver, inDeviceObjectID)) return kAudioHardwareBadObjectError;
  MutexLock lock(gPlugIn_StateMutex);
  if (gDevice_IOIsRunning == std::numeric_limits<UInt64>::max()) return kAudioHardwareIllegalOperationError;
  if (gDevice_IOIsRunning == 0) {
    gDevice_IOIsRunning = 1;
    {
      // The clock's fields are read under the clock's lock: re-anchor under it as well.
      MutexLock clock(gDevice_IOMutex);
      gDevice_NumberTimeStamps = 0;
      gDevice_AnchorHostTime = mach_absolute_time();
    }
    ZXLoopbackReset();
  } else {
    ++gDevice_IOIsRunning;
  }
  return kAudioHardwareNoError;
}

OSStatus ZentravoxAudio_StopIO(AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID, UInt32) {
  if (!is_device_call(inDriver, inDeviceObjectID)) return kAudioHardwareBadObjectError;
  MutexLock lock(gPlugIn_StateMutex);
  if (gDevice_IOIsRunning == 0) return kAudioHardwareIllegalOperationError;
  --gDevice_IOIsRunning;  // the ring is kept: the next start from 0 clears it
  return kAudioHardwareNoError;
}

OSStatus ZentravoxAudio_GetZeroTimeStamp(AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID,
                                         UInt32, Float64* outSampleTime, UInt64* outHostTime,
                                         UInt64* outSeed) {
  if (!is_device_call(inDriver, inDeviceObjectID)) return kAudioHardwareBadObjectError;
  if (outSampleTime == nullptr || outHostTime == nullptr || outSeed == nullptr) {
    return kAudioHardwareIllegalOperationError;
  }
  MutexLock lock(gDevice_IOMutex);
  const UInt64 now = mach_absolute_time();
  const Float64 period = gDevice_HostTicksPerFrame.load() * kDevice_ZeroTimeStampPeriod;
  // Before initialisation (or with a broken timebase) there is no clock to report.
  if (!(period > 0.0) || !std::isfinite(period)) return kAudioHardwareNotRunningError;
  UInt64 offset = 0;
  if (to_u64(Float64(gDevice_NumberTimeStamps + 1) * period, offset) &&
      now >= gDevice_AnchorHostTime + offset) {
    // Jump to the period running now, however many passed since the last call.
    UInt64 periods = 0;
    if (to_u64(Float64(now - gDevice_AnchorHostTime) / period, periods)) gDevice_NumberTimeStamps = periods;
  }
  UInt64 host_offset = 0;
  to_u64(Float64(gDevice_NumberTimeStamps) * period, host_offset);
  *outSampleTime = Float64(gDevice_NumberTimeStamps) * kDevice_ZeroTimeStampPeriod;
  *outHostTime = host_offset + gDevice_AnchorHostTime;
  *outSeed = 1;
  return kAudioHardwareNoError;
}

OSStatus ZentravoxAudio_WillDoIOOperation(AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID,
                                          UInt32, UInt32 inOperationID, Boolean* outWillDo,
                                          Boolean* outWillDoInPlace) {
  if (!is_device_call(inDriver, inDeviceObjectID)) return kAudioHardwareBadObjectError;
  if (outWillDo != nullptr) {
    *outWillDo = inOperationID == kAudioServerPlugInIOOperationWriteMix ||
                 inOperationID == kAudioServerPlugInIOOperationReadInput;
  }
  if (outWillDoInPlace != nullptr) *outWillDoInPlace = true;
  return kAudioHardwareNoError;
}

OSStatus ZentravoxAudio_BeginIOOperation(AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID,
                                         UInt32, UInt32, UInt32, const AudioServerPlugInIOCycleInfo*) {
  if (!is_device_call(inDriver, inDeviceObjectID)) return kAudioHardwareBadObjectError;
  return kAudioHardwareNoError;
}

OSStatus ZentravoxAudio_DoIOOperation(AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID,
                                      AudioObjectID inStreamObjectID, UInt32, UInt32 inOperationID,
                                      UInt32 inIOBufferFrameSize,
                                      const AudioServerPlugInIOCycleInfo* inIOCycleInfo, void* ioMainBuffer,
                                      void*) {
  if (!is_device_call(inDriver, inDeviceObjectID)) return kAudioHardwareBadObjectError;
  if (inStreamObjectID != kObjectID_Stream_Input && inStreamObjectID != kObjectID_Stream_Output) {
    return kAudioHardwareBadObjectError;
  }
  const bool is_write = inOperationID == kAudioServerPlugInIOOperationWriteMix;
  const bool is_read = inOperationID == kAudioServerPlugInIOOperationReadInput;
  if (!is_write && !is_read) return kAudioHardwareNoError;
  if (inIOCycleInfo == nullptr || ioMainBuffer == nullptr) return kAudioHardwareIllegalOperationError;
  auto* frames = static_cast<float*>(ioMainBuffer);
  SInt64 sample_time = 0;
  if (is_write) {
    // A sample time with no integer value has no slot: nothing is stored.
    if (to_i64(inIOCycleInfo->mOutputTime.mSampleTime, sample_time)) {
      ZXLoopbackWrite(sample_time, inIOBufferFrameSize, frames);
    }
  } else {
    SInt64 read_time = 0;
    if (!to_i64(inIOCycleInfo->mInputTime.mSampleTime, sample_time) ||
        __builtin_sub_overflow(sample_time, SInt64(kDevice_InputLatencyFrames), &read_time)) {
      read_time = -SInt64(inIOBufferFrameSize) - 1;  // before time zero: silence
    }
    ZXLoopbackRead(read_time, inIOBufferFrameSize, frames);
  }
  return kAudioHardwareNoError;
}

OSStatus ZentravoxAudio_EndIOOperation(AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID,
                                       UInt32, UInt32, UInt32, const AudioServerPlugInIOCycleInfo*) {
  if (!is_device_call(inDriver, inDeviceObjectID)) return kAudioHardwareBadObjectError;
  return kAudioHardwareNoError;
}

}  // namespace zx::audio
