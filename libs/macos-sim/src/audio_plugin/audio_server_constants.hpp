/*
 * Declares the plug-in interface's class ids, scopes, property selectors, format flags, channel
 * labels, I/O operation codes and status codes as global constants. Most are built by
 * zx::macos_sim::four_cc from a four-character spelling; a few are plain small numbers. Code that
 * answers or queries plug-in objects compares incoming class, scope and selector values against
 * these names. Some spellings repeat across object kinds, so a selector's meaning depends on the
 * class of the object it is asked of. The status codes reuse four_cc values cast to OSStatus, with
 * kAudioHardwareNoError as 0.
 */
#pragma once
// Named constants of the audio server's plug-in interface (stand-in only; macOS has its own).
#include "audio_plugin/mac_types.hpp"

// Objects and classes.
inline constexpr UInt32 kAudioObjectUnknown = 0;
// The object ids 0 and 1 are fixed here: 0 stands for no object, 1 for the plug-in. Ids for boxes,
// devices, streams and controls need other values to stay distinct.
inline constexpr UInt32 kAudioObjectPlugInObject = 1;
// Class ids are values, not selectors. An object answers them through kAudioObjectPropertyClass
// and kAudioObjectPropertyBaseClass.
inline constexpr UInt32 kAudioObjectClassID = zx::macos_sim::four_cc("aobj");
inline constexpr UInt32 kAudioPlugInClassID = zx::macos_sim::four_cc("aplg");
inline constexpr UInt32 kAudioBoxClassID = zx::macos_sim::four_cc("abox");
inline constexpr UInt32 kAudioDeviceClassID = zx::macos_sim::four_cc("adev");
inline constexpr UInt32 kAudioStreamClassID = zx::macos_sim::four_cc("astr");
// Each specific control class follows its more general one: volume after level, mute after
// boolean, data source and data destination after selector.
inline constexpr UInt32 kAudioLevelControlClassID = zx::macos_sim::four_cc("lvel");
inline constexpr UInt32 kAudioVolumeControlClassID = zx::macos_sim::four_cc("vlme");
inline constexpr UInt32 kAudioBooleanControlClassID = zx::macos_sim::four_cc("togl");
inline constexpr UInt32 kAudioMuteControlClassID = zx::macos_sim::four_cc("mute");
inline constexpr UInt32 kAudioSelectorControlClassID = zx::macos_sim::four_cc("slct");
inline constexpr UInt32 kAudioDataSourceControlClassID = zx::macos_sim::four_cc("dsrc");
inline constexpr UInt32 kAudioDataDestinationControlClassID = zx::macos_sim::four_cc("dest");

// Scopes and elements.
inline constexpr UInt32 kAudioObjectPropertyScopeGlobal = zx::macos_sim::four_cc("glob");
// Scopes pick which side of an object a property applies to. A selector can mean different things
// in the input and output scopes.
inline constexpr UInt32 kAudioObjectPropertyScopeInput = zx::macos_sim::four_cc("inpt");
inline constexpr UInt32 kAudioObjectPropertyScopeOutput = zx::macos_sim::four_cc("outp");
inline constexpr UInt32 kAudioObjectPropertyScopePlayThrough = zx::macos_sim::four_cc("ptru");
// The scope wildcard and the selector wildcard at the next lines share the spelling "****". Only
// the field a value arrives in tells which wildcard it is.
inline constexpr UInt32 kAudioObjectPropertyScopeWildcard = zx::macos_sim::four_cc("****");
// The main element is the plain number 0, not a four-character code.
inline constexpr UInt32 kAudioObjectPropertyElementMain = 0;
inline constexpr UInt32 kAudioObjectPropertySelectorWildcard = zx::macos_sim::four_cc("****");

// Properties every object may have.
inline constexpr UInt32 kAudioObjectPropertyBaseClass = zx::macos_sim::four_cc("bcls");
// These apply to every object class, so a dispatcher can answer them before looking at the class.
inline constexpr UInt32 kAudioObjectPropertyClass = zx::macos_sim::four_cc("clas");
inline constexpr UInt32 kAudioObjectPropertyOwner = zx::macos_sim::four_cc("stdv");
inline constexpr UInt32 kAudioObjectPropertyName = zx::macos_sim::four_cc("lnam");
inline constexpr UInt32 kAudioObjectPropertyModelName = zx::macos_sim::four_cc("lmod");
inline constexpr UInt32 kAudioObjectPropertyManufacturer = zx::macos_sim::four_cc("lmak");
inline constexpr UInt32 kAudioObjectPropertyElementName = zx::macos_sim::four_cc("lchn");
// Owned objects and the control list both return arrays of object ids.
inline constexpr UInt32 kAudioObjectPropertyOwnedObjects = zx::macos_sim::four_cc("ownd");
inline constexpr UInt32 kAudioObjectPropertyIdentify = zx::macos_sim::four_cc("iden");
inline constexpr UInt32 kAudioObjectPropertySerialNumber = zx::macos_sim::four_cc("snum");
inline constexpr UInt32 kAudioObjectPropertyFirmwareVersion = zx::macos_sim::four_cc("fwvn");
inline constexpr UInt32 kAudioObjectPropertyCustomPropertyInfoList = zx::macos_sim::four_cc("cust");
inline constexpr UInt32 kAudioObjectPropertyControlList = zx::macos_sim::four_cc("ctrl");

// Plug-in properties.
inline constexpr UInt32 kAudioPlugInPropertyBoxList = zx::macos_sim::four_cc("box#");
// The two translate properties map a UID to a box or a device. The plug-in-level box and device
// lists sit alongside them.
inline constexpr UInt32 kAudioPlugInPropertyTranslateUIDToBox = zx::macos_sim::four_cc("uidb");
inline constexpr UInt32 kAudioPlugInPropertyDeviceList = zx::macos_sim::four_cc("dev#");
inline constexpr UInt32 kAudioPlugInPropertyTranslateUIDToDevice = zx::macos_sim::four_cc("uidd");
inline constexpr UInt32 kAudioPlugInPropertyResourceBundle = zx::macos_sim::four_cc("rsrc");

// Box properties.
inline constexpr UInt32 kAudioBoxPropertyBoxUID = zx::macos_sim::four_cc("buid");
// Box transport type and device transport type share "tran". One C++ switch over selectors cannot
// list both as case labels, so box and device properties need separate dispatch.
inline constexpr UInt32 kAudioBoxPropertyTransportType = zx::macos_sim::four_cc("tran");
inline constexpr UInt32 kAudioBoxPropertyHasAudio = zx::macos_sim::four_cc("bhau");
inline constexpr UInt32 kAudioBoxPropertyHasVideo = zx::macos_sim::four_cc("bhvi");
inline constexpr UInt32 kAudioBoxPropertyHasMIDI = zx::macos_sim::four_cc("bhmi");
inline constexpr UInt32 kAudioBoxPropertyIsProtected = zx::macos_sim::four_cc("bpro");
inline constexpr UInt32 kAudioBoxPropertyAcquired = zx::macos_sim::four_cc("bxon");
inline constexpr UInt32 kAudioBoxPropertyAcquisitionFailed = zx::macos_sim::four_cc("bxof");
// The box's own device list uses a different spelling ("bdv#") from the plug-in-level device list
// ("dev#").
inline constexpr UInt32 kAudioBoxPropertyDeviceList = zx::macos_sim::four_cc("bdv#");

// Device properties.
inline constexpr UInt32 kAudioDevicePropertyDeviceUID = zx::macos_sim::four_cc("uid ");
inline constexpr UInt32 kAudioDevicePropertyModelUID = zx::macos_sim::four_cc("muid");
inline constexpr UInt32 kAudioDevicePropertyTransportType = zx::macos_sim::four_cc("tran");
inline constexpr UInt32 kAudioDevicePropertyRelatedDevices = zx::macos_sim::four_cc("akin");
inline constexpr UInt32 kAudioDevicePropertyClockDomain = zx::macos_sim::four_cc("clkd");
inline constexpr UInt32 kAudioDevicePropertyDeviceIsAlive = zx::macos_sim::four_cc("livn");
inline constexpr UInt32 kAudioDevicePropertyDeviceIsRunning = zx::macos_sim::four_cc("goin");
inline constexpr UInt32 kAudioDevicePropertyDeviceCanBeDefaultDevice = zx::macos_sim::four_cc("dflt");
inline constexpr UInt32 kAudioDevicePropertyDeviceCanBeDefaultSystemDevice = zx::macos_sim::four_cc("sflt");
// Device latency shares "ltnc" with stream latency further down. Which one is meant depends on the
// object's class.
inline constexpr UInt32 kAudioDevicePropertyLatency = zx::macos_sim::four_cc("ltnc");
inline constexpr UInt32 kAudioDevicePropertySafetyOffset = zx::macos_sim::four_cc("saft");
inline constexpr UInt32 kAudioDevicePropertyStreams = zx::macos_sim::four_cc("stm#");
inline constexpr UInt32 kAudioDevicePropertyNominalSampleRate = zx::macos_sim::four_cc("nsrt");
inline constexpr UInt32 kAudioDevicePropertyAvailableNominalSampleRates = zx::macos_sim::four_cc("nsr#");
inline constexpr UInt32 kAudioDevicePropertyIcon = zx::macos_sim::four_cc("icon");
inline constexpr UInt32 kAudioDevicePropertyIsHidden = zx::macos_sim::four_cc("hidn");
inline constexpr UInt32 kAudioDevicePropertyPreferredChannelsForStereo = zx::macos_sim::four_cc("dch2");
inline constexpr UInt32 kAudioDevicePropertyPreferredChannelLayout = zx::macos_sim::four_cc("srnd");
inline constexpr UInt32 kAudioDevicePropertyZeroTimeStampPeriod = zx::macos_sim::four_cc("ring");
// A value of the transport type property, not a selector.
inline constexpr UInt32 kAudioDeviceTransportTypeVirtual = zx::macos_sim::four_cc("virt");

// Stream properties.
inline constexpr UInt32 kAudioStreamPropertyIsActive = zx::macos_sim::four_cc("sact");
inline constexpr UInt32 kAudioStreamPropertyDirection = zx::macos_sim::four_cc("sdir");
inline constexpr UInt32 kAudioStreamPropertyTerminalType = zx::macos_sim::four_cc("term");
inline constexpr UInt32 kAudioStreamPropertyStartingChannel = zx::macos_sim::four_cc("schn");
inline constexpr UInt32 kAudioStreamPropertyLatency = zx::macos_sim::four_cc("ltnc");
// Virtual and physical formats each have a current-format selector and an available-formats list.
inline constexpr UInt32 kAudioStreamPropertyVirtualFormat = zx::macos_sim::four_cc("sfmt");
inline constexpr UInt32 kAudioStreamPropertyPhysicalFormat = zx::macos_sim::four_cc("pft ");
inline constexpr UInt32 kAudioStreamPropertyAvailableVirtualFormats = zx::macos_sim::four_cc("sfma");
inline constexpr UInt32 kAudioStreamPropertyAvailablePhysicalFormats = zx::macos_sim::four_cc("pfta");
// Microphone and speaker are values of kAudioStreamPropertyTerminalType, not selectors.
inline constexpr UInt32 kAudioStreamTerminalTypeMicrophone = zx::macos_sim::four_cc("micr");
inline constexpr UInt32 kAudioStreamTerminalTypeSpeaker = zx::macos_sim::four_cc("spkr");

// Control properties.
inline constexpr UInt32 kAudioControlPropertyScope = zx::macos_sim::four_cc("cscp");
// Scope and element name where a control sits on its owning device.
inline constexpr UInt32 kAudioControlPropertyElement = zx::macos_sim::four_cc("celm");
// Scalar and decibel views of one level, with selectors to convert between them and a selector for
// the decibel range.
inline constexpr UInt32 kAudioLevelControlPropertyScalarValue = zx::macos_sim::four_cc("lcsv");
inline constexpr UInt32 kAudioLevelControlPropertyDecibelValue = zx::macos_sim::four_cc("lcdv");
inline constexpr UInt32 kAudioLevelControlPropertyDecibelRange = zx::macos_sim::four_cc("lcdr");
inline constexpr UInt32 kAudioLevelControlPropertyConvertScalarToDecibels = zx::macos_sim::four_cc("lcsd");
inline constexpr UInt32 kAudioLevelControlPropertyConvertDecibelsToScalar = zx::macos_sim::four_cc("lcds");
// Boolean controls such as mute read and write this value. Selector controls use current item,
// available items and item name.
inline constexpr UInt32 kAudioBooleanControlPropertyValue = zx::macos_sim::four_cc("bcvl");
inline constexpr UInt32 kAudioSelectorControlPropertyCurrentItem = zx::macos_sim::four_cc("scci");
inline constexpr UInt32 kAudioSelectorControlPropertyAvailableItems = zx::macos_sim::four_cc("scai");
inline constexpr UInt32 kAudioSelectorControlPropertyItemName = zx::macos_sim::four_cc("scin");

// Formats, layouts, custom properties and I/O operations.
inline constexpr UInt32 kAudioFormatLinearPCM = zx::macos_sim::four_cc("lpcm");
// Format flags are bit masks, not codes. kAudioFormatFlagsNativeFloatPacked is IsFloat | IsPacked
// = 1 | 8 = 9. IsPacked has the same value 8 as the port's zx::kAudioFormatFlagIsPacked (1u << 3).
inline constexpr UInt32 kAudioFormatFlagIsFloat = 1;
inline constexpr UInt32 kAudioFormatFlagIsPacked = 8;
inline constexpr UInt32 kAudioFormatFlagsNativeFloatPacked = 9;
// Layout tag 0 means the layout is given by its channel descriptions. Left and right are the
// channel labels 1 and 2.
inline constexpr UInt32 kAudioChannelLayoutTag_UseChannelDescriptions = 0;
inline constexpr UInt32 kAudioChannelLabel_Left = 1;
inline constexpr UInt32 kAudioChannelLabel_Right = 2;
// Data-type codes a custom property info entry can carry: a string or a property list.
inline constexpr UInt32 kAudioServerPlugInCustomPropertyDataTypeCFString = zx::macos_sim::four_cc("cfst");
inline constexpr UInt32 kAudioServerPlugInCustomPropertyDataTypeCFPropertyList =
    zx::macos_sim::four_cc("plst");
// Operation codes of the I/O cycle, listed from thread and cycle setup through the input steps to
// the output mix and its final write.
inline constexpr UInt32 kAudioServerPlugInIOOperationThread = zx::macos_sim::four_cc("thrd");
inline constexpr UInt32 kAudioServerPlugInIOOperationCycle = zx::macos_sim::four_cc("cycl");
inline constexpr UInt32 kAudioServerPlugInIOOperationReadInput = zx::macos_sim::four_cc("read");
inline constexpr UInt32 kAudioServerPlugInIOOperationConvertInput = zx::macos_sim::four_cc("cinp");
inline constexpr UInt32 kAudioServerPlugInIOOperationProcessInput = zx::macos_sim::four_cc("pinp");
inline constexpr UInt32 kAudioServerPlugInIOOperationProcessOutput = zx::macos_sim::four_cc("pout");
inline constexpr UInt32 kAudioServerPlugInIOOperationMixOutput = zx::macos_sim::four_cc("mixo");
inline constexpr UInt32 kAudioServerPlugInIOOperationProcessMix = zx::macos_sim::four_cc("pmix");
inline constexpr UInt32 kAudioServerPlugInIOOperationConvertMix = zx::macos_sim::four_cc("cmix");
inline constexpr UInt32 kAudioServerPlugInIOOperationWriteMix = zx::macos_sim::four_cc("rite");

// Status codes.
inline constexpr OSStatus kAudioHardwareNoError = 0;
// Every nonzero status is a four-character code cast to OSStatus. "!obj" is the code the simulated
// audio hardware layer returns as kNoSuchObject (560947818) for an unknown device.
inline constexpr OSStatus kAudioHardwareNotRunningError = OSStatus(zx::macos_sim::four_cc("stop"));
inline constexpr OSStatus kAudioHardwareUnspecifiedError = OSStatus(zx::macos_sim::four_cc("what"));
inline constexpr OSStatus kAudioHardwareUnknownPropertyError = OSStatus(zx::macos_sim::four_cc("who?"));
inline constexpr OSStatus kAudioHardwareBadPropertySizeError = OSStatus(zx::macos_sim::four_cc("!siz"));
inline constexpr OSStatus kAudioHardwareIllegalOperationError = OSStatus(zx::macos_sim::four_cc("nope"));
inline constexpr OSStatus kAudioHardwareBadObjectError = OSStatus(zx::macos_sim::four_cc("!obj"));
// Bad device and bad stream sit next to bad object, so a caller can report which kind of id was
// wrong.
inline constexpr OSStatus kAudioHardwareBadDeviceError = OSStatus(zx::macos_sim::four_cc("!dev"));
inline constexpr OSStatus kAudioHardwareBadStreamError = OSStatus(zx::macos_sim::four_cc("!str"));
inline constexpr OSStatus kAudioHardwareUnsupportedOperationError = OSStatus(zx::macos_sim::four_cc("unop"));
inline constexpr OSStatus kAudioDeviceUnsupportedFormatError = OSStatus(zx::macos_sim::four_cc("!dat"));
// "!hog" is the permissions status, alongside the unsupported-format status "!dat".
inline constexpr OSStatus kAudioDevicePermissionsError = OSStatus(zx::macos_sim::four_cc("!hog"));
