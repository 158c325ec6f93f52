// Every property of the driver's twelve objects: which object has it (and in which scopes), its size,
// whether it can be set, then the code that reads and sets the values that are not constants.
#include <cmath>
#include <cstring>
#include <span>
#include <type_traits>

#include "zentravox_audio.hpp"

namespace zx::audio {
namespace {

// The seven kinds group the twelve objects by which property table they use. Both streams share
// one kind, and so do the two volumes, the two mutes and the three selectors. Directional
// behaviour comes from ObjectInfo::scope or the object id, not from the kind.
enum class Kind : UInt8 { kPlugIn, kBox, kDevice, kStream, kVolume, kMute, kSelector };

// What the tables know about each object id.
struct ObjectInfo {
  // Chooses the row table in rows_of, so objects of one kind answer the same set of selectors.
  Kind kind;
  // Returned as the object's class property by fixed_value.
  AudioClassID class_id;
  // Returned as the object's base class property by fixed_value.
  AudioClassID base_class;
  // Returned as the owner property. Only the plug-in's row holds kAudioObjectUnknown, and every
  // other object is owned by the plug-in or the device.
  AudioObjectID owner;
  // It is 0 for the plug-in, box and device. is_input reads it for any object, so those three
  // objects are never treated as input.
  AudioObjectPropertyScope scope;  // a stream's or control's scope
};

// info_of indexes this table by object id minus one. The row order must therefore follow the id
// numbering: the first row describes the id one. The three selector rows are told apart in
// selector_of by id, not by this table.
constexpr ObjectInfo kObjects[] = {
    {Kind::kPlugIn, kAudioPlugInClassID, kAudioObjectClassID, kAudioObjectUnknown, 0},
    {Kind::kBox, kAudioBoxClassID, kAudioObjectClassID, kObjectID_PlugIn, 0},
    {Kind::kDevice, kAudioDeviceClassID, kAudioObjectClassID, kObjectID_PlugIn, 0},
    {Kind::kStream, kAudioStreamClassID, kAudioObjectClassID, kObjectID_Device,
     kAudioObjectPropertyScopeInput},
    {Kind::kVolume, kAudioVolumeControlClassID, kAudioLevelControlClassID, kObjectID_Device,
     kAudioObjectPropertyScopeInput},
    {Kind::kMute, kAudioMuteControlClassID, kAudioBooleanControlClassID, kObjectID_Device,
     kAudioObjectPropertyScopeInput},
    {Kind::kSelector, kAudioDataSourceControlClassID, kAudioSelectorControlClassID, kObjectID_Device,
     kAudioObjectPropertyScopeInput},
    {Kind::kStream, kAudioStreamClassID, kAudioObjectClassID, kObjectID_Device,
     kAudioObjectPropertyScopeOutput},
    {Kind::kVolume, kAudioVolumeControlClassID, kAudioLevelControlClassID, kObjectID_Device,
     kAudioObjectPropertyScopeOutput},
    {Kind::kMute, kAudioMuteControlClassID, kAudioBooleanControlClassID, kObjectID_Device,
     kAudioObjectPropertyScopeOutput},
    {Kind::kSelector, kAudioDataSourceControlClassID, kAudioSelectorControlClassID, kObjectID_Device,
     kAudioObjectPropertyScopeOutput},
    {Kind::kSelector, kAudioDataDestinationControlClassID, kAudioSelectorControlClassID, kObjectID_Device,
     kAudioObjectPropertyScopePlayThrough},
};

// Precondition: is_object(object) holds, which find_row checks before any caller reaches this. An
// out-of-range id would index outside kObjects.
const ObjectInfo& info_of(AudioObjectID object) {
  return kObjects[object - 1];
}

// How a value is produced: a constant of the row, or computed from the object and the state.
enum class Value : UInt8 { kU32, kText, kComputed };
// A fixed value has exactly `size` bytes. A list is built by list_value and may hold any count of
// entries of `size` bytes, including none.
enum class Shape : UInt8 { kFixed, kList };
// kInputOrOutput rows exist only when the address scope is input or output. find_row hides them
// for the global or play-through scope.
enum class Scopes : UInt8 { kAny, kInputOrOutput };

// One property of one kind of object. It is enough for the has, settable and size queries without
// running any value code, and a constant row is enough for reading too.
struct PropertyRow {
  AudioObjectPropertySelector selector;
  Shape shape;
  UInt32 size;  // bytes of the value; of one entry for a list
  // Checked by set_property_data before any setter runs, so a setter is only reached for selectors
  // marked true here.
  bool settable;
  // Only the device table uses kInputOrOutput.
  Scopes scopes;
  Value value;
  UInt32 u32;             // kU32 rows
  CFStringRef (*text)();  // kText rows: a constant string
};

// Property values for ids, flags and counts are 4 bytes.
constexpr UInt32 kU32Size = sizeof(UInt32);
// CF objects travel as a pointer, so a string, URL or icon value is pointer-sized.
constexpr UInt32 kRefSize = sizeof(CFTypeRef);
// The channel-layout header is three UInt32 fields (tag, bitmap, description count), so this is 12
// bytes plus two descriptions. It matches the stereo layout that fixed_value writes for
// kAudioDevicePropertyPreferredChannelLayout.
constexpr UInt32 kLayoutSize =
    UInt32(offsetof(AudioChannelLayout, mChannelDescriptions) + 2 * sizeof(AudioChannelDescription));

// Computed rows get their value from fixed_value by selector. They default to read-only and to any
// scope.
constexpr PropertyRow computed(AudioObjectPropertySelector s, UInt32 size, bool settable = false,
                               Scopes scopes = Scopes::kAny) {
  return {s, Shape::kFixed, size, settable, scopes, Value::kComputed, 0, nullptr};
}
// List rows are never settable here. Their byte count is whatever list_value produces.
constexpr PropertyRow list(AudioObjectPropertySelector s, UInt32 entry_size) {
  return {s, Shape::kList, entry_size, false, Scopes::kAny, Value::kComputed, 0, nullptr};
}
// A constant UInt32 row. The value lives in the table and needs no code.
constexpr PropertyRow u32(AudioObjectPropertySelector s, UInt32 value, Scopes scopes = Scopes::kAny) {
  return {s, Shape::kFixed, kU32Size, false, scopes, Value::kU32, value, nullptr};
}
// A constant string row; CFSTR needs a literal, hence the small function per row.
#define ZX_TEXT(literal) +[]() -> CFStringRef { return CFSTR(literal); }
// The stored function returns the string when read. The unary plus in ZX_TEXT turns the
// captureless lambda into a plain function pointer, so it fits in a constexpr row.
constexpr PropertyRow text(AudioObjectPropertySelector s, CFStringRef (*value)()) {
  return {s, Shape::kFixed, kRefSize, false, Scopes::kAny, Value::kText, 0, value};
}

// Rows every object shares: class, base class and owner come from the object table.
#define ZX_OBJECT_ROWS                                                                              \
  computed(kAudioObjectPropertyBaseClass, kU32Size), computed(kAudioObjectPropertyClass, kU32Size), \
      computed(kAudioObjectPropertyOwner, kU32Size)

// The plug-in's settable row is the custom property. Its read and size queries need a CFString
// qualifier, and its setter only prints key and value.
constexpr PropertyRow kPlugInRows[] = {
    ZX_OBJECT_ROWS,
    text(kAudioObjectPropertyManufacturer, ZX_TEXT("Zentravox")),
    list(kAudioObjectPropertyOwnedObjects, kU32Size),
    list(kAudioPlugInPropertyBoxList, kU32Size),
    computed(kAudioPlugInPropertyTranslateUIDToBox, kU32Size),
    list(kAudioPlugInPropertyDeviceList, kU32Size),
    computed(kAudioPlugInPropertyTranslateUIDToDevice, kU32Size),
    text(kAudioPlugInPropertyResourceBundle, ZX_TEXT("")),
    list(kAudioObjectPropertyCustomPropertyInfoList, sizeof(AudioServerPlugInCustomPropertyInfo)),
    computed(kPlugIn_CustomPropertyID, kRefSize, true),
};

// Name, identify and acquired are the box's settable rows. The box name is read from gBox_Name,
// while the device and stream names are constants or depend on direction.
constexpr PropertyRow kBoxRows[] = {
    ZX_OBJECT_ROWS,
    computed(kAudioObjectPropertyName, kRefSize, true),
    text(kAudioObjectPropertyModelName, ZX_TEXT("Zentravox Microphone")),
    text(kAudioObjectPropertyManufacturer, ZX_TEXT("Zentravox")),
    list(kAudioObjectPropertyOwnedObjects, kU32Size),
    computed(kAudioObjectPropertyIdentify, kU32Size, true),
    text(kAudioObjectPropertySerialNumber, ZX_TEXT("00000001")),
    text(kAudioObjectPropertyFirmwareVersion, ZX_TEXT("1.0")),
    text(kAudioBoxPropertyBoxUID, ZX_TEXT("ZentravoxAudioBox_UID")),
    u32(kAudioBoxPropertyTransportType, kAudioDeviceTransportTypeVirtual),
    u32(kAudioBoxPropertyHasAudio, 1),
    u32(kAudioBoxPropertyHasVideo, 0),
    u32(kAudioBoxPropertyHasMIDI, 0),
    u32(kAudioBoxPropertyIsProtected, 0),
    computed(kAudioBoxPropertyAcquired, kU32Size, true),
    u32(kAudioBoxPropertyAcquisitionFailed, 0),
    list(kAudioBoxPropertyDeviceList, kU32Size),
};

// The device is settable only in its nominal sample rate. Latency, default-device flags, safety
// offset, stereo channels and layout answer only in the input or output scope.
constexpr PropertyRow kDeviceRows[] = {
    ZX_OBJECT_ROWS,
    text(kAudioObjectPropertyName, ZX_TEXT("Zentravox Microphone")),
    text(kAudioObjectPropertyManufacturer, ZX_TEXT("Zentravox")),
    text(kAudioDevicePropertyDeviceUID, ZX_TEXT("ZentravoxAudioDevice_UID")),
    text(kAudioDevicePropertyModelUID, ZX_TEXT("ZentravoxAudioDevice_ModelUID")),
    u32(kAudioDevicePropertyTransportType, kAudioDeviceTransportTypeVirtual),
    list(kAudioDevicePropertyRelatedDevices, kU32Size),
    u32(kAudioDevicePropertyClockDomain, 0),
    u32(kAudioDevicePropertyDeviceIsAlive, 1),
    computed(kAudioDevicePropertyDeviceIsRunning, kU32Size),
    u32(kAudioDevicePropertyDeviceCanBeDefaultDevice, 1, Scopes::kInputOrOutput),
    u32(kAudioDevicePropertyDeviceCanBeDefaultSystemDevice, 1, Scopes::kInputOrOutput),
    computed(kAudioDevicePropertyLatency, kU32Size, false, Scopes::kInputOrOutput),
    u32(kAudioDevicePropertySafetyOffset, 0, Scopes::kInputOrOutput),
    list(kAudioDevicePropertyStreams, kU32Size),
    list(kAudioObjectPropertyOwnedObjects, kU32Size),
    list(kAudioObjectPropertyControlList, kU32Size),
    computed(kAudioDevicePropertyNominalSampleRate, sizeof(Float64), true),
    list(kAudioDevicePropertyAvailableNominalSampleRates, sizeof(AudioValueRange)),
    computed(kAudioDevicePropertyIcon, kRefSize),
    u32(kAudioDevicePropertyIsHidden, 0),
    computed(kAudioDevicePropertyPreferredChannelsForStereo, 2 * kU32Size, false, Scopes::kInputOrOutput),
    computed(kAudioDevicePropertyPreferredChannelLayout, kLayoutSize, false, Scopes::kInputOrOutput),
    computed(kAudioObjectPropertyElementName, kRefSize),
    u32(kAudioDevicePropertyZeroTimeStampPeriod, kDevice_ZeroTimeStampPeriod),
};

// Stream rows serve both streams. Direction, terminal type, name and active flag are computed from
// the stream's ObjectInfo::scope.
constexpr PropertyRow kStreamRows[] = {
    ZX_OBJECT_ROWS,
    computed(kAudioObjectPropertyName, kRefSize),
    list(kAudioObjectPropertyOwnedObjects, kU32Size),
    computed(kAudioStreamPropertyIsActive, kU32Size, true),
    computed(kAudioStreamPropertyDirection, kU32Size),
    computed(kAudioStreamPropertyTerminalType, kU32Size),
    u32(kAudioStreamPropertyStartingChannel, 1),
    u32(kAudioStreamPropertyLatency, 0),
    computed(kAudioStreamPropertyVirtualFormat, sizeof(AudioStreamBasicDescription), true),
    computed(kAudioStreamPropertyPhysicalFormat, sizeof(AudioStreamBasicDescription), true),
    list(kAudioStreamPropertyAvailableVirtualFormats, sizeof(AudioStreamRangedDescription)),
    list(kAudioStreamPropertyAvailablePhysicalFormats, sizeof(AudioStreamRangedDescription)),
};

// Every control has the object rows, an empty owned-object list, its scope from ObjectInfo and the
// main element.
#define ZX_CONTROL_ROWS                                             \
  ZX_OBJECT_ROWS, list(kAudioObjectPropertyOwnedObjects, kU32Size), \
      computed(kAudioControlPropertyScope, kU32Size),               \
      u32(kAudioControlPropertyElement, kAudioObjectPropertyElementMain)

// Scalar and decibel values are two views of one stored scalar per direction. The two conversion
// rows compute from the caller's buffer, not from state.
constexpr PropertyRow kVolumeRows[] = {
    ZX_CONTROL_ROWS,
    computed(kAudioLevelControlPropertyScalarValue, sizeof(Float32), true),
    computed(kAudioLevelControlPropertyDecibelValue, sizeof(Float32), true),
    computed(kAudioLevelControlPropertyDecibelRange, sizeof(AudioValueRange)),
    computed(kAudioLevelControlPropertyConvertScalarToDecibels, sizeof(Float32)),
    computed(kAudioLevelControlPropertyConvertDecibelsToScalar, sizeof(Float32)),
};

// The mute value is read and written as a UInt32, 0 or 1, over a stored bool.
constexpr PropertyRow kMuteRows[] = {
    ZX_CONTROL_ROWS,
    computed(kAudioBooleanControlPropertyValue, kU32Size, true),
};

// Items are numbered 0 to kDataSource_ItemCount - 1. Each selector object keeps its own current
// item.
constexpr PropertyRow kSelectorRows[] = {
    ZX_CONTROL_ROWS,
    list(kAudioSelectorControlPropertyAvailableItems, kU32Size),
    computed(kAudioSelectorControlPropertyItemName, kRefSize),
    computed(kAudioSelectorControlPropertyCurrentItem, kU32Size, true),
};

#undef ZX_CONTROL_ROWS
#undef ZX_OBJECT_ROWS
#undef ZX_TEXT

// Each table converts to a span of its own length, so find_row scans only that kind's rows.
std::span<const PropertyRow> rows_of(Kind kind) {
  switch (kind) {
    case Kind::kPlugIn:
      return kPlugInRows;
    case Kind::kBox:
      return kBoxRows;
    case Kind::kDevice:
      return kDeviceRows;
    case Kind::kStream:
      return kStreamRows;
    case Kind::kVolume:
      return kVolumeRows;
    case Kind::kMute:
      return kMuteRows;
    case Kind::kSelector:
      return kSelectorRows;
  }
  // Reached only if kind held a value outside the enumerators. The empty span makes find_row
  // report no property.
  return {};
}

// The global and play-through scopes, or any other value, count as neither.
bool is_input_or_output(AudioObjectPropertyScope scope) {
  return scope == kAudioObjectPropertyScopeInput || scope == kAudioObjectPropertyScopeOutput;
}

// The upper bound is the table's length, so an id is valid only when it names a row of kObjects.
// Id 0 and ids past the table are rejected here, before info_of could index with them.
bool is_object(AudioObjectID object) {
  return object >= kObjectID_PlugIn && object <= std::size(kObjects);
}

// The row for the address on the object, or null when the object has no such property.
const PropertyRow* find_row(AudioObjectID object, const AudioObjectPropertyAddress& address) {
  // Each public entry point starts here, so an unknown object reads as an unknown property, not as
  // an error of its own.
  if (!is_object(object)) return nullptr;
  for (const auto& row : rows_of(info_of(object).kind)) {
    // Within one table each selector appears once, so the first match is the only one.
    if (row.selector != address.mSelector) continue;
    // A scoped row asked in the wrong scope ends the search as absent. For example, latency asked
    // in the global scope returns null.
    if (row.scopes == Scopes::kInputOrOutput && !is_input_or_output(address.mScope)) return nullptr;
    return &row;
  }
  return nullptr;
}

// --- Values ---------------------------------------------------------------------------------------------

// A value on its way to the caller's buffer: plain bytes, or a list of equal entries.
struct Bytes {
  // The buffer is aligned to 8, so the Float64 rates and the pointer values are placed at aligned
  // offsets before being copied to the caller.
  alignas(8) UInt8 data[128];
  // It grows by each add; for a list it is the byte count of all entries built so far.
  UInt32 size = 0;

  // Appends the raw bytes of `value` at the current end. For example, adding a UInt32 and then a
  // Float64 leaves size at 12.
  template <typename T>
  void add(const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    std::memcpy(data + size, &value, sizeof value);
    size += sizeof value;
  }
};

// Plain clamp to [low, high], except that NaN lands on low. For example, NaN gives 0 for a scalar
// and kVolume_MinDB for decibels.
Float32 clamp_low(Float32 value, Float32 low, Float32 high) {
  // NaN compares false everywhere: it takes the low end.
  if (!(value >= low)) return low;
  return value > high ? high : value;
}
// A squared curve from scalar to decibels. A scalar of 0.5 gives 0.25 of the range above
// kVolume_MinDB, and 1 gives kVolume_MaxDB. Values outside 0..1 are clamped first.
Float32 scalar_to_decibels(Float32 scalar) {
  const Float32 s = clamp_low(scalar, 0.0f, 1.0f);
  return s * s * (kVolume_MaxDB - kVolume_MinDB) + kVolume_MinDB;
}
// Inverse of scalar_to_decibels. A level a quarter of the way up the decibel range gives
// sqrt(0.25) = 0.5. Out-of-range decibels are clamped to the ends first.
Float32 decibels_to_scalar(Float32 decibels) {
  const Float32 d = clamp_low(decibels, kVolume_MinDB, kVolume_MaxDB);
  return std::sqrt((d - kVolume_MinDB) / (kVolume_MaxDB - kVolume_MinDB));
}

// True only for objects whose table scope is input. The play-through selector and the output
// objects read false, and so select the output branch below.
bool is_input(AudioObjectID object) {
  return info_of(object).scope == kAudioObjectPropertyScopeInput;
}

// Returns a reference to shared state. Callers read or write it while holding gPlugIn_StateMutex.
Float32& volume_of(AudioObjectID object) {
  return is_input(object) ? gVolume_Input_Master_Value : gVolume_Output_Master_Value;
}
bool& mute_of(AudioObjectID object) {
  return is_input(object) ? gMute_Input_Master_Value : gMute_Output_Master_Value;
}
bool& stream_active_of(AudioObjectID object) {
  return is_input(object) ? gStream_Input_IsActive : gStream_Output_IsActive;
}
// The three selector objects each map to their own stored item. Any id other than the two
// data-source controls lands on the play-through destination, which is the only other selector
// object.
UInt32& selector_of(AudioObjectID object) {
  switch (object) {
    case kObjectID_DataSource_Input_Master:
      return gDataSource_Input_Master_Value;
    case kObjectID_DataSource_Output_Master:
      return gDataSource_Output_Master_Value;
    default:
      return gDataDestination_PlayThru_Master_Value;
  }
}

// A CFString qualifier: present, 8 bytes ('!siz' otherwise) and not null ('nope').
OSStatus string_qualifier(UInt32 size, const void* data, CFStringRef& out) {
  // Both a null qualifier and a wrong size give the size error. A qualifier of exactly one
  // CFStringRef passes.
  if (data == nullptr || size != sizeof(CFStringRef)) return kAudioHardwareBadPropertySizeError;
  std::memcpy(&out, data, sizeof out);
  // The pointer is copied out, not retained. It is used only during this call.
  if (out == nullptr || CFGetTypeID(out) != CFStringGetTypeID()) return kAudioHardwareIllegalOperationError;
  return kAudioHardwareNoError;
}

// The list values, read under the state lock where they depend on state.
void list_value(AudioObjectID object, const AudioObjectPropertyAddress& address, Bytes& out) {
  // The scope matters only for the device's owned objects and streams. Every other list ignores
  // it.
  const AudioObjectPropertyScope scope = address.mScope;
  switch (address.mSelector) {
    case kAudioObjectPropertyOwnedObjects:
      // The box is always listed. The device is owned, and shown, only while the box is acquired,
      // which is read under the state lock.
      if (object == kObjectID_PlugIn) {
        MutexLock lock(gPlugIn_StateMutex);
        out.add(UInt32(kObjectID_Box));
        if (gBox_Acquired) out.add(UInt32(kObjectID_Device));
      } else if (object == kObjectID_Device) {
        // Global: both streams; input: the input stream; any other scope: the output stream.
        if (scope == kAudioObjectPropertyScopeGlobal || scope == kAudioObjectPropertyScopeInput) {
          out.add(UInt32(kObjectID_Stream_Input));
        }
        // For example, the output scope gives only the output stream, and the play-through scope
        // also gives the output stream.
        if (scope != kAudioObjectPropertyScopeInput) out.add(UInt32(kObjectID_Stream_Output));
      }
      return;
    case kAudioPlugInPropertyBoxList:
      out.add(UInt32(kObjectID_Box));
      return;
    case kAudioPlugInPropertyDeviceList:
    // The plug-in's device list and the box's device list are the same single-entry-or-empty list,
    // both driven by gBox_Acquired.
    case kAudioBoxPropertyDeviceList: {
      MutexLock lock(gPlugIn_StateMutex);
      if (gBox_Acquired) out.add(UInt32(kObjectID_Device));
      return;
    }
    case kAudioObjectPropertyCustomPropertyInfoList:
      out.add(AudioServerPlugInCustomPropertyInfo{kPlugIn_CustomPropertyID,
                                                  kAudioServerPlugInCustomPropertyDataTypeCFString,
                                                  kAudioServerPlugInCustomPropertyDataTypeCFString});
      return;
    case kAudioDevicePropertyRelatedDevices:
      out.add(UInt32(kObjectID_Device));
      return;
    case kAudioDevicePropertyStreams:
      // Unlike the owned objects, any scope other than global, input or output gives an empty
      // stream list.
      if (scope == kAudioObjectPropertyScopeGlobal || scope == kAudioObjectPropertyScopeInput) {
        out.add(UInt32(kObjectID_Stream_Input));
      }
      if (scope == kAudioObjectPropertyScopeGlobal || scope == kAudioObjectPropertyScopeOutput) {
        out.add(UInt32(kObjectID_Stream_Output));
      }
      return;
    case kAudioDevicePropertyAvailableNominalSampleRates:
      // Two entries of 48000 even while the device runs at 44100: kept as every host has seen it.
      out.add(AudioValueRange{48000.0, 48000.0});
      out.add(AudioValueRange{48000.0, 48000.0});
      return;
    case kAudioStreamPropertyAvailableVirtualFormats:
    case kAudioStreamPropertyAvailablePhysicalFormats:
      // Each entry pairs the 48000 format from stream_format with a range fixed at 48000.
      out.add(AudioStreamRangedDescription{stream_format(48000.0), {48000.0, 48000.0}});
      out.add(AudioStreamRangedDescription{stream_format(48000.0), {48000.0, 48000.0}});
      return;
    case kAudioSelectorControlPropertyAvailableItems:
      // Items are listed by number, 0 to kDataSource_ItemCount - 1. These are the values
      // set_control_or_stream accepts for the current item.
      for (UInt32 item = 0; item < kDataSource_ItemCount; ++item) out.add(item);
      return;
    default:  // owned objects of streams and controls, the device's controls: empty
      return;
  }
}

// Element 0 is the main element and 1 and 2 are the stereo channels. object_has_property reports
// the property only for elements up to 2, so "unknown" is reached only by direct reads of other
// elements.
CFStringRef element_name(AudioObjectPropertyElement element) {
  switch (element) {
    case 0:
      return CFSTR("Main");
    case 1:
      return CFSTR("Left");
    case 2:
      return CFSTR("Right");
    default:
      return CFSTR("unknown");
  }
}

// A fixed-size value; `out_data` holds the caller's input for the two in-place conversions.
OSStatus fixed_value(AudioObjectID object, const PropertyRow& row, const AudioObjectPropertyAddress& address,
                     UInt32 qualifier_size, const void* qualifier, const void* out_data, Bytes& out) {
  // The caller has already checked the buffer against row.size, so every branch below must add
  // exactly row.size bytes.
  const ObjectInfo& info = info_of(object);
  // Constant rows are answered from the table itself. Only computed rows go on to the selector
  // switch.
  switch (row.value) {
    case Value::kU32:
      out.add(row.u32);
      return kAudioHardwareNoError;
    case Value::kText:
      out.add(row.text());
      return kAudioHardwareNoError;
    case Value::kComputed:
      break;
  }
  // Selectors are matched here without regard to kind. find_row has already ensured the object has
  // the row, so, for example, the name case sees only the box, streams and nothing else.
  switch (address.mSelector) {
    case kAudioObjectPropertyBaseClass:
      out.add(info.base_class);
      return kAudioHardwareNoError;
    case kAudioObjectPropertyClass:
      out.add(info.class_id);
      return kAudioHardwareNoError;
    case kAudioObjectPropertyOwner:
      out.add(info.owner);
      return kAudioHardwareNoError;
    case kAudioPlugInPropertyTranslateUIDToBox:
    case kAudioPlugInPropertyTranslateUIDToDevice: {
      // Both translations need a CFString UID as the qualifier. Bad qualifiers return the status
      // from string_qualifier and write nothing.
      CFStringRef uid = nullptr;
      if (const OSStatus status = string_qualifier(qualifier_size, qualifier, uid);
          status != kAudioHardwareNoError) {
        return status;
      }
      const bool box = address.mSelector == kAudioPlugInPropertyTranslateUIDToBox;
      // These match the UID text rows of the box and device tables.
      const CFStringRef wanted = box ? CFSTR("ZentravoxAudioBox_UID") : CFSTR("ZentravoxAudioDevice_UID");
      const bool match = CFStringCompare(uid, wanted, 0) == kCFCompareEqualTo;
      // An unmatched UID still succeeds and yields kAudioObjectUnknown. For example, giving the
      // box UID to the device translation gives unknown.
      out.add(UInt32(match ? (box ? kObjectID_Box : kObjectID_Device) : kAudioObjectUnknown));
      return kAudioHardwareNoError;
    }
    case kPlugIn_CustomPropertyID: {
      CFStringRef key = nullptr;
      if (const OSStatus status = string_qualifier(qualifier_size, qualifier, key);
          status != kAudioHardwareNoError) {
        return status;
      }
      // The key is only printed. The value returned is the same string for any key.
      CFShow(key);
      out.add(CFSTR("ZentravoxAudio PlugIn Custom Property"));
      return kAudioHardwareNoError;
    }
    case kAudioObjectPropertyName:
      if (object == kObjectID_Box) {
        MutexLock lock(gPlugIn_StateMutex);
        // The retain gives the caller its own reference to the box name. The lock keeps
        // set_box_name from releasing the old name between the read and the retain.
        out.add(CFStringRef(CFRetain(gBox_Name)));
      } else {
        out.add(is_input(object) ? CFSTR("Zentravox Microphone") : CFSTR("Zentravox Audio Feed"));
      }
      return kAudioHardwareNoError;
    case kAudioObjectPropertyIdentify:
      out.add(UInt32(0));
      return kAudioHardwareNoError;
    case kAudioBoxPropertyAcquired: {
      MutexLock lock(gPlugIn_StateMutex);
      out.add(UInt32(gBox_Acquired ? 1 : 0));
      return kAudioHardwareNoError;
    }
    case kAudioDevicePropertyDeviceIsRunning: {
      MutexLock lock(gPlugIn_StateMutex);
      out.add(UInt32(gDevice_IOIsRunning != 0 ? 1 : 0));
      return kAudioHardwareNoError;
    }
    case kAudioDevicePropertyLatency:
      // The row exists only in the input or output scope, so the output scope is the only case
      // that gets 0.
      out.add(UInt32(address.mScope == kAudioObjectPropertyScopeInput ? kDevice_InputLatencyFrames : 0));
      return kAudioHardwareNoError;
    case kAudioDevicePropertyNominalSampleRate: {
      MutexLock lock(gPlugIn_StateMutex);
      out.add(gDevice_SampleRate);
      return kAudioHardwareNoError;
    }
    case kAudioDevicePropertyIcon: {
      // Any failure, either the bundle not found by identifier or no icon resource, returns the
      // unspecified error and adds nothing.
      CFBundleRef bundle = CFBundleGetBundleWithIdentifier(CFSTR("org.zentravox.audio"));
      if (bundle == nullptr) return kAudioHardwareUnspecifiedError;
      // The Copy call returns a URL the receiver owns, and that URL is handed on to the caller
      // unchanged.
      CFURLRef url = CFBundleCopyResourceURL(bundle, CFSTR("DeviceIcon"), CFSTR("icns"), nullptr);
      if (url == nullptr) return kAudioHardwareUnspecifiedError;
      out.add(url);
      return kAudioHardwareNoError;
    }
    case kAudioDevicePropertyPreferredChannelsForStereo:
      out.add(UInt32(1));
      out.add(UInt32(2));
      return kAudioHardwareNoError;
    case kAudioDevicePropertyPreferredChannelLayout:
      // Written in field order: tag, bitmap 0, count 2, then left and right. The total is exactly
      // kLayoutSize.
      out.add(UInt32(kAudioChannelLayoutTag_UseChannelDescriptions));
      out.add(UInt32(0));
      out.add(UInt32(2));
      out.add(AudioChannelDescription{kAudioChannelLabel_Left, 0, {0, 0, 0}});
      out.add(AudioChannelDescription{kAudioChannelLabel_Right, 0, {0, 0, 0}});
      return kAudioHardwareNoError;
    case kAudioObjectPropertyElementName:
      out.add(element_name(address.mElement));
      return kAudioHardwareNoError;
    case kAudioStreamPropertyIsActive: {
      MutexLock lock(gPlugIn_StateMutex);
      out.add(UInt32(stream_active_of(object) ? 1 : 0));
      return kAudioHardwareNoError;
    }
    case kAudioStreamPropertyDirection:
      // The value is 1 for the input stream and 0 for the output stream.
      out.add(UInt32(is_input(object) ? 1 : 0));
      return kAudioHardwareNoError;
    case kAudioStreamPropertyTerminalType:
      out.add(is_input(object) ? kAudioStreamTerminalTypeMicrophone : kAudioStreamTerminalTypeSpeaker);
      return kAudioHardwareNoError;
    case kAudioStreamPropertyVirtualFormat:
    case kAudioStreamPropertyPhysicalFormat: {
      MutexLock lock(gPlugIn_StateMutex);
      // Virtual and physical formats are the same description, built for the current device rate.
      out.add(stream_format(gDevice_SampleRate));
      return kAudioHardwareNoError;
    }
    case kAudioControlPropertyScope:
      out.add(info.scope);
      return kAudioHardwareNoError;
    case kAudioLevelControlPropertyScalarValue: {
      MutexLock lock(gPlugIn_StateMutex);
      out.add(volume_of(object));
      return kAudioHardwareNoError;
    }
    case kAudioLevelControlPropertyDecibelValue: {
      MutexLock lock(gPlugIn_StateMutex);
      out.add(scalar_to_decibels(volume_of(object)));
      return kAudioHardwareNoError;
    }
    case kAudioLevelControlPropertyDecibelRange:
      out.add(AudioValueRange{kVolume_MinDB, kVolume_MaxDB});
      return kAudioHardwareNoError;
    case kAudioLevelControlPropertyConvertScalarToDecibels:
    case kAudioLevelControlPropertyConvertDecibelsToScalar: {
      // The input value is read from the caller's buffer before get_property_data copies the
      // result over the same bytes. Reading in place therefore works.
      Float32 value;
      std::memcpy(&value, out_data, sizeof value);
      out.add(address.mSelector == kAudioLevelControlPropertyConvertScalarToDecibels
                  ? scalar_to_decibels(value)
                  : decibels_to_scalar(value));
      return kAudioHardwareNoError;
    }
    case kAudioBooleanControlPropertyValue: {
      MutexLock lock(gPlugIn_StateMutex);
      out.add(UInt32(mute_of(object) ? 1 : 0));
      return kAudioHardwareNoError;
    }
    case kAudioSelectorControlPropertyItemName: {
      // The item number is the qualifier. It must be one UInt32 and below kDataSource_ItemCount,
      // or nothing is created.
      if (qualifier == nullptr || qualifier_size != sizeof(UInt32)) return kAudioHardwareBadPropertySizeError;
      UInt32 item;
      std::memcpy(&item, qualifier, sizeof item);
      if (item >= kDataSource_ItemCount) return kAudioHardwareIllegalOperationError;
      // For example, item 2 yields "Data Source Item 2". This is a newly created string passed to
      // the caller.
      out.add(CFStringCreateWithFormat(nullptr, nullptr, CFSTR("Data Source Item %d"), int(item)));
      return kAudioHardwareNoError;
    }
    case kAudioSelectorControlPropertyCurrentItem: {
      MutexLock lock(gPlugIn_StateMutex);
      out.add(selector_of(object));
      return kAudioHardwareNoError;
    }
    default:
      return kAudioHardwareUnknownPropertyError;
  }
}

}  // namespace

// --- Reading --------------------------------------------------------------------------------------------

bool object_has_property(AudioObjectID object, const AudioObjectPropertyAddress& address) {
  // Presence follows find_row, including its scope rule for input-or-output rows.
  const PropertyRow* row = find_row(object, address);
  if (row == nullptr) return false;
  // Element names exist for the main element and the two channels only.
  return row->selector != kAudioObjectPropertyElementName || address.mElement <= 2;
}

OSStatus is_property_settable(AudioObjectID object, const AudioObjectPropertyAddress& address,
                              Boolean* settable) {
  // An absent property is an error here, while object_has_property reports it as false.
  const PropertyRow* row = find_row(object, address);
  if (row == nullptr) return kAudioHardwareUnknownPropertyError;
  *settable = row->settable;
  return kAudioHardwareNoError;
}

OSStatus get_property_data_size(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                UInt32 qualifier_size, const void* qualifier, UInt32* out_size) {
  // Sizes are answered for the same rows that reads and writes accept.
  const PropertyRow* row = find_row(object, address);
  if (row == nullptr) return kAudioHardwareUnknownPropertyError;
  // The custom property validates its qualifier as a read would, so a size query with a bad key
  // fails in the same way.
  if (row->selector == kPlugIn_CustomPropertyID) {
    CFStringRef key = nullptr;
    if (const OSStatus status = string_qualifier(qualifier_size, qualifier, key);
        status != kAudioHardwareNoError) {
      return status;
    }
    CFShow(key);
  }
  // Fixed rows need no state; the table size is the answer.
  if (row->shape == Shape::kFixed) {
    *out_size = row->size;
    return kAudioHardwareNoError;
  }
  // A list's size is found by building the list. For the state-dependent lists this is taken under
  // the lock at this moment, and get_property_data copies only whole entries that fit.
  Bytes value;
  list_value(object, address, value);
  *out_size = value.size;
  return kAudioHardwareNoError;
}

OSStatus get_property_data(AudioObjectID object, const AudioObjectPropertyAddress& address,
                           UInt32 qualifier_size, const void* qualifier, UInt32 data_size, UInt32* out_size,
                           void* out_data) {
  // For lists, data_size may be smaller than the full list without error. For fixed values it must
  // cover row->size.
  const PropertyRow* row = find_row(object, address);
  if (row == nullptr) return kAudioHardwareUnknownPropertyError;
  Bytes value;
  if (row->shape == Shape::kList) {
    list_value(object, address, value);
    // A list is cut to the whole entries that fit.
    const UInt32 fit = (data_size / row->size) * row->size;
    value.size = value.size < fit ? value.size : fit;
  } else {
    // The size is checked first, so nothing is made or retained for a buffer that cannot take it.
    if (data_size < row->size) return kAudioHardwareBadPropertySizeError;
    if (const OSStatus status =
            fixed_value(object, *row, address, qualifier_size, qualifier, out_data, value);
        status != kAudioHardwareNoError) {
      return status;
    }
  }
  // The reported size is the bytes actually written, which for a cut list can be less than the
  // list's full size.
  std::memcpy(out_data, value.data, value.size);
  *out_size = value.size;
  return kAudioHardwareNoError;
}

// --- Setting --------------------------------------------------------------------------------------------

namespace {

// The addresses a setter changed; reported after the state lock is released.
struct Changes {
  // The setters shown add at most two selectors each, the box acquisition and the volume pair.
  AudioObjectPropertySelector selectors[2];
  UInt32 count = 0;
  // Appends one selector without a bounds check. The setters keep within the two slots.
  void add(AudioObjectPropertySelector selector) { selectors[count++] = selector; }
};

template <typename T>
bool read_exact(UInt32 size, const void* data, T& out) {
  if (size != sizeof(T)) return false;
  std::memcpy(&out, data, sizeof(T));
  return true;
}

OSStatus set_stream_format(UInt32 size, const void* data) {
  AudioStreamBasicDescription format;
  if (!read_exact(size, data, format)) return kAudioHardwareBadPropertySizeError;
  // The reference format is built at the requested rate, so only the listed layout fields must
  // match and the rate is judged separately.
  const AudioStreamBasicDescription ours = stream_format(format.mSampleRate);
  if (format.mFormatID != ours.mFormatID || format.mFormatFlags != ours.mFormatFlags ||
      format.mBytesPerPacket != ours.mBytesPerPacket || format.mFramesPerPacket != ours.mFramesPerPacket ||
      format.mBytesPerFrame != ours.mBytesPerFrame || format.mChannelsPerFrame != ours.mChannelsPerFrame ||
      format.mBitsPerChannel != ours.mBitsPerChannel) {
    return kAudioDeviceUnsupportedFormatError;
  }
  // A rate outside the supported set is refused only after the layout fields have passed.
  if (!is_supported_rate(format.mSampleRate)) return kAudioHardwareIllegalOperationError;
  bool differs;
  {
    MutexLock lock(gPlugIn_StateMutex);
    // The lock is held only for the comparison. request_rate_change is called after it is
    // released.
    differs = format.mSampleRate != gDevice_SampleRate;
  }
  // The rate changes when the host performs the change; the host reports the format then.
  if (differs) request_rate_change(format.mSampleRate);
  return kAudioHardwareNoError;
}

OSStatus set_nominal_rate(UInt32 size, const void* data, Changes& changes) {
  Float64 rate;
  if (!read_exact(size, data, rate)) return kAudioHardwareBadPropertySizeError;
  if (!is_supported_rate(rate)) return kAudioHardwareIllegalOperationError;
  {
    MutexLock lock(gPlugIn_StateMutex);
    // An unchanged rate succeeds without recording a change or requesting anything.
    if (rate == gDevice_SampleRate) return kAudioHardwareNoError;
  }
  // The change is recorded before the request. It is reported by set_property_data only after this
  // function returns success.
  changes.add(kAudioDevicePropertyNominalSampleRate);
  request_rate_change(rate);
  return kAudioHardwareNoError;
}

// Run on a global queue by set_box_acquired; the context argument is unused.
void report_device_list_block(void*) {
  const AudioObjectPropertySelector selector = kAudioPlugInPropertyDeviceList;
  report_changes(kObjectID_PlugIn, &selector, 1);
}

void report_identify_block(void*) {
  const AudioObjectPropertySelector selector = kAudioObjectPropertyIdentify;
  report_changes(kObjectID_Box, &selector, 1);
}

// The stored flag is compared and updated under the lock. The storage write and notifications
// happen after the lock is released.
OSStatus set_box_acquired(UInt32 size, const void* data, Changes& changes) {
  UInt32 value;
  if (!read_exact(size, data, value)) return kAudioHardwareBadPropertySizeError;
  const bool acquired = value != 0;
  {
    MutexLock lock(gPlugIn_StateMutex);
    if (gBox_Acquired == acquired) return kAudioHardwareNoError;
    // From here the plug-in's owned objects and the device lists include or drop the device.
    gBox_Acquired = acquired;
  }
  // The flag is saved to host storage only when the host and its storage callback are present.
  // Otherwise the change stays in memory.
  if (gPlugIn_Host != nullptr && gPlugIn_Host->WriteToStorage != nullptr) {
    gPlugIn_Host->WriteToStorage(gPlugIn_Host, CFSTR("box acquired"),
                                 acquired ? kCFBooleanTrue : kCFBooleanFalse);
  }
  // The box's own two properties are reported by set_property_data through `changes`. The
  // plug-in's list goes through the queued block.
  changes.add(kAudioBoxPropertyAcquired);
  changes.add(kAudioBoxPropertyDeviceList);
  // The device appears or goes: the plug-in's list is reported off the caller's stack.
  dispatch_async_f(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), nullptr,
                   report_device_list_block);
  return kAudioHardwareNoError;
}

// Any 4-byte value succeeds, and its content is not used.
OSStatus set_box_identify(UInt32 size, const void* data) {
  os_log(OS_LOG_DEFAULT,
         "The identify property has been set on the Box implemented by the ZentravoxAudio driver.");
  UInt32 value;
  if (!read_exact(size, data, value)) return kAudioHardwareBadPropertySizeError;
  // The identify property is reported as changed two seconds later, on a global queue, with no
  // state stored.
  dispatch_after_f(dispatch_time(DISPATCH_TIME_NOW, 2 * std::int64_t(NSEC_PER_SEC)),
                   dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), nullptr,
                   report_identify_block);
  return kAudioHardwareNoError;
}

// The argument is a CFString reference by value. Its type is checked before the stored name is
// replaced.
OSStatus set_box_name(UInt32 size, const void* data, Changes& changes) {
  CFStringRef name;
  if (!read_exact(size, data, name)) return kAudioHardwareBadPropertySizeError;
  if (name == nullptr || CFGetTypeID(name) != CFStringGetTypeID()) return kAudioHardwareIllegalOperationError;
  // The name is retained for gBox_Name before it is stored. The caller keeps its own reference.
  CFRetain(name);
  CFStringRef old;
  {
    MutexLock lock(gPlugIn_StateMutex);
    old = gBox_Name;
    gBox_Name = name;
  }
  // The old name is released outside the lock. Readers retain their copy under the lock, so a
  // reference that was read stays valid for the reader.
  if (old != nullptr) CFRelease(old);
  changes.add(kAudioObjectPropertyName);
  return kAudioHardwareNoError;
}

// Both key and value must be exactly one CFStringRef in size. They are printed and not kept.
OSStatus set_custom_property(UInt32 qualifier_size, const void* qualifier, UInt32 size, const void* data) {
  CFStringRef key;
  CFStringRef value;
  if (qualifier == nullptr || !read_exact(qualifier_size, qualifier, key) || !read_exact(size, data, value)) {
    return kAudioHardwareBadPropertySizeError;
  }
  CFShow(key);
  CFShow(value);
  return kAudioHardwareNoError;
}

// Sets `field` under the state lock when `value` differs; true when it changed.
template <typename T>
bool store_if_changed(T& field, T value) {
  MutexLock lock(gPlugIn_StateMutex);
  if (field == value) return false;
  field = value;
  return true;
}

// Reached for streams and controls. find_row and the settable check have already limited the
// selector to that object's settable rows.
OSStatus set_control_or_stream(AudioObjectID object, AudioObjectPropertySelector selector, UInt32 size,
                               const void* data, Changes& changes) {
  switch (selector) {
    case kAudioStreamPropertyIsActive: {
      UInt32 value;
      if (!read_exact(size, data, value)) return kAudioHardwareBadPropertySizeError;
      // A nonzero value means active. Only an actual change is recorded.
      if (store_if_changed(stream_active_of(object), value != 0)) changes.add(selector);
      return kAudioHardwareNoError;
    }
    case kAudioStreamPropertyVirtualFormat:
    case kAudioStreamPropertyPhysicalFormat:
      return set_stream_format(size, data);
    case kAudioLevelControlPropertyScalarValue:
    case kAudioLevelControlPropertyDecibelValue: {
      Float32 value;
      if (!read_exact(size, data, value)) return kAudioHardwareBadPropertySizeError;
      // A scalar is clamped to 0..1. A decibel value is clamped and converted, so both store the
      // same kind of value.
      const Float32 scalar = selector == kAudioLevelControlPropertyScalarValue ? clamp_low(value, 0.0f, 1.0f)
                                                                               : decibels_to_scalar(value);
      // Both selectors are reported, since the decibel value is derived from the stored scalar.
      if (store_if_changed(volume_of(object), scalar)) {
        changes.add(kAudioLevelControlPropertyScalarValue);
        changes.add(kAudioLevelControlPropertyDecibelValue);
      }
      return kAudioHardwareNoError;
    }
    case kAudioBooleanControlPropertyValue: {
      UInt32 value;
      if (!read_exact(size, data, value)) return kAudioHardwareBadPropertySizeError;
      if (store_if_changed(mute_of(object), value != 0)) changes.add(selector);
      return kAudioHardwareNoError;
    }
    case kAudioSelectorControlPropertyCurrentItem: {
      UInt32 value;
      if (!read_exact(size, data, value)) return kAudioHardwareBadPropertySizeError;
      // An out-of-range item is refused before any state is touched.
      if (value >= kDataSource_ItemCount) return kAudioHardwareIllegalOperationError;
      if (store_if_changed(selector_of(object), value)) changes.add(selector);
      return kAudioHardwareNoError;
    }
    default:
      return kAudioHardwareIllegalOperationError;
  }
}

}  // namespace

// Each setter validates its own input. All report changes only on success.
OSStatus set_property_data(AudioObjectID object, const AudioObjectPropertyAddress& address,
                           UInt32 qualifier_size, const void* qualifier, UInt32 data_size, const void* data) {
  const PropertyRow* row = find_row(object, address);
  if (row == nullptr) return kAudioHardwareUnknownPropertyError;
  // A read-only property that exists gets the illegal-operation error, not the unknown-property
  // error.
  if (!row->settable) return kAudioHardwareIllegalOperationError;
  Changes changes;
  OSStatus status;
  // Dispatch is by object. The settable check above leaves the plug-in and device one settable
  // selector each.
  switch (object) {
    case kObjectID_PlugIn:
      status = set_custom_property(qualifier_size, qualifier, data_size, data);
      break;
    case kObjectID_Box:
      // The box has three settable rows, so anything other than acquired or identify is the name.
      status = address.mSelector == kAudioBoxPropertyAcquired ? set_box_acquired(data_size, data, changes)
               : address.mSelector == kAudioObjectPropertyIdentify ? set_box_identify(data_size, data)
                                                                   : set_box_name(data_size, data, changes);
      break;
    case kObjectID_Device:
      status = set_nominal_rate(data_size, data, changes);
      break;
    default:
      status = set_control_or_stream(object, address.mSelector, data_size, data, changes);
  }
  // Recorded changes are reported after every setter has released the state lock. A success with
  // no recorded change reports a count of zero.
  if (status == kAudioHardwareNoError) report_changes(object, changes.selectors, changes.count);
  return status;
}

// --- The per-object handlers ------------------------------------------------------------------------------

#define ZX_DEFINE_PROPERTY_HANDLERS(Object)                                                                  \
  OSStatus ZentravoxAudio_Get##Object##PropertyDataSize(                                                     \
      AudioObjectID inObjectID, const AudioObjectPropertyAddress& inAddress, UInt32 inQualifierDataSize,     \
      const void* inQualifierData, UInt32* outDataSize) {                                                    \
    return get_property_data_size(inObjectID, inAddress, inQualifierDataSize, inQualifierData, outDataSize); \
  }                                                                                                          \
  OSStatus ZentravoxAudio_Get##Object##PropertyData(                                                         \
      AudioObjectID inObjectID, const AudioObjectPropertyAddress& inAddress, UInt32 inQualifierDataSize,     \
      const void* inQualifierData, UInt32 inDataSize, UInt32* outDataSize, void* outData) {                  \
    return get_property_data(inObjectID, inAddress, inQualifierDataSize, inQualifierData, inDataSize,        \
                             outDataSize, outData);                                                          \
  }                                                                                                          \
  OSStatus ZentravoxAudio_Is##Object##PropertySettable(                                                      \
      AudioObjectID inObjectID, const AudioObjectPropertyAddress& inAddress, Boolean* outIsSettable) {       \
    return is_property_settable(inObjectID, inAddress, outIsSettable);                                       \
  }                                                                                                          \
  OSStatus ZentravoxAudio_Set##Object##PropertyData(                                                         \
      AudioObjectID inObjectID, const AudioObjectPropertyAddress& inAddress, UInt32 inQualifierDataSize,     \
      const void* inQualifierData, UInt32 inDataSize, const void* inData) {                                  \
    return set_property_data(inObjectID, inAddress, inQualifierDataSize, inQualifierData, inDataSize,        \
                             inData);                                                                        \
  }
// All three objects get entry points with their own names, yet each forwards to the same shared
// functions. Those functions select the behaviour by object id and table kind, not by which entry
// point was called.
ZX_DEFINE_PROPERTY_HANDLERS(PlugIn)
ZX_DEFINE_PROPERTY_HANDLERS(Box)
ZX_DEFINE_PROPERTY_HANDLERS(Device)
#undef ZX_DEFINE_PROPERTY_HANDLERS

}  // namespace zx::audio
