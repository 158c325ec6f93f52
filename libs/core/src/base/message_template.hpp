#pragma once

// User-facing messages are whole templates with placeholders, so a message reads (and is compared) as one
// text: fill_message("最多保存 {} 只遥控器", {"10"}). Each "{}" takes the next argument in order; a
// template with fewer placeholders than arguments drops the rest, one with more keeps the extra "{}".

#include <initializer_list>
#include <string>
#include <string_view>

namespace zx {

std::string fill_message(std::string_view message_template, std::initializer_list<std::string_view> args);

}  // namespace zx
