#pragma once

// Texts of the status, diagnostics, voice-test, folder, permission, key top-up, driver and device
// commands, kept together so they can be compared byte for byte.

#include <string_view>

namespace zx::system_msg {

// ---- Source status and the diagnostics bundle ----
inline constexpr std::string_view kRedactedBleId = "ble:[redacted]";
inline constexpr std::string_view kBundleHeader =
    "Zentravox 诊断日志\n"
    "版本 {}  平台 {}  导出时间（Unix）{}\n"
    "内容：诊断状态与各日志末尾，不含录音、输入或识别出的文字。\n"
    "\n"
    "== 诊断状态 ==\n"
    "{}\n";
inline constexpr std::string_view kBundleSection = "\n== {}（末尾 {} 字节）==\n";
inline constexpr std::string_view kBundleFileName = "Zentravox-日志-{}.txt";
inline constexpr std::string_view kNoDesktopFolder = "找不到桌面文件夹：{}";
inline constexpr std::string_view kNoHomeDirectory = "无法定位用户目录";
inline constexpr std::string_view kSaveLogsFailed = "保存日志失败：{}";

// ---- Voice test and voice takes ----
inline constexpr std::string_view kWavTestBusy = "已有一段录音正在测试，请先停止";
inline constexpr std::string_view kWavTestDuringVoice = "正在语音输入，结束后再测试";
inline constexpr std::string_view kWavTestNoRemote = "请先添加遥控器";
inline constexpr std::string_view kWavTestFeedFailed = "虚拟麦克风未就绪：{}";
inline constexpr std::string_view kWavTestJobFailed = "录音测试任务异常中断：{}";
inline constexpr std::string_view kWavTestStopped = "已停止录音测试";
inline constexpr std::string_view kWavTestFinished = "录音测试播放完毕：请看识别软件是否写出了文字";
inline constexpr std::string_view kMicCheckDuringWavTest = "录音测试进行中，结束后再检查";
inline constexpr std::string_view kMicCheckDuringVoice = "正在语音输入，结束后再检查";
inline constexpr std::string_view kVoiceTakesUnsupported = "当前系统暂不支持录下遥控器的声音";

// ---- Folders and links ----
inline constexpr std::string_view kCannotOpen = "无法打开：{}";
inline constexpr std::string_view kCannotOpenBackups = "无法打开备份目录：{}";

// ---- The Bluetooth logging profile ("补键组件") ----
inline constexpr std::string_view kKeyTopupInstallHint =
    "请在系统设置「设备管理」里双击「Zentravox 补键组件」并点「安装」。";
inline constexpr std::string_view kKeyTopupRemoveHint =
    "请在系统设置「设备管理」里选中「Zentravox 补键组件」后点「−」移除。";
inline constexpr std::string_view kNoResourceDir = "找不到应用的资源文件夹";
inline constexpr std::string_view kKeyTopupMissing = "安装包里缺少补键组件文件，请重新安装 Zentravox";
inline constexpr std::string_view kKeyTopupCopyFailed = "准备补键组件失败：{}";
inline constexpr std::string_view kKeyTopupOpenFailed = "打开补键组件失败：{}";
inline constexpr std::string_view kSettingsOpenFailed = "打开系统设置失败：{}";

// ---- Driver and takeover jobs ----
inline constexpr std::string_view kInstallMicJobFailed = "虚拟麦克风安装任务异常中断：{}";
inline constexpr std::string_view kTakeoverJobFailed = "驱动切换任务异常中断：{}";

}  // namespace zx::system_msg
