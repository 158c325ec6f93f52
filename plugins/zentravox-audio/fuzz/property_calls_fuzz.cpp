// Property calls as any application can make them: any object id, selector, scope and element, qualifiers
// of any size (CFStrings, null strings, integers, nothing), any data size, null outputs. No call may crash,
// leak, leave the state lock held (the next call would hang) or report an unknown status.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "audio_plugin/core_foundation.hpp"
#include "audio_plugin/dispatch_queue.hpp"
#include "zentravox_audio.hpp"

namespace {

using zx::macos_sim::four_cc;

// Keyed by the key's text. Each entry holds one retained reference: copy_value hands out an extra
// retain for the caller to release, and write_value swaps in a retained copy after releasing the
// one held before.
std::map<std::string, CFPropertyListRef> g_storage;

// The host callbacks other than the storage pair do nothing and report success, so no driver call
// can fail because of the host.
OSStatus changed(AudioServerPlugInHostRef, AudioObjectID, UInt32, const AudioObjectPropertyAddress*) {
  return 0;
}
// A missing key yields a null value with status 0, which is how the driver sees a first run with
// nothing stored.
OSStatus copy_value(AudioServerPlugInHostRef, CFStringRef key, CFPropertyListRef* out) {
  auto found = g_storage.find(zx::macos_sim::cf_string_text(key));
  *out = found == g_storage.end() ? nullptr : CFRetain(found->second);
  return 0;
}
OSStatus write_value(AudioServerPlugInHostRef, CFStringRef key, CFPropertyListRef data) {
  auto& slot = g_storage[zx::macos_sim::cf_string_text(key)];
  CFRelease(slot);
  slot = CFRetain(data);
  return 0;
}
OSStatus delete_value(AudioServerPlugInHostRef, CFStringRef) {
  return 0;
}
OSStatus request_change(AudioServerPlugInHostRef, AudioObjectID, UInt64, void*) {
  return 0;
}
// Aggregate order follows AudioServerPlugInHostInterface: PropertiesChanged, CopyFromStorage,
// WriteToStorage, DeleteFromStorage, RequestDeviceConfigurationChange.
const AudioServerPlugInHostInterface kHost{changed, copy_value, write_value, delete_value, request_change};

// Sixty-five selectors, indexed by the pick byte modulo the count: pick 70 gives index 5.
constexpr UInt32 kSelectors[] = {
    four_cc("bcls"), four_cc("clas"), four_cc("stdv"), four_cc("lnam"), four_cc("lmod"), four_cc("lmak"),
    four_cc("lchn"), four_cc("ownd"), four_cc("iden"), four_cc("snum"), four_cc("fwvn"), four_cc("cust"),
    four_cc("ctrl"), four_cc("box#"), four_cc("uidb"), four_cc("dev#"), four_cc("uidd"), four_cc("rsrc"),
    four_cc("PCst"), four_cc("buid"), four_cc("tran"), four_cc("bhau"), four_cc("bhvi"), four_cc("bhmi"),
    four_cc("bpro"), four_cc("bxon"), four_cc("bxof"), four_cc("bdv#"), four_cc("uid "), four_cc("muid"),
    four_cc("akin"), four_cc("clkd"), four_cc("livn"), four_cc("goin"), four_cc("dflt"), four_cc("sflt"),
    four_cc("ltnc"), four_cc("saft"), four_cc("stm#"), four_cc("nsrt"), four_cc("nsr#"), four_cc("icon"),
    four_cc("hidn"), four_cc("dch2"), four_cc("srnd"), four_cc("ring"), four_cc("sact"), four_cc("sdir"),
    four_cc("term"), four_cc("schn"), four_cc("sfmt"), four_cc("pft "), four_cc("sfma"), four_cc("pfta"),
    four_cc("cscp"), four_cc("celm"), four_cc("lcsv"), four_cc("lcdv"), four_cc("lcdr"), four_cc("lcsd"),
    four_cc("lcds"), four_cc("bcvl"), four_cc("scci"), four_cc("scai"), four_cc("scin")};
// The element comes separately, as a byte modulo 4, so elements 0 to 3 are tried in each scope.
constexpr UInt32 kScopes[] = {four_cc("glob"), four_cc("inpt"), four_cc("outp"), four_cc("ptru"),
                              four_cc("****")};
// Selectors whose value is a CF object handed to the caller.
constexpr UInt32 kObjectValued[] = {four_cc("lnam"), four_cc("lmod"), four_cc("lmak"), four_cc("lchn"),
                                    four_cc("snum"), four_cc("fwvn"), four_cc("rsrc"), four_cc("PCst"),
                                    four_cc("buid"), four_cc("uid "), four_cc("muid"), four_cc("icon"),
                                    four_cc("scin")};

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  // Once the input runs out every further byte is 0, so a record cut short still forms a complete
  // call with zeroed fields.
  std::uint8_t byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  // Four bytes joined into one selector, used only for the rarer picks that leave the table.
  UInt32 u32() { return UInt32(byte()) | UInt32(byte()) << 8 | UInt32(byte()) << 16 | UInt32(byte()) << 24; }
};

// Linear scan of the 13 object-valued selectors; only these trigger the CFString substitution and
// the release after a read.
bool object_valued(UInt32 selector) {
  for (UInt32 s : kObjectValued) {
    if (s == selector) return true;
  }
  return false;
}

// Any status outside this list aborts the run. HasProperty returns a Boolean and leaves status at
// 0.
bool is_known_status(OSStatus status) {
  constexpr OSStatus kKnown[] = {0,
                                 kAudioHardwareBadObjectError,
                                 kAudioHardwareIllegalOperationError,
                                 kAudioHardwareUnknownPropertyError,
                                 kAudioHardwareBadPropertySizeError,
                                 kAudioDeviceUnsupportedFormatError,
                                 kAudioHardwareUnspecifiedError};
  for (OSStatus known : kKnown) {
    if (status == known) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zx::audio;
  // A function-local static, so Initialize runs once per process with kHost, and every later input
  // reuses the driver state the earlier ones left.
  static const bool initialized = [] {
    return ZentravoxAudio_Initialize(
               reinterpret_cast<AudioServerPlugInDriverRef>(&gAudioServerPlugInDriverInterfacePtr), &kHost) ==
           0;
  }();
  if (!initialized) std::abort();
  auto driver = reinterpret_cast<AudioServerPlugInDriverRef>(&gAudioServerPlugInDriverInterfacePtr);
  const AudioServerPlugInDriverInterface& ops = **driver;
  // A correctly cased UID, a lower-case variant, another UID and a null reference. Case 1 passes a
  // pointer to the chosen reference, so a null CFString qualifier is also tried.
  CFStringRef strings[] = {CFSTR("ZentravoxAudioDevice_UID"), CFSTR("zentravoxaudiodevice_uid"),
                           CFSTR("ZentravoxAudioBox_UID"), nullptr};

  Reader in{data, size};
  // A record needs at least 6 bytes to start; the fields read after that fall back to zero when
  // the input ends.
  while (in.size >= 6) {
    const std::uint8_t op = in.byte();
    // Ids 0 to 13, so some fall outside the range the driver routes and must come back as bad
    // objects.
    const AudioObjectID object = in.byte() % 14;
    const std::uint8_t pick = in.byte();
    // Picks below 240 (240 of 256 values) take a listed selector; the other 16 take four raw
    // bytes, mostly unknown selectors.
    AudioObjectPropertyAddress address{pick < 240 ? kSelectors[pick % std::size(kSelectors)] : in.u32(),
                                       kScopes[in.byte() % std::size(kScopes)], UInt32(in.byte() % 4)};
    // The qualifier: nothing, a CFString (or a null one), an item number, or odd bytes.
    const std::uint8_t qualifier_kind = in.byte() % 5;
    CFStringRef string = strings[in.byte() % std::size(strings)];
    UInt32 item = in.byte() % 6;
    // Three bytes, smaller than any pointer or integer qualifier, to test size checks.
    std::uint8_t odd[3] = {in.byte(), in.byte(), in.byte()};
    const void* qualifier = nullptr;
    UInt32 qualifier_size = 0;
    switch (qualifier_kind) {
      case 1:
        qualifier = &string;
        qualifier_size = sizeof string;
        break;
      case 2:
        qualifier = &item;
        qualifier_size = sizeof item;
        break;
      case 3:
        qualifier = odd;
        qualifier_size = sizeof odd;
        break;
      case 4:
        // A non-zero size with a null pointer.
        qualifier_size = 8;  // a size without data
        break;
      default:
        break;
    }
    // Aligned to 8 so a pointer or Float64 copied in or out is aligned; zeroed so bytes the input
    // does not supply read as 0.
    alignas(8) std::uint8_t buffer[128] = {};
    // 0 to 129: a size of 129 asks for one byte more than the buffer holds, and the calls below
    // clamp it to 128 with std::min.
    const UInt32 data_size = in.byte() % 130;
    for (UInt32 i = 0; i < data_size && i < sizeof buffer && in.size > 0; ++i) buffer[i] = in.byte();
    // An 8-byte value of a string property is a CFString reference, never stray bytes.
    if (data_size == 8 && object_valued(address.mSelector)) std::memcpy(buffer, &string, sizeof string);
    UInt32 out_size = 0;
    OSStatus status = 0;
    switch (op % 6) {
      case 0:
        // Bit 7 of op picks a null output or address pointer in cases 0 to 2, independent of which
        // call op % 6 selects.
        ops.HasProperty(driver, object, 0, op & 0x80 ? nullptr : &address);
        break;
      case 1: {
        Boolean settable = 0;
        status = ops.IsPropertySettable(driver, object, 0, &address, op & 0x80 ? nullptr : &settable);
        break;
      }
      case 2:
        status = ops.GetPropertyDataSize(driver, object, 0, &address, qualifier_size, qualifier,
                                         op & 0x80 ? nullptr : &out_size);
        break;
      case 3:
        status = ops.GetPropertyData(driver, object, 0, &address, qualifier_size, qualifier,
                                     std::min<UInt32>(data_size, sizeof buffer), &out_size, buffer);
        // A success reporting more bytes than the 128 offered means the handler wrote past the
        // buffer.
        if (status == 0 && out_size > sizeof buffer) std::abort();
        // A pointer-sized result for an object-valued selector is a CF object owned by the caller;
        // releasing it keeps the leak check quiet.
        if (status == 0 && out_size == sizeof(CFTypeRef) && object_valued(address.mSelector)) {
          CFTypeRef value;
          std::memcpy(&value, buffer, sizeof value);
          CFRelease(value);
        }
        break;
      case 4:
        status = ops.SetPropertyData(driver, object, 0, &address, qualifier_size, qualifier,
                                     std::min<UInt32>(data_size, sizeof buffer), buffer);
        break;
      case 5:
        // Runs queued asynchronous work, such as rate-change requests. When bit 7 is set it passes
        // a limit of 3 s in nanoseconds, otherwise 0.
        zx::macos_sim::drain_dispatch_queues(op & 0x80 ? 3 * NSEC_PER_SEC : 0);
        break;
    }
    if (!is_known_status(status)) std::abort();
  }
  return 0;
}
