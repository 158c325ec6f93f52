/*
 * Implements the header's CF functions on one object model: every object derives from Object,
 * whose type tag lets each function check a CFTypeRef's kind before casting and whose atomic count
 * CFRetain and CFRelease move until the last release deletes it. Objects flagged immortal (CFSTR
 * strings, constant UUIDs, the two booleans, registered bundles) are never counted or freed; the
 * strings, UUIDs and bundles are owned by a process-wide registry under one mutex, so equal text
 * or bytes give back the same pointer. Every other object adds to g_live while it exists, which
 * live_cf_objects reports.
 */
#include "audio_plugin/core_foundation.hpp"

#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "audio_plugin/os_log.hpp"

namespace zx::macos_sim::cf {

// Type tags returned by the *GetTypeID functions and checked by is(); none is 0, which CFGetTypeID
// gives for null.
enum TypeId : CFTypeID { kString = 7, kBoolean = 21, kNumber = 22, kUuid = 29, kUrl = 30, kBundle = 31 };

std::atomic<long> g_live{0};

// Base of every object here: the count starts at 1, the creator's reference, and the destructor is
// virtual so CFRelease's delete through Object* runs a subclass's own cleanup, such as __CFURL
// releasing its string.
struct Object {
  explicit Object(CFTypeID id, bool constant) : type(id), immortal(constant) {
    if (!immortal) ++g_live;
  }
  virtual ~Object() {
    if (!immortal) --g_live;
  }
  CFTypeID type;
  bool immortal;
  std::atomic<CFIndex> count{1};
};

const Object* object_of(CFTypeRef ref) {
  return static_cast<const Object*>(ref);
}

}  // namespace zx::macos_sim::cf

using namespace zx::macos_sim::cf;

struct __CFString : Object {
  __CFString(std::string value, bool constant) : Object(kString, constant), text(std::move(value)) {}
  std::string text;
};
struct __CFBoolean : Object {
  explicit __CFBoolean(bool flag) : Object(kBoolean, true), value(flag) {}
  bool value;
};
// integer is meaningful only when is_float is false, while floating always holds the value: SInt32
// 5 stores 5 and 5.0, Float64 2.5 stores 0 and 2.5.
struct __CFNumber : Object {
  __CFNumber(std::int64_t whole, double real, bool is_real)
      : Object(kNumber, false), integer(whole), floating(real), is_float(is_real) {}
  std::int64_t integer;
  double floating;
  bool is_float;
};
struct __CFUUID : Object {
  __CFUUID(CFUUIDBytes value, bool constant) : Object(kUuid, constant), bytes(value) {}
  CFUUIDBytes bytes;
};
// Owns a mortal string of count 1 that its destructor releases, so one URL counts as two live
// objects.
struct __CFURL : Object {
  explicit __CFURL(std::string value)
      : Object(kUrl, false), string(new __CFString(std::move(value), false)) {}
  ~__CFURL() override { CFRelease(string); }
  __CFString* string;
};
struct __CFBundle : Object {
  explicit __CFBundle(std::string path) : Object(kBundle, true), folder(std::move(path)) {}
  std::string folder;
};

namespace {

// Owns every interned string, constant UUID and registered bundle; one mutex guards all three
// collections.
struct Registry {
  std::mutex mutex;
  std::map<std::string, std::unique_ptr<__CFString>> constants;
  std::map<std::string, std::unique_ptr<__CFBundle>> bundles;
  std::vector<std::unique_ptr<__CFUUID>> uuids;
};
Registry& registry() {
  static Registry instance;
  return instance;
}

const __CFBoolean g_true{true};
const __CFBoolean g_false{false};

bool is(CFTypeRef ref, CFTypeID id) {
  return ref != nullptr && object_of(ref)->type == id;
}

bool same_uuid(const CFUUIDBytes& a, const CFUUIDBytes& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

extern "C" {

const CFBooleanRef kCFBooleanTrue = &g_true;
const CFBooleanRef kCFBooleanFalse = &g_false;

// Immortal objects are left alone, so their count stays 1 for the whole run.
CFTypeRef CFRetain(CFTypeRef ref) {
  if (ref != nullptr && !object_of(ref)->immortal) ++const_cast<Object*>(object_of(ref))->count;
  return ref;
}

void CFRelease(CFTypeRef ref) {
  if (ref == nullptr || object_of(ref)->immortal) return;
  auto* object = const_cast<Object*>(object_of(ref));
  // The atomic pre-decrement lets only the thread that reaches 0 delete.
  if (--object->count == 0) delete object;
}

CFIndex CFGetRetainCount(CFTypeRef ref) {
  return ref == nullptr ? 0 : object_of(ref)->count.load();
}

CFTypeID CFGetTypeID(CFTypeRef ref) {
  return ref == nullptr ? 0 : object_of(ref)->type;
}

// Kinds without a case here, booleans and bundles, are equal only as the same pointer; numbers
// compare as doubles when either is floating, so SInt32 3 equals Float64 3.0.
Boolean CFEqual(CFTypeRef a, CFTypeRef b) {
  if (a == b) return true;
  if (a == nullptr || b == nullptr || CFGetTypeID(a) != CFGetTypeID(b)) return false;
  switch (CFGetTypeID(a)) {
    case kString:
      return static_cast<CFStringRef>(a)->text == static_cast<CFStringRef>(b)->text;
    case kUuid:
      return same_uuid(static_cast<CFUUIDRef>(a)->bytes, static_cast<CFUUIDRef>(b)->bytes);
    case kNumber: {
      auto* x = static_cast<CFNumberRef>(a);
      auto* y = static_cast<CFNumberRef>(b);
      return x->is_float || y->is_float ? x->floating == y->floating : x->integer == y->integer;
    }
    case kUrl:
      return static_cast<CFURLRef>(a)->string->text == static_cast<CFURLRef>(b)->string->text;
    default:
      return false;
  }
}

// Prints through the OS log shim; UUIDs and bundles have no text form and print as their tag, e.g.
// <CFType 29>.
void CFShow(CFTypeRef ref) {
  std::string text;
  switch (CFGetTypeID(ref)) {
    case 0:
      text = "(null)";
      break;
    case kString:
      text = static_cast<CFStringRef>(ref)->text;
      break;
    case kBoolean:
      text = static_cast<CFBooleanRef>(ref)->value ? "true" : "false";
      break;
    case kNumber: {
      auto* number = static_cast<CFNumberRef>(ref);
      text = number->is_float ? std::to_string(number->floating) : std::to_string(number->integer);
      break;
    }
    case kUrl:
      text = static_cast<CFURLRef>(ref)->string->text;
      break;
    default:
      text = "<CFType " + std::to_string(CFGetTypeID(ref)) + ">";
  }
  zx::macos_sim::append_os_log(OS_LOG_TYPE_DEFAULT, std::move(text));
}

CFTypeID CFStringGetTypeID(void) {
  return kString;
}

// Interns by text: the first call creates an immortal string and later calls with equal text
// return that same pointer, so CFSTR results need no release.
CFStringRef zx_cf_constant_string(const char* text) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto& slot = r.constants[text];
  if (!slot) slot = std::make_unique<__CFString>(text, true);
  return slot.get();
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* text, CFStringEncoding) {
  return text == nullptr ? nullptr : new __CFString(text, false);
}

// Formats twice: first into a null buffer to measure, on a copy because a va_list is consumed by
// use, then into a string of that length, where the +1 gives vsnprintf room for the terminator
// std::string already keeps. A negative length gives an empty string; a non-string format gives
// null.
CFStringRef CFStringCreateWithFormat(CFAllocatorRef, CFDictionaryRef, CFStringRef format, ...) {
  if (!is(format, kString)) return nullptr;
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  // The format is one of the caller's own constants, as with the real function.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  const int length = std::vsnprintf(nullptr, 0, format->text.c_str(), copy);
  va_end(copy);
  std::string text(length > 0 ? std::size_t(length) : 0, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format->text.c_str(), args);
#pragma GCC diagnostic pop
  va_end(args);
  return new __CFString(std::move(text), false);
}

// Counts bytes of the stored text, not characters.
CFIndex CFStringGetLength(CFStringRef string) {
  return is(string, kString) ? CFIndex(string->text.size()) : 0;
}

// Needs room for the terminator: 5 bytes of text need size 6, and with size 5 it returns false and
// leaves the buffer untouched.
Boolean CFStringGetCString(CFStringRef string, char* buffer, CFIndex size, CFStringEncoding) {
  if (!is(string, kString) || buffer == nullptr || size <= 0 || CFIndex(string->text.size()) >= size) {
    return false;
  }
  std::memcpy(buffer, string->text.c_str(), string->text.size() + 1);
  return true;
}

// Byte-wise with flags ignored; null or a non-string reads as an empty string, so null compares
// equal to "".
CFComparisonResult CFStringCompare(CFStringRef a, CFStringRef b, CFStringCompareFlags) {
  const int order = zx::macos_sim::cf_string_text(a).compare(zx::macos_sim::cf_string_text(b));
  return order < 0 ? kCFCompareLessThan : order > 0 ? kCFCompareGreaterThan : kCFCompareEqualTo;
}

CFTypeID CFBooleanGetTypeID(void) {
  return kBoolean;
}
Boolean CFBooleanGetValue(CFBooleanRef boolean) {
  return is(boolean, kBoolean) && boolean->value;
}

CFTypeID CFNumberGetTypeID(void) {
  return kNumber;
}

// memcpy reads the value without assuming its alignment; an unknown type gives null.
CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType type, const void* value) {
  if (value == nullptr) return nullptr;
  switch (type) {
    case kCFNumberSInt32Type: {
      SInt32 v;
      std::memcpy(&v, value, sizeof v);
      return new __CFNumber(v, double(v), false);
    }
    case kCFNumberSInt64Type: {
      SInt64 v;
      std::memcpy(&v, value, sizeof v);
      return new __CFNumber(v, double(v), false);
    }
    case kCFNumberFloat32Type: {
      Float32 v;
      std::memcpy(&v, value, sizeof v);
      return new __CFNumber(0, v, true);
    }
    case kCFNumberFloat64Type: {
      Float64 v;
      std::memcpy(&v, value, sizeof v);
      return new __CFNumber(0, v, true);
    }
  }
  return nullptr;
}

Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void* value) {
  if (!is(number, kNumber) || value == nullptr) return false;
  // Floating values outside an integer type's range do not convert: the answer is false, as the
  // real function says for a lossy conversion.
  const bool fits32 =
      !number->is_float || (std::isfinite(number->floating) && number->floating >= -2147483648.0 &&
                            number->floating < 2147483648.0);
  // Example: Float64 2.5 fits both ranges, and whole truncates it toward zero to 2.
  const bool fits64 =
      !number->is_float || (std::isfinite(number->floating) && number->floating >= -9223372036854775808.0 &&
                            number->floating < 9223372036854775808.0);
  const std::int64_t whole =
      number->is_float ? (fits64 ? std::int64_t(number->floating) : 0) : number->integer;
  switch (type) {
    case kCFNumberSInt32Type: {
      // Out of range writes 0 and returns false; otherwise false also means the value changed, as
      // 2.5 written as 2, or an integer beyond 32 bits whose conversion differs from whole.
      const SInt32 v = fits32 ? SInt32(whole) : 0;
      std::memcpy(value, &v, sizeof v);
      return fits32 && (number->is_float ? double(v) == number->floating : whole == v);
    }
    case kCFNumberSInt64Type: {
      // Floats are truncated here with only the range checked, so 2.5 writes 2 and returns true.
      const SInt64 v = whole;
      std::memcpy(value, &v, sizeof v);
      return fits64;
    }
    case kCFNumberFloat32Type: {
      // Conversions to floating types always report true.
      const Float32 v = number->is_float ? Float32(number->floating) : Float32(number->integer);
      std::memcpy(value, &v, sizeof v);
      return true;
    }
    case kCFNumberFloat64Type: {
      const Float64 v = number->is_float ? number->floating : Float64(number->integer);
      std::memcpy(value, &v, sizeof v);
      return true;
    }
  }
  return false;
}

CFTypeID CFUUIDGetTypeID(void) {
  return kUuid;
}

// Linear search under the registry mutex; the first request registers an immortal UUID that later
// requests with equal bytes return.
CFUUIDRef CFUUIDGetConstantUUIDWithBytes(CFAllocatorRef, UInt8 b0, UInt8 b1, UInt8 b2, UInt8 b3, UInt8 b4,
                                         UInt8 b5, UInt8 b6, UInt8 b7, UInt8 b8, UInt8 b9, UInt8 b10,
                                         UInt8 b11, UInt8 b12, UInt8 b13, UInt8 b14, UInt8 b15) {
  const CFUUIDBytes bytes{b0, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13, b14, b15};
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  for (const auto& uuid : r.uuids) {
    if (same_uuid(uuid->bytes, bytes)) return uuid.get();
  }
  r.uuids.push_back(std::make_unique<__CFUUID>(bytes, true));
  return r.uuids.back().get();
}

// Mortal with count 1: the caller releases it.
CFUUIDRef CFUUIDCreateFromUUIDBytes(CFAllocatorRef, CFUUIDBytes bytes) {
  return new __CFUUID(bytes, false);
}

CFUUIDBytes CFUUIDGetUUIDBytes(CFUUIDRef uuid) {
  return is(uuid, kUuid) ? uuid->bytes : CFUUIDBytes{};
}

CFTypeID CFURLGetTypeID(void) {
  return kUrl;
}
// Returns the URL's own string without a retain; releasing it would free it while the URL still
// holds it.
CFStringRef CFURLGetString(CFURLRef url) {
  return is(url, kUrl) ? url->string : nullptr;
}

// A null identifier looks up the empty string; the bundle comes back without a reference and is
// immortal.
CFBundleRef CFBundleGetBundleWithIdentifier(CFStringRef identifier) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  const auto found = r.bundles.find(zx::macos_sim::cf_string_text(identifier));
  return found == r.bundles.end() ? nullptr : found->second.get();
}

CFURLRef CFBundleCopyResourceURL(CFBundleRef bundle, CFStringRef name, CFStringRef type,
                                 CFStringRef sub_dir) {
  if (!is(bundle, kBundle) || !is(name, kString)) return nullptr;
  std::filesystem::path path = std::filesystem::path(bundle->folder) / "Contents" / "Resources";
  if (is(sub_dir, kString)) path /= sub_dir->text;
  path /= name->text + (is(type, kString) && !type->text.empty() ? "." + type->text : "");
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return nullptr;
  return new __CFURL("file://" + path.string());
}

}  // extern "C"

namespace zx::macos_sim {

std::string cf_string_text(CFStringRef string) {
  return is(string, kString) ? string->text : std::string();
}

void register_bundle(const std::string& identifier, const std::string& bundle_folder) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  if (bundle_folder.empty()) {
    // Bundles are handed out without a reference; keep the object so an old pointer stays valid.
    if (auto found = r.bundles.find(identifier); found != r.bundles.end()) {
      // Function-local and touched only under the registry mutex; the bundles it holds live until
      // exit.
      static std::vector<std::unique_ptr<__CFBundle>> retired;
      retired.push_back(std::move(found->second));
      r.bundles.erase(found);
    }
    return;
  }
  r.bundles[identifier] = std::make_unique<__CFBundle>(bundle_folder);
}

long live_cf_objects() {
  return g_live.load();
}

}  // namespace zx::macos_sim
