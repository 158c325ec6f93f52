// The system-log reader's step on arbitrary lines (dispatches, reports, raw text, KeySeen, private reports
// chosen by each line's first byte): keys are "btle:" ids, a key is pressed only while up and released
// only while down, and withdrawing the target leaves nothing down.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "sources/btle_log_reader.hpp"

namespace {

std::string json_line(std::string_view message) {
  // Escapes quotes and backslashes and drops bytes below 0x20, so every line is a JSON object
  // whose only field is eventMessage.
  std::string escaped;
  for (char c : message) {
    if (c == '"' || c == '\\') escaped.push_back('\\');
    if (static_cast<unsigned char>(c) < 0x20) continue;
    escaped.push_back(c);
  }
  return "{\"eventMessage\":\"" + escaped + "\"}";
}

void check(const zx::BtleLogStep& step, std::set<std::string>& down) {
  for (const zx::BtleLogEvent& event : step.events) {
    const auto* source = std::get_if<zx::SourceEvent>(&event);
    if (source == nullptr) continue;
    // Only source events are checked, and each is read as an InputEvent.
    const auto& input = std::get<zx::InputEvent>(*source);
    if (!input.key.starts_with("btle:")) std::abort();
    // A press must add a new key to down, and a release must remove a held one; either failing
    // aborts.
    if (input.pressed ? !down.insert(input.key).second : down.erase(input.key) == 0) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zx::BtleLogReaderState state;
  std::set<std::string> down;
  std::uint64_t now = 0;
  // The target is set before the child starts. The address in case 0 is the same one in lower
  // case.
  check(zx::btle_log_reader_step(state, zx::BtleLogTarget{"AA:BB", 1, 2}, now), down);
  zx::btle_log_child_started(state, 0);
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t start = 0;
  while (start < input.size()) {
    std::size_t end = input.find('\n', start);
    // A last line without a newline is still handled.
    if (end == std::string_view::npos) end = input.size();
    const std::string_view line = input.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    // The first byte picks both the time step and the kind. For example, 65 moves now by 65 and
    // picks 65 % 6 = 5, so the step has no message.
    const auto choice = static_cast<unsigned char>(line[0]);
    const std::string_view rest = line.substr(1);
    now += choice % 160;
    std::optional<zx::BtleLogMessage> message;
    switch (choice % 6) {
      case 0:
        message = zx::BtleLogLine{
            0, json_line("Dispatching GATT for device \"aa:bb\" to session \"com.apple.BTLEServer\"")};
        break;
      case 1:
        message = zx::BtleLogLine{0, json_line("Dispatching GATT for device \"" + std::string(rest) +
                                               "\" to session \"com.apple.BTLEServer.x\"")};
        break;
      case 2:
        message = zx::BtleLogLine{0, json_line("Updated input report for ID #" + std::string(rest))};
        break;
      case 3:
        message = zx::BtleLogLine{0, std::string(rest)};
        break;
      case 4:
        message = zx::BtleLogKeySeen{};
        break;
      default:
        message = std::nullopt;
        break;
    }
    check(zx::btle_log_reader_step(state, std::move(message), now), down);
  }
  // Withdrawing the target 1000 ms later must release every key still held.
  check(zx::btle_log_reader_step(state, zx::BtleLogTarget{std::nullopt, 0, 0}, now + 1000), down);
  if (!down.empty()) std::abort();
  return 0;
}
