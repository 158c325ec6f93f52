#pragma once

// User-facing texts of the voice take and the WAV test audio. "{}" marks where a detail goes.

#include <string_view>

namespace zx::voice_msg {

inline constexpr std::string_view kWavFormat = "不是有效的 WAV 文件（需要 PCM 或 32 位浮点 WAV）";
inline constexpr std::string_view kWavNoAudio = "WAV 文件里没有音频数据";

inline constexpr std::string_view kChannelNotReady =
    "遥控器语音采集通道暂未就绪，请检查接收器连接或改选「用电脑麦克风」。";
inline constexpr std::string_view kHotkeyFailed = "无法触发语音输入法快捷键：{}";
inline constexpr std::string_view kRestoreAlsoFailed = "；同时还原默认麦克风失败：{}";
inline constexpr std::string_view kHotkeyReleaseFailed = "释放语音快捷键失败：{}";
inline constexpr std::string_view kNotRecordingFromVirtualMic =
    "没检测到输入法在用虚拟麦克风录音，声音已照常送出。请确认语音快捷键能唤起输入法，且输入法的麦克风选的是「"
    "CABLE "
    "Output」。";
inline constexpr std::string_view kRemoteAudioWriteFailed = "遥控器音频写入失败：{}";

}  // namespace zx::voice_msg
