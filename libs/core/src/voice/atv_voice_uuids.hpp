#pragma once

// The Android TV voice service and its characteristics, one definition for both Bluetooth LE hosts.

namespace zx::atv_voice_uuid {

inline constexpr const char* kVoiceService = "AB5E0001-5A21-4F05-BC7D-AF01F617B664";
inline constexpr const char* kTx = "AB5E0002-5A21-4F05-BC7D-AF01F617B664";
inline constexpr const char* kAudio = "AB5E0003-5A21-4F05-BC7D-AF01F617B664";
inline constexpr const char* kControl = "AB5E0004-5A21-4F05-BC7D-AF01F617B664";

}  // namespace zx::atv_voice_uuid
