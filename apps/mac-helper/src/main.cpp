// zentravox-mac-helper: the root daemon that captures the USB receiver for the user at the console.
#include <string_view>
#include <vector>

#include "console_user/console_user.hpp"
#include "mac_helper/helper_config.hpp"
#include "mac_helper/helper_main.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  const zx::HelperConfig config;  // the fixed locations; no option or environment changes them
  const zx::SystemConsoleUser console;
  return zx::helper_main(arguments, config, console);
}
