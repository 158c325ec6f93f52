/*
 * Publishes a loopback TCP listener and a random token in an owner-only file under the
 * configuration directory, then serves one request line per connection on a single thread. Each
 * line is checked against the token before show, status or reload runs through ControlCommands,
 * and LiveControlCommands forwards these to the shell and the engine. The guard owns the listener,
 * the single-instance lock descriptor and a shared PublishedChannelFile. That file's withdrawal
 * runs once, whether the guard's destructor or the exit sequence reaches it first, and it deletes
 * only a file that still names this run.
 */
#include "app/control_channel.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/errno_text.hpp"
#include "base/file_read.hpp"
#include "channel/channel_info.hpp"
#include "channel/channel_messages.hpp"
#include "channel/control_client.hpp"
#include "engine/engine_messages.hpp"
#include "json/json_writer.hpp"
#include "library_commands/config_reload.hpp"
#include "shell/library_runtime.hpp"
#include "shell/main_window.hpp"
#include "shell/shell_messages.hpp"
#include "store/atomic_file.hpp"
#include "store/config_load.hpp"
#include "store/revision.hpp"
#include "util/message_template.hpp"
#include "util/uuid.hpp"

namespace zx {

namespace {

// Each wait lasts a quarter second, so while nobody connects the shutting-down flag is seen at
// most this long after it is set.
constexpr std::chrono::milliseconds kAcceptSlice{250};

std::string without_hyphens(std::string uuid) {
  // std::erase removes every hyphen, which turns the 36-character UUID text into 32 hex digits.
  std::erase(uuid, '-');
  return uuid;
}

CliIpcResponse error_reply(std::string_view error) {
  // An unsuccessful reply whose body holds only the error text.
  return CliIpcResponse{false, nlohmann::json{{"error", std::string(error)}}};
}

bool set_send_timeout(int fd, std::chrono::milliseconds timeout) {
  timeval value{};
  // Splits the milliseconds into seconds and microseconds: 5000 ms gives 5 s and 0 µs, and 1500 ms
  // would give 1 s and 500000 µs.
  value.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  value.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  return ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value) == 0;
}

void send_reply(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a send to a peer that has hung up fail with EPIPE instead of raising
    // SIGPIPE.
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return;  // a failed reply is dropped
    // A partial send shortens the view, and the loop sends the rest.
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

}  // namespace

void PublishedChannelFile::withdraw() {
  // call_once turns any second withdrawal, from either the guard or the exit sequence, into a
  // no-op.
  std::call_once(withdrawn_, [this] {
    const auto text = read_regular_file(file_, kChannelFileLimit);
    // A failed read or an empty result leaves the disk untouched.
    if (!text || !text->has_value()) return;
    const auto info = read_channel_info(**text);
    // The file is removed only when both the token and the pid match, so a later run's file is
    // kept; removal errors are ignored.
    if (info && tokens_equal(info->token, token_) && info->pid == pid_) {
      std::error_code ignored;
      std::filesystem::remove(file_, ignored);
    }
  });
}

ControlChannelGuard::ControlChannelGuard(std::shared_ptr<PublishedChannelFile> published, std::uint16_t port,
                                         UniqueFd listener, UniqueFd lock_fd)
    : published_(std::move(published)),
      port_(port),
      listener_(std::move(listener)),
      lock_fd_(std::move(lock_fd)) {}

ControlChannelGuard::~ControlChannelGuard() {
  published_->withdraw();
  // The members close the listener and the lock descriptor, which releases the single-instance lock.
}

std::string make_channel_token() {
  // Each UUID yields 32 hex digits, so the token has 64.
  return without_hyphens(new_uuid_v4()) + without_hyphens(new_uuid_v4());
}

std::expected<std::unique_ptr<ControlChannelGuard>, std::string> publish_control_channel(
    const std::filesystem::path& config_dir, UniqueFd lock_fd) {
  UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // Every early return below drops listener and lock_fd, which closes both descriptors.
  if (!listener.valid()) return std::unexpected(errno_text(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Port 0 lets the kernel choose a free port, and getsockname below reads which one was chosen.
  address.sin_port = 0;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener.get(), 64) != 0) {
    return std::unexpected(errno_text(errno));
  }
  socklen_t length = sizeof address;
  if (::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return std::unexpected(errno_text(errno));
  }
  ChannelInfo info;
  info.port = ntohs(address.sin_port);
  info.token = make_channel_token();
  info.pid = static_cast<std::uint32_t>(::getpid());
  const auto file = config_dir / std::string(channel_text::kChannelFileName);
  // The program's own owner-only file with the channel's token: a link found in its place is replaced,
  // never written through.
  AtomicWriteOptions options;
  options.private_file = true;
  options.links = LinkHandling::Replace;
  // The file is written only after the listener is bound, so the port it names is already
  // listening.
  const auto written = write_file_atomic(file, write_channel_info(info), options);
  if (!written) {
    return std::unexpected(fill_message(shell_msg::kChannelFileWriteFailed, written.error().display()));
  }
  return std::make_unique<ControlChannelGuard>(
      std::make_shared<PublishedChannelFile>(file, info.token, info.pid), info.port, std::move(listener),
      std::move(lock_fd));
}

std::optional<CliIpcResponse> handle_control_line(const std::expected<std::string, IpcLineError>& line,
                                                  std::string_view token, ControlCommands& commands) {
  // A read failure gets no reply unless the line was too large, in which case the caller is told
  // so; otherwise the connection simply closes.
  if (!line) {
    if (line.error().kind == IpcLineError::Kind::TooLarge) return error_reply(channel_text::kRequestTooLarge);
    return std::nullopt;
  }
  const auto request = parse_cli_ipc_request_text(*line);
  // Text that does not parse as a request closes the connection without a reply.
  if (!request) return std::nullopt;
  // The token is checked before the command name, so a caller without the token learns only
  // "unauthorized".
  if (!tokens_equal(request->token, token)) return error_reply("unauthorized");
  if (request->command == "show") return commands.show();
  if (request->command == "status") return commands.status();
  if (request->command == "reload") return commands.reload();
  return error_reply("unknown_command");
}

std::optional<std::string> library_read_error(const std::filesystem::path& config_dir,
                                              const std::optional<std::string>& load_error,
                                              const std::optional<std::string>& held_revision) {
  if (load_error) return load_error;
  const auto on_disk = remotes_revision(config_dir);
  // A file whose revision equals the one the engine holds has already been read successfully, so
  // it is not parsed again.
  if (on_disk && held_revision == *on_disk) return std::nullopt;
  // Otherwise the whole configuration is loaded as it is at start, and only its library error is
  // reported.
  const LoadedConfig loaded = load_config_state(config_dir);
  if (loaded.library) return std::nullopt;
  return fill_message(engine_msg::kLibraryReadFailed, {loaded.library.error().display()});
}

nlohmann::json control_status_payload(const EngineState& engine,
                                      const std::optional<std::string>& library_error) {
  const auto status_text = source_status_to_compact_json(engine.status);
  // Parsing with exceptions turned off yields a discarded value instead of throwing when the text
  // is not valid JSON.
  nlohmann::json status = nlohmann::json::parse(status_text, nullptr, false);
  nlohmann::json payload{{"mode", "online"},
                         {"ok", true},
                         {"remotes", engine.library.remotes.size()},
                         {"status", std::move(status)}};
  if (library_error) payload["library_error"] = *library_error;
  return payload;
}

LiveControlCommands::LiveControlCommands(Shell& shell, std::shared_ptr<LiveRuntime> runtime)
    : shell_(shell), runtime_(std::move(runtime)) {}

CliIpcResponse LiveControlCommands::show() {
  // The window is shown on the main thread, and this thread answers at once without waiting for
  // it.
  shell_.post_to_main([&shell = shell_] { show_main_window(shell); });
  return CliIpcResponse{true, nlohmann::json{{"ok", true}, {"shown", true}}};
}

CliIpcResponse LiveControlCommands::status() {
  std::filesystem::path config_dir;
  std::optional<std::string> load_error;
  std::optional<std::string> held_revision;
  // Only copies are taken under the lock, so the disk read below runs without it.
  runtime_->engine->with_lock([&](const EngineState& engine) {
    config_dir = engine.config_dir;
    load_error = engine.library_load_error;
    held_revision = engine.revisions.remotes;
  });
  // The file is looked at without the engine lock, so that no key waits for the disk.
  const auto library_error = library_read_error(config_dir, load_error, held_revision);
  // The lock is taken again for the payload, so the status reflects the engine at the moment of
  // the reply.
  auto engine = runtime_->engine->lock();
  return CliIpcResponse{true, control_status_payload(*engine, library_error)};
}

CliIpcResponse LiveControlCommands::reload() {
  // The result is error text or none, and none means the reload succeeded.
  const auto error_text = with_library_runtime(
      shell_, *runtime_, [](LibraryCommandRuntime& library) { return reload_config_from_disk(library); });
  if (!error_text) {
    return CliIpcResponse{true, nlohmann::json{{"ok", true}, {"reloaded", true}}};
  }
  return CliIpcResponse{false, nlohmann::json{{"error", *error_text}, {"ok", false}, {"reloaded", false}}};
}

void run_control_channel(std::unique_ptr<ControlChannelGuard> guard, ControlCommands& commands,
                         std::shared_ptr<std::atomic<bool>> shutting_down) {
  while (!shutting_down->load()) {
    // Waiting in slices lets the thread see the shutting-down flag while nobody connects.
    pollfd waiting{guard->listener(), POLLIN, 0};
    // A timeout, an interrupted poll or a poll error all loop back to the flag check.
    if (::poll(&waiting, 1, static_cast<int>(kAcceptSlice.count())) <= 0) continue;
    UniqueFd connection(::accept4(guard->listener(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection.valid()) continue;
    // One deadline bounds reading the line, and the same span bounds each send through the socket
    // option.
    const auto deadline = std::chrono::steady_clock::now() + kControlRequestDeadline;
    // A connection whose send timeout cannot be set is closed without being served.
    if (!set_send_timeout(connection.get(), kControlRequestDeadline)) continue;
    const auto line = read_ipc_line(connection.get(), deadline);
    const auto reply = handle_control_line(line, guard->token(), commands);
    // With no reply, the connection closes when it leaves scope at the end of the iteration.
    if (!reply) continue;
    send_reply(connection.get(), write_cli_ipc_response(*reply) + "\n");
  }
}

}  // namespace zx
