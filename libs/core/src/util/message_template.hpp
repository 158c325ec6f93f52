#pragma once

// User-facing messages are single templates with "{}" placeholders, filled in order. A placeholder
// without an argument stays as written; surplus arguments are ignored.

#include <initializer_list>
#include <string>
#include <string_view>

namespace zx {

std::string fill_message(std::string_view message_template, std::initializer_list<std::string_view> args);

inline std::string fill_message(std::string_view message_template, std::string_view arg) {
  return fill_message(message_template, {arg});
}

}  // namespace zx
