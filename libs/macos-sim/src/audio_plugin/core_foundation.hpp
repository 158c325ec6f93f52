#pragma once
// The part of CoreFoundation that an audio-server plug-in and its host use: reference-counted strings
// (with printf-style formatting and exact comparison), booleans, numbers, UUIDs, file URLs and a bundle
// lookup that tests point at a folder. Objects are freed when their count drops to zero; constant strings
// (CFSTR), UUID constants and the two booleans live for the whole process.
#ifdef __APPLE__
#include <CoreFoundation/CoreFoundation.h>
#else
#include <string>

#include "audio_plugin/mac_types.hpp"

using CFIndex = long;
using CFTypeID = unsigned long;
using CFOptionFlags = unsigned long;
using CFTypeRef = const void*;
using CFPropertyListRef = CFTypeRef;
using CFAllocatorRef = const struct __CFAllocator*;
using CFStringRef = const struct __CFString*;
using CFBooleanRef = const struct __CFBoolean*;
using CFNumberRef = const struct __CFNumber*;
using CFUUIDRef = const struct __CFUUID*;
using CFURLRef = const struct __CFURL*;
using CFBundleRef = struct __CFBundle*;
using CFDictionaryRef = const struct __CFDictionary*;
using CFStringEncoding = UInt32;
using CFStringCompareFlags = CFOptionFlags;

enum CFComparisonResult : CFIndex {
  kCFCompareLessThan = -1,
  kCFCompareEqualTo = 0,
  kCFCompareGreaterThan = 1
};
enum CFNumberType : CFIndex {
  kCFNumberSInt32Type = 3,
  kCFNumberSInt64Type = 4,
  kCFNumberFloat32Type = 5,
  kCFNumberFloat64Type = 6,
};
constexpr CFStringEncoding kCFStringEncodingUTF8 = 0x08000100;
constexpr CFAllocatorRef kCFAllocatorDefault = nullptr;
constexpr CFAllocatorRef kCFAllocatorSystemDefault = nullptr;

struct CFUUIDBytes {
  UInt8 byte0, byte1, byte2, byte3, byte4, byte5, byte6, byte7;
  UInt8 byte8, byte9, byte10, byte11, byte12, byte13, byte14, byte15;
};
static_assert(sizeof(CFUUIDBytes) == 16);

extern "C" {
extern const CFBooleanRef kCFBooleanTrue;
extern const CFBooleanRef kCFBooleanFalse;

CFTypeRef CFRetain(CFTypeRef object);
void CFRelease(CFTypeRef object);
CFIndex CFGetRetainCount(CFTypeRef object);
CFTypeID CFGetTypeID(CFTypeRef object);
Boolean CFEqual(CFTypeRef a, CFTypeRef b);
void CFShow(CFTypeRef object);

CFTypeID CFStringGetTypeID(void);
CFStringRef zx_cf_constant_string(const char* text);
CFStringRef CFStringCreateWithCString(CFAllocatorRef allocator, const char* text, CFStringEncoding encoding);
CFStringRef CFStringCreateWithFormat(CFAllocatorRef allocator, CFDictionaryRef options, CFStringRef format,
                                     ...);
CFIndex CFStringGetLength(CFStringRef string);
Boolean CFStringGetCString(CFStringRef string, char* buffer, CFIndex size, CFStringEncoding encoding);
CFComparisonResult CFStringCompare(CFStringRef a, CFStringRef b, CFStringCompareFlags options);

CFTypeID CFBooleanGetTypeID(void);
Boolean CFBooleanGetValue(CFBooleanRef boolean);

CFTypeID CFNumberGetTypeID(void);
CFNumberRef CFNumberCreate(CFAllocatorRef allocator, CFNumberType type, const void* value);
Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void* value);

CFTypeID CFUUIDGetTypeID(void);
CFUUIDRef CFUUIDGetConstantUUIDWithBytes(CFAllocatorRef allocator, UInt8 byte0, UInt8 byte1, UInt8 byte2,
                                         UInt8 byte3, UInt8 byte4, UInt8 byte5, UInt8 byte6, UInt8 byte7,
                                         UInt8 byte8, UInt8 byte9, UInt8 byte10, UInt8 byte11, UInt8 byte12,
                                         UInt8 byte13, UInt8 byte14, UInt8 byte15);
CFUUIDRef CFUUIDCreateFromUUIDBytes(CFAllocatorRef allocator, CFUUIDBytes bytes);
CFUUIDBytes CFUUIDGetUUIDBytes(CFUUIDRef uuid);

CFTypeID CFURLGetTypeID(void);
CFStringRef CFURLGetString(CFURLRef url);

CFBundleRef CFBundleGetBundleWithIdentifier(CFStringRef identifier);
CFURLRef CFBundleCopyResourceURL(CFBundleRef bundle, CFStringRef name, CFStringRef type, CFStringRef sub_dir);
}

#define CFSTR(text) zx_cf_constant_string("" text "")

namespace zx::macos_sim {
// The UTF-8 text of a CFString ("" for null).
std::string cf_string_text(CFStringRef string);
// Makes CFBundleGetBundleWithIdentifier(identifier) find a bundle whose folder is `bundle_folder` (the
// folder holding Contents/); an empty folder removes the registration.
void register_bundle(const std::string& identifier, const std::string& bundle_folder);
// Objects alive that are not constants: tests check that nothing handed out was left behind.
long live_cf_objects();
}  // namespace zx::macos_sim
#endif
