/*
 * Chooses the text a page gets when a command's body failed, preferring a command's own failed-job
 * text.
 */
#include "commands/command_aborted.hpp"

#include <array>
#include <utility>

#include "commands/ble_remote_commands.hpp"
#include "commands/system_command_messages.hpp"
#include "commands/ui_element_commands.hpp"
#include "util/message_template.hpp"

namespace zx {

namespace {

constexpr std::string_view kCommandAborted = "命令 {} 任务异常中断：{}";

// Commands whose failed job has a text of its own.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kJobFailedTexts = {{
    {"install_virtual_mic", system_msg::kInstallMicJobFailed},
    {"trigger_exclusive_takeover", system_msg::kTakeoverJobFailed},
    {"scan_ble_remotes", ble_cmd_msg::kScanJobFailed},
    {"connect_ble_remote", ble_cmd_msg::kConnectJobFailed},
    {"pick_ui_element", kPickJobFailed},
    {"start_wav_test", system_msg::kWavTestJobFailed},
}};

}  // namespace

std::string command_aborted_text(std::string_view command, std::string_view failure) {
  // Linear scan of the six names; a match fills its text with `failure` alone, while any other
  // command gets the generic form with both its name and `failure`.
  for (const auto& [name, text] : kJobFailedTexts) {
    if (name == command) return fill_message(text, failure);
  }
  return fill_message(kCommandAborted, {command, failure});
}

}  // namespace zx
