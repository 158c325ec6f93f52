/*
 * Builds the daemon's self-test line and its entry point, which either prints that line for
 * "--smoke" and exits 0 or runs the server and reports its set-up failure.
 */
#include "mac_helper/helper_main.hpp"

#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "json/json_writer.hpp"
#include "mac_helper/helper_server.hpp"

namespace zx {

std::string helper_smoke_line(const HelperConfig& config) {
  const nlohmann::json smoke = {
      {"helper", "zentravox-mac-helper"},
      {"install_dir", config.install_dir},
      {"ok", true},
      {"protocol_version", kHelperSmokeProtocolVersion},
      {"socket", config.socket_path},
  };
  return json_to_compact(smoke);
}

int helper_main(const std::vector<std::string_view>& arguments, const HelperConfig& config,
                const ConsoleUser& console) {
  // The flag is matched as a whole argument at any position, so "--smoke" among other arguments
  // still selects the self-test.
  if (std::find(arguments.begin(), arguments.end(), "--smoke") != arguments.end()) {
    const std::string line = helper_smoke_line(config) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    return 0;
  }
  // Serving never returns once set-up has succeeded, so reaching the next line means set-up
  // failed; every such failure is reported as "failed to bind" with exit 1.
  run_helper_server(config, console);
  const std::string message = "failed to bind " + config.socket_path + "\n";
  std::fwrite(message.data(), 1, message.size(), stderr);
  return 1;
}

}  // namespace zx
