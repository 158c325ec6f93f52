/*
 * Off Apple platforms, declares the plain records and function tables through which a host and a
 * driver plug-in exchange property addresses, stream formats, channel layouts, timestamps and I/O
 * buffers. The host reaches the driver through a table behind a double pointer, and the driver
 * calls back through the host table it receives in Initialize. The static asserts fix each
 * record's size and the table's slot order, so a driver built here passes the same bytes as one
 * built against the system header.
 */
#pragma once
// The audio server's plug-in interface: object and property types, the constants a driver answers with,
// the host interface it calls back and the driver vtable the host calls. Written from what a driver needs;
// on macOS the system header takes its place, so a plug-in includes this file on both platforms.
#ifdef __APPLE__
#include <CoreAudio/AudioServerPlugIn.h>
#else
#include <sys/types.h>

#include <cstddef>

#include "audio_plugin/core_foundation.hpp"
#include "audio_plugin/mac_types.hpp"

// COM-style plumbing of plug-in factories.
using HRESULT = SInt32;
using ULONG = UInt32;
using LPVOID = void*;
using REFIID = CFUUIDBytes;
// HRESULT is signed and the literal does not fit in SInt32, so it is converted explicitly.
constexpr HRESULT E_NOINTERFACE = HRESULT(0x80000004);

using AudioObjectID = UInt32;
using AudioClassID = UInt32;
using AudioObjectPropertySelector = UInt32;
using AudioObjectPropertyScope = UInt32;
using AudioObjectPropertyElement = UInt32;
using AudioFormatID = UInt32;
using AudioFormatFlags = UInt32;
using AudioChannelLayoutTag = UInt32;
using AudioChannelLabel = UInt32;
using AudioChannelFlags = UInt32;
using AudioChannelBitmap = UInt32;

// Selector, scope and element together name one property of one object; the driver's property
// entries take one by pointer, and PropertiesChanged takes an array of them.
struct AudioObjectPropertyAddress {
  AudioObjectPropertySelector mSelector;
  AudioObjectPropertyScope mScope;
  AudioObjectPropertyElement mElement;
};

struct AudioValueRange {
  Float64 mMinimum;
  Float64 mMaximum;
};

struct AudioStreamBasicDescription {
  Float64 mSampleRate;
  AudioFormatID mFormatID;
  AudioFormatFlags mFormatFlags;
  UInt32 mBytesPerPacket;
  UInt32 mFramesPerPacket;
  UInt32 mBytesPerFrame;
  UInt32 mChannelsPerFrame;
  UInt32 mBitsPerChannel;
  UInt32 mReserved;
};

// A format plus the range of sample rates it accepts; the range follows the 40-byte format with no
// padding.
struct AudioStreamRangedDescription {
  AudioStreamBasicDescription mFormat;
  AudioValueRange mSampleRateRange;
};

struct AudioChannelDescription {
  AudioChannelLabel mChannelLabel;
  AudioChannelFlags mChannelFlags;
  Float32 mCoordinates[3];
};

// Variable length: mNumberChannelDescriptions entries follow the header.
struct AudioChannelLayout {
  AudioChannelLayoutTag mChannelLayoutTag;
  AudioChannelBitmap mChannelBitmap;
  UInt32 mNumberChannelDescriptions;
  // Declared with one entry, so sizeof counts one description; a layout holding n descriptions
  // needs offsetof(mChannelDescriptions) plus n times sizeof(AudioChannelDescription) bytes, as
  // the assert below checks for n = 2.
  AudioChannelDescription mChannelDescriptions[1];
};

struct AudioServerPlugInCustomPropertyInfo {
  AudioObjectPropertySelector mSelector;
  UInt32 mPropertyDataType;
  UInt32 mQualifierDataType;
};

struct SMPTETime {
  SInt16 mSubframes;
  SInt16 mSubframeDivisor;
  UInt32 mCounter;
  UInt32 mType;
  UInt32 mFlags;
  SInt16 mHours;
  SInt16 mMinutes;
  SInt16 mSeconds;
  SInt16 mFrames;
};

struct AudioTimeStamp {
  Float64 mSampleTime;
  UInt64 mHostTime;
  Float64 mRateScalar;
  UInt64 mWordClockTime;
  SMPTETime mSMPTETime;
  UInt32 mFlags;
  UInt32 mReserved;
};

// The same cycle record reaches BeginIOOperation, each DoIOOperation and EndIOOperation of a
// cycle, carrying its counter, buffer size and both input and output times.
struct AudioServerPlugInIOCycleInfo {
  UInt64 mIOCycleCounter;
  UInt32 mNominalIOBufferFrameSize;
  AudioTimeStamp mInputTime;
  AudioTimeStamp mOutputTime;
  Float64 mMainHostTicksPerFrame;
  Float64 mDeviceHostTicksPerFrame;
};

struct AudioServerPlugInClientInfo {
  UInt32 mClientID;
  pid_t mProcessID;
  Boolean mIsNativeEndian;
  CFStringRef mBundleID;
};

// What the host offers the driver.
struct AudioServerPlugInHostInterface;
using AudioServerPlugInHostRef = const AudioServerPlugInHostInterface*;
// Every callback takes the host pointer back as its first argument, so a driver must keep the
// pointer Initialize gave it in order to call any of these.
struct AudioServerPlugInHostInterface {
  OSStatus (*PropertiesChanged)(AudioServerPlugInHostRef host, AudioObjectID object, UInt32 address_count,
                                const AudioObjectPropertyAddress* addresses);
  OSStatus (*CopyFromStorage)(AudioServerPlugInHostRef host, CFStringRef key, CFPropertyListRef* out_data);
  OSStatus (*WriteToStorage)(AudioServerPlugInHostRef host, CFStringRef key, CFPropertyListRef data);
  OSStatus (*DeleteFromStorage)(AudioServerPlugInHostRef host, CFStringRef key);
  OSStatus (*RequestDeviceConfigurationChange)(AudioServerPlugInHostRef host, AudioObjectID device,
                                               UInt64 change_action, void* change_info);
};

// What the driver offers the host: a reserved slot, the three IUnknown entries, then the driver's own.
struct AudioServerPlugInDriverInterface;
using AudioServerPlugInDriverRef = AudioServerPlugInDriverInterface**;
// The layout must match the system header's slot for slot: a member inserted or moved shifts every
// later entry, which the offset assert on EndIOOperation catches.
struct AudioServerPlugInDriverInterface {
  void* _reserved;
  // The three IUnknown entries take the object as void*, while the driver's own entries take
  // AudioServerPlugInDriverRef.
  HRESULT (*QueryInterface)(void* driver, REFIID uuid, LPVOID* out_interface);
  ULONG (*AddRef)(void* driver);
  ULONG (*Release)(void* driver);
  OSStatus (*Initialize)(AudioServerPlugInDriverRef driver, AudioServerPlugInHostRef host);
  OSStatus (*CreateDevice)(AudioServerPlugInDriverRef driver, CFDictionaryRef description,
                           const AudioServerPlugInClientInfo* client, AudioObjectID* out_device);
  OSStatus (*DestroyDevice)(AudioServerPlugInDriverRef driver, AudioObjectID device);
  OSStatus (*AddDeviceClient)(AudioServerPlugInDriverRef driver, AudioObjectID device,
                              const AudioServerPlugInClientInfo* client);
  OSStatus (*RemoveDeviceClient)(AudioServerPlugInDriverRef driver, AudioObjectID device,
                                 const AudioServerPlugInClientInfo* client);
  OSStatus (*PerformDeviceConfigurationChange)(AudioServerPlugInDriverRef driver, AudioObjectID device,
                                               UInt64 change_action, void* change_info);
  OSStatus (*AbortDeviceConfigurationChange)(AudioServerPlugInDriverRef driver, AudioObjectID device,
                                             UInt64 change_action, void* change_info);
  // Returns a Boolean rather than an OSStatus, so it can only answer present or absent, never
  // report an error.
  Boolean (*HasProperty)(AudioServerPlugInDriverRef driver, AudioObjectID object, pid_t client,
                         const AudioObjectPropertyAddress* address);
  OSStatus (*IsPropertySettable)(AudioServerPlugInDriverRef driver, AudioObjectID object, pid_t client,
                                 const AudioObjectPropertyAddress* address, Boolean* out_settable);
  // Takes the same object, client, address and qualifier as GetPropertyData, with an out size in
  // place of the buffer arguments.
  OSStatus (*GetPropertyDataSize)(AudioServerPlugInDriverRef driver, AudioObjectID object, pid_t client,
                                  const AudioObjectPropertyAddress* address, UInt32 qualifier_size,
                                  const void* qualifier, UInt32* out_size);
  OSStatus (*GetPropertyData)(AudioServerPlugInDriverRef driver, AudioObjectID object, pid_t client,
                              const AudioObjectPropertyAddress* address, UInt32 qualifier_size,
                              const void* qualifier, UInt32 data_size, UInt32* out_size, void* out_data);
  OSStatus (*SetPropertyData)(AudioServerPlugInDriverRef driver, AudioObjectID object, pid_t client,
                              const AudioObjectPropertyAddress* address, UInt32 qualifier_size,
                              const void* qualifier, UInt32 data_size, const void* data);
  OSStatus (*StartIO)(AudioServerPlugInDriverRef driver, AudioObjectID device, UInt32 client);
  OSStatus (*StopIO)(AudioServerPlugInDriverRef driver, AudioObjectID device, UInt32 client);
  OSStatus (*GetZeroTimeStamp)(AudioServerPlugInDriverRef driver, AudioObjectID device, UInt32 client,
                               Float64* out_sample_time, UInt64* out_host_time, UInt64* out_seed);
  OSStatus (*WillDoIOOperation)(AudioServerPlugInDriverRef driver, AudioObjectID device, UInt32 client,
                                UInt32 operation, Boolean* out_will_do, Boolean* out_will_do_in_place);
  OSStatus (*BeginIOOperation)(AudioServerPlugInDriverRef driver, AudioObjectID device, UInt32 client,
                               UInt32 operation, UInt32 frame_count,
                               const AudioServerPlugInIOCycleInfo* cycle);
  // The only I/O entry given a stream and buffers; BeginIOOperation and EndIOOperation bracket it
  // with the same cycle record.
  OSStatus (*DoIOOperation)(AudioServerPlugInDriverRef driver, AudioObjectID device, AudioObjectID stream,
                            UInt32 client, UInt32 operation, UInt32 frame_count,
                            const AudioServerPlugInIOCycleInfo* cycle, void* main_buffer,
                            void* secondary_buffer);
  OSStatus (*EndIOOperation)(AudioServerPlugInDriverRef driver, AudioObjectID device, UInt32 client,
                             UInt32 operation, UInt32 frame_count, const AudioServerPlugInIOCycleInfo* cycle);
};

// The sizes hosts and drivers agree on byte for byte.
static_assert(sizeof(AudioObjectPropertyAddress) == 12);
// Two Float64 fields: 2 × 8 = 16.
static_assert(sizeof(AudioValueRange) == 16);
// One Float64 then eight 4-byte fields: 8 + 8 × 4 = 40.
static_assert(sizeof(AudioStreamBasicDescription) == 40);
static_assert(sizeof(AudioStreamRangedDescription) == 56);
// Two 4-byte fields and three Float32 coordinates: 4 + 4 + 12 = 20.
static_assert(sizeof(AudioChannelDescription) == 20);
// A 12-byte header plus two 20-byte descriptions: 12 + 40 = 52, which also checks that the array
// starts right after the three UInt32 fields.
static_assert(offsetof(AudioChannelLayout, mChannelDescriptions) + 2 * sizeof(AudioChannelDescription) == 52);
static_assert(sizeof(AudioServerPlugInCustomPropertyInfo) == 12);
// 2 + 2 + 4 + 4 + 4 + 4 × 2 = 24.
static_assert(sizeof(SMPTETime) == 24);
// Four 8-byte clock fields, the 24-byte SMPTETime and two UInt32: 32 + 24 + 8 = 64.
static_assert(sizeof(AudioTimeStamp) == 64);
// The reserved slot is index 0 and EndIOOperation is the last of 23 pointers, so it must sit at
// index 22.
static_assert(offsetof(AudioServerPlugInDriverInterface, EndIOOperation) == 22 * sizeof(void*));

// The two interface identities the host asks for, and IUnknown's.
#define kAudioServerPlugInTypeUUID                                                                          \
  CFUUIDGetConstantUUIDWithBytes(nullptr, 0x44, 0x3A, 0xBA, 0xB8, 0xE7, 0xB3, 0x49, 0x1A, 0xB9, 0x85, 0xBE, \
                                 0xB9, 0x18, 0x70, 0x30, 0xDB)
// Each expansion calls CFUUIDGetConstantUUIDWithBytes, which hands back one registered object per
// byte pattern, so repeated uses are the same pointer and are never released.
#define kAudioServerPlugInDriverInterfaceUUID                                                               \
  CFUUIDGetConstantUUIDWithBytes(nullptr, 0xEE, 0xA5, 0x77, 0x3D, 0xCC, 0x43, 0x49, 0xF1, 0x8E, 0x00, 0x8F, \
                                 0x96, 0xE7, 0xD2, 0x3B, 0x17)
#define IUnknownUUID                                                                                        \
  CFUUIDGetConstantUUIDWithBytes(nullptr, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, \
                                 0x00, 0x00, 0x00, 0x00, 0x46)

#include "audio_plugin/audio_server_constants.hpp"
#endif
