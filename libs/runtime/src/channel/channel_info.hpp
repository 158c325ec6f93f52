#pragma once

// ".cli-channel.json": where a running desktop program listens for local control requests.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace zx {

struct ChannelInfo {
  std::uint16_t port = 0;
  std::string token;
  std::uint32_t pid = 0;

  bool operator==(const ChannelInfo&) const = default;
};

// Reads the file's text: "port", "token" and "pid" required, in any order; a repeated key or a value of
// the wrong type is refused; other keys are ignored. The error is the JSON reader's text.
std::expected<ChannelInfo, std::string> read_channel_info(std::string_view text);

// Compact {"port":...,"token":...,"pid":...} without a trailing newline.
std::string write_channel_info(const ChannelInfo& info);

}  // namespace zx
