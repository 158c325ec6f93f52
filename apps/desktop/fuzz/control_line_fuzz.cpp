// Any line a local process sends the control channel, without sockets: the server either replies with
// one of its fixed answers or closes the connection, never crashes, and runs a command only for the
// right token.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/control_channel.hpp"
#include "util/utf8.hpp"

namespace {

constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

class CountingCommands final : public zx::ControlCommands {
 public:
  zx::CliIpcResponse show() override { return ran(); }
  zx::CliIpcResponse status() override { return ran(); }
  zx::CliIpcResponse reload() override { return ran(); }
  int runs = 0;

 private:
  zx::CliIpcResponse ran() {
    ++runs;
    return zx::CliIpcResponse{true, nlohmann::json::object()};
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string line(reinterpret_cast<const char*>(data), size);
  // The reader hands on only valid UTF-8; its other outcomes are failures.
  if (!zx::is_valid_utf8(line)) return 0;
  // An "@" in the input stands for the token, so accepted requests are reached as well.
  const auto marker = line.find('@');
  if (marker != std::string::npos) line.replace(marker, 1, kToken);
  CountingCommands commands;
  const auto reply = zx::handle_control_line(line, kToken, commands);
  if (commands.runs > 1) std::abort();
  if (commands.runs == 1 && (!reply || line.find(kToken) == std::string::npos)) std::abort();
  if (reply && commands.runs == 0 && reply->ok) std::abort();
  return 0;
}
