#pragma once

// Texts the page bridge answers a refused call with. "{}" is filled by fill_message.

#include <string_view>

namespace zx::bridge_text {

inline constexpr std::string_view kMalformed = "malformed invocation: {}";
inline constexpr std::string_view kNotText = "the message is not text";
inline constexpr std::string_view kTooLarge = "the message exceeds {} bytes";
inline constexpr std::string_view kNotObject = "the message is not a JSON object";
inline constexpr std::string_view kBadName = "\"name\" must be a command name of letters, digits and _";
inline constexpr std::string_view kBadArgs = "\"args\" must be a JSON object";
inline constexpr std::string_view kForeignPage = "invocations are accepted only from the program's own pages";

}  // namespace zx::bridge_text
