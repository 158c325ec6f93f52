#pragma once

// The server half of the control channel: publishing ".cli-channel.json" with a fresh token, the thread
// "zentravox-cli-ipc" that serves one request line per connection ("show", "status", "reload"), and the
// guard that removes the file again when it still names this run.

#include "util/token_compare.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/unique_fd.hpp"
#include "channel/cli_ipc.hpp"
#include "channel/ipc_line.hpp"
#include "shell/live_runtime.hpp"
#include "shell/shell.hpp"

namespace zx {

inline constexpr std::chrono::seconds kControlRequestDeadline{5};

// ".cli-channel.json" as this run published it. Withdrawn once, by whichever comes first: the end of the
// control channel's thread or the program's exit sequence, which does not wait for that thread.
class PublishedChannelFile {
 public:
  PublishedChannelFile(std::filesystem::path file, std::string token, std::uint32_t pid)
      : file_(std::move(file)), token_(std::move(token)), pid_(pid) {}

  // Removes the file when it still holds this run's token and pid (a later run may have replaced it).
  void withdraw();

  const std::filesystem::path& file() const { return file_; }
  const std::string& token() const { return token_; }
  std::uint32_t pid() const { return pid_; }

 private:
  std::filesystem::path file_;
  std::string token_;
  std::uint32_t pid_;
  std::once_flag withdrawn_;
};

// Owned by the server thread: the file it published, the listener and the single-instance lock.
class ControlChannelGuard {
 public:
  ControlChannelGuard(std::shared_ptr<PublishedChannelFile> published, std::uint16_t port, UniqueFd listener,
                      UniqueFd lock_fd);
  // Withdraws the file; closes the listener and the lock.
  ~ControlChannelGuard();
  ControlChannelGuard(const ControlChannelGuard&) = delete;
  ControlChannelGuard& operator=(const ControlChannelGuard&) = delete;

  const std::shared_ptr<PublishedChannelFile>& published() const { return published_; }
  const std::filesystem::path& file() const { return published_->file(); }
  const std::string& token() const { return published_->token(); }
  std::uint32_t pid() const { return published_->pid(); }
  std::uint16_t port() const { return port_; }
  int listener() const { return listener_.get(); }

 private:
  std::shared_ptr<PublishedChannelFile> published_;
  std::uint16_t port_;
  UniqueFd listener_;
  UniqueFd lock_fd_;
};

// 64 lower-case hex digits: two version 4 UUIDs without hyphens.
std::string make_channel_token();

// Binds 127.0.0.1:0, makes the token, writes ".cli-channel.json" (0600, atomically). On failure the
// listener and `lock_fd` are closed.
std::expected<std::unique_ptr<ControlChannelGuard>, std::string> publish_control_channel(
    const std::filesystem::path& config_dir, UniqueFd lock_fd);

// What the three commands do in the running program.
class ControlCommands {
 public:
  virtual ~ControlCommands() = default;
  virtual CliIpcResponse show() = 0;
  virtual CliIpcResponse status() = 0;
  virtual CliIpcResponse reload() = 0;
};

// One request line (or the reading failure) to its reply; none closes the connection without a reply.
std::optional<CliIpcResponse> handle_control_line(const std::expected<std::string, IpcLineError>& line,
                                                  std::string_view token, ControlCommands& commands);

// The commands over the running program.
class LiveControlCommands final : public ControlCommands {
 public:
  LiveControlCommands(Shell& shell, std::shared_ptr<LiveRuntime> runtime);
  CliIpcResponse show() override;
  CliIpcResponse status() override;
  CliIpcResponse reload() override;

 private:
  Shell& shell_;
  std::shared_ptr<LiveRuntime> runtime_;
};

// Why "remotes.json" does not read as the program would read it now, or none: the load error of a damaged
// start, or the read error of a file changed since the program read it (one that still holds the revision
// the program holds reads). Takes the store's read lock; nothing is taken over.
std::optional<std::string> library_read_error(const std::filesystem::path& config_dir,
                                              const std::optional<std::string>& load_error,
                                              const std::optional<std::string>& held_revision);

// The status payload: {"mode":"online","ok":true,"remotes":n,"status":{...}} (keys ascending), with
// "library_error" beside them while "remotes.json" does not read; "ok" says the request was served.
nlohmann::json control_status_payload(const EngineState& engine,
                                      const std::optional<std::string>& library_error = std::nullopt);

// The body of "zentravox-cli-ipc": serves connections one after another until `shutting_down` is seen
// between two of them; the guard is dropped then.
void run_control_channel(std::unique_ptr<ControlChannelGuard> guard, ControlCommands& commands,
                         std::shared_ptr<std::atomic<bool>> shutting_down);

}  // namespace zx
