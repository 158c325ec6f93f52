#pragma once

// Texts of the command layer, kept together so they can be compared byte for byte.

#include <string_view>

namespace zx::command_msg {

inline constexpr std::string_view kMissingKey = "command {} missing required key {}";
inline constexpr std::string_view kInvalidArgs = "invalid args `{}` for command `{}`: {}";
inline constexpr std::string_view kBytesPayload =
    "command {} expected a value for key {} but the IPC call used a bytes payload";
inline constexpr std::string_view kStateNotManaged =
    "state not managed for field `state` on command `{}`. You must call `.manage()` before using this "
    "command";
// A command of the table that the dispatcher was given no body for (a caller's own table).
inline constexpr std::string_view kNoHandler = "command {} has no handler";
inline constexpr std::string_view kVoiceLabelRemote = "正在收音 · 遥控器麦克风";
inline constexpr std::string_view kVoiceLabelComputer = "正在语音输入 · 电脑麦克风";

}  // namespace zx::command_msg
