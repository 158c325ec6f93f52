#pragma once

// "learn.log": one time-stamped line per learned key and per learn-mode change, always in the default
// data directory's "logs" folder (also when the program runs on another configuration directory).

#include <filesystem>
#include <string>
#include <string_view>

#include "engine/ui_notification.hpp"

namespace zx {

inline constexpr std::uint64_t kLearnLogLimitBytes = 524288;

// "key {trigger} down|up from {transport}:{VVVV}:{PPPP}", or "from -" without a raw packet.
std::string learned_key_log_line(const LearnedKey& key);

// "{time:.3} {line}\n" appended to "<logs_dir>/learn.log" with the log rotation rule; errors ignored.
void append_learn_log_to(const std::filesystem::path& logs_dir, std::string_view line, double time_s);
// The same in the default data directory's "logs" folder, at the wall clock's time.
void append_learn_log(std::string line);

}  // namespace zx
