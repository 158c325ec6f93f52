// ravelcap: claims the USB receiver for the helper daemon and speaks to it over standard input and output.
#include <unistd.h>

#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "ravelcap/collector.hpp"
#include "ravelcap/libusb_port.hpp"

int main(int argc, char** argv) {
  std::vector<std::string_view> arguments(argv + 1, argv + argc);
  zx::LibusbPort usb;
  zx::FdCommandInput input(STDIN_FILENO);
  zx::FdLineSink output(STDOUT_FILENO);
  zx::CollectorDeps deps{
      .usb = usb,
      .clock = zx::system_clock(),
      .input = input,
      .output = output,
      .parent_pid = [] { return static_cast<long>(::getppid()); },
      .effective_uid = static_cast<unsigned>(::geteuid()),
      .install_signal_handlers = true,
  };
  return zx::run_collector(arguments, deps);
}
