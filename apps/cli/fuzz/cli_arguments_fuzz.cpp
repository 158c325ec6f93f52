// Outside input of zentravox-cli: its arguments. The first byte picks the target: the command-line
// parser over NUL-separated words, or the --action text reader and the gesture rules.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/action_argument.hpp"
#include "cli/command_tree.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 0) {
    std::vector<std::string> args{"zentravox-cli"};
    std::size_t start = 0;
    while (start <= text.size() && args.size() < 64) {
      const std::size_t end = text.find('\0', start);
      args.emplace_back(
          text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
    (void)zx::parse_command_line(args);
    return 0;
  }
  auto action = zx::parse_action_arg(text);
  if (action) {
    for (zx::Gesture gesture : {zx::Gesture::kTap, zx::Gesture::kDouble, zx::Gesture::kHold}) {
      (void)zx::check_key_gesture(gesture, *action);
      (void)zx::check_layer_gesture(gesture, *action);
    }
  }
  return 0;
}
