#pragma once

#include <string_view>

// Texts of the voice protocols shown to the user, kept together so they can be compared byte for byte.

namespace zx {

// Source id of the voice remote on the Mac's own Bluetooth.
inline constexpr std::string_view kBleSystemSourceId = "ble:system";

// Hint of the system Bluetooth voice source while no remote is connected.
inline constexpr char kBleWaitingForRemoteHint[] = "等待遥控器连上电脑蓝牙。";

}  // namespace zx
