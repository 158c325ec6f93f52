#pragma once

// What a page hears from a command whose body failed (a panic, or an exception that escaped it): the text
// the command gives for a failed job where it has one, otherwise the same form naming the command.

#include <string>
#include <string_view>

namespace zx {

// "…任务异常中断：" followed by `failure`, the description of what ended the body.
std::string command_aborted_text(std::string_view command, std::string_view failure);

}  // namespace zx
