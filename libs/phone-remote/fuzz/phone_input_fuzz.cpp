// Any envelope through the input worker's handler table to a recording host: every reply is none or a
// protocol message, and nothing any phone holds stays held after its connection closes.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/clock.hpp"
#include "input/held_input.hpp"
#include "input/input_handlers.hpp"
#include "input/phone_voice.hpp"
#include "json/json_parse.hpp"
#include "server/phone_server_state.hpp"
#include "support/recording_hosts.hpp"

namespace {

// Time moves only by the sleeps it is asked for, so the settle and idle rules are exercised without waits.
class StepClock final : public zx::Clock {
 public:
  uint64_t now_ms() const override { return now_; }
  void sleep_ms(uint64_t ms) override { now_ += ms; }
  uint64_t now_ = 1'000'000;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  StepClock clock;
  auto calls = std::make_shared<zx::testing::HostCallLog>();
  zx::DesktopConfig config;
  config.apps.push_back({"notes", "Notes", "/Applications/Notes.app"});
  config.apps.push_back({"doc", "Doc", "/Users/me/doc.txt"});
  zx::PhoneServerState state(config, {}, std::make_shared<zx::testing::RecordingInputHost>(calls),
                             std::make_shared<zx::testing::RecordingVoiceHost>(calls), clock, "fuzz");
  zx::InputWorkerState worker{state, *state.input_host, (data[0] & 1) != 0, nullptr};
  const zx::PhoneInputHandlers handlers = zx::phone_input_handlers();
  // The first byte picks the connection and time steps; the rest is one envelope per line.
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::size_t start = 0;
  std::uint64_t conn = 1 + (data[0] >> 4 & 3);
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    auto parsed = zx::parse_json(line);
    const nlohmann::json message = parsed ? *parsed : nlohmann::json(line);
    const zx::PhoneReply reply = zx::handle_input_message(worker, handlers, message, conn);
    if (reply && (!reply->is_object() || !reply->contains("type") || reply->value("v", 0) != 2)) std::abort();
    handlers.check(worker);
    clock.now_ += (data[0] & 0x0F) * 1000u;
    conn = conn % 3 + 1;
  }
  for (std::uint64_t c = 1; c <= 4; ++c) handlers.connection_closed(worker, c);
  const zx::HeldInput& held = zx::held_input(worker);
  for (const auto& entry : held.held_keys)
    if (!entry.second.empty()) std::abort();
  if (!held.held_buttons.empty()) std::abort();
  if (zx::phone_voice_active(worker)) std::abort();
  return 0;
}
