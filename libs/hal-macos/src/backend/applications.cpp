/*
 * Carries out app, file, window and shortcut actions through the ports: the open tool, plutil,
 * osascript scripts, key posting and the shortcuts tool. show_or_hide_app toggles: it hides an app
 * only when it is frontmost by bundle id, and otherwise opens it. run_shortcut starts the
 * shortcuts tool and, when the child has already ended, reports a failure built from its standard
 * error, signal or exit code; a child that still runs goes to a detached thread that drains its
 * standard error and reaps it. Paths must be absolute and examinable before any tool starts.
 */
#include "backend/applications.hpp"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "backend/apple_script.hpp"
#include "backend/mac_backend_messages.hpp"
#include "backend/shortcut_names.hpp"
#include "util/message_template.hpp"
#include "util/utf8.hpp"
#include "validation/action_validation.hpp"

namespace zx {
namespace {

constexpr const char* kShortcutReaperName = "zentravox-shortcut-reap";

std::unexpected<std::string> fail(std::string message) {
  return std::unexpected(std::move(message));
}

// Whether the path can be examined (it exists and is reachable).
bool can_examine(std::string_view path) {
  // stat follows symbolic links, so a link whose target is gone fails the check.
  struct stat info {};
  return ::stat(std::string(path).c_str(), &info) == 0;
}

bool is_absolute(std::string_view path) {
  return !path.empty() && path.front() == '/';
}

// Reads CFBundleIdentifier in raw form from the bundle's Info.plist through plutil to standard
// output; a failed run or empty output gives nothing, and show_or_hide_app then just opens the
// app.
std::optional<std::string> bundle_identifier(const MacPorts& ports, std::string_view app_path) {
  std::string plist(app_path);
  if (!plist.ends_with('/')) plist += '/';
  plist += "Contents/Info.plist";
  auto run =
      run_process(ports.tools.path(kPlutilTool), {"-extract", "CFBundleIdentifier", "raw", "-o", "-", plist});
  if (!run || !run->succeeded()) return std::nullopt;
  std::string id(trim_white_space(decode_utf8_lossy(run->stdout_bytes)));
  if (id.empty()) return std::nullopt;
  return id;
}

// Reads until end of file, retrying on EINTR; on any other error the bytes read so far are
// returned.
std::string read_to_end(int fd) {
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      return out;
    }
  }
}

// Drains the shortcut's standard error (so it never blocks on a full pipe) and reaps it when it ends.
void reap_shortcut(ObservedChild child) {
  // Thread names are limited to 15 bytes here; the Mac takes the full name.
  char short_name[16] = {};
  std::string_view(kShortcutReaperName).copy(short_name, 15);
  ::pthread_setname_np(::pthread_self(), short_name);
  // This thread now owns the descriptor and closes it itself.
  const int fd = child.release_stderr();
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // The bytes are thrown away; reading until end of file only keeps the pipe from filling.
    if (n == 0 || (n < 0 && errno != EINTR)) break;
  }
  ::close(fd);
  (void)child.wait();
}

}  // namespace

std::optional<std::string> query_frontmost_bundle_id(const MacPorts& ports) {
  const auto front = ports.workspace.frontmost_application();
  // No frontmost app, or one without a bundle id, gives nothing.
  if (!front || !front->bundle_id) return std::nullopt;
  std::string id(trim_white_space(decode_utf8_lossy(*front->bundle_id)));
  if (id.empty()) return std::nullopt;
  return id;
}

BackendStatus show_or_hide_app(const MacPorts& ports, std::string_view path) {
  // A relative path or one that stat cannot reach is rejected before any tool runs.
  if (!is_absolute(path) || !can_examine(path)) return fail(fill_message(mac_msg::kAppNotFound, {path}));
  if (const auto id = bundle_identifier(ports, path)) {
    const auto front = query_frontmost_bundle_id(ports);
    // The bundle ids are compared without ASCII letter case.
    if (front && ascii_iequals(*front, *id)) {
      auto hidden = run_osascript(ports, kHideAppScript, {*id});
      if (!hidden) return std::unexpected(hidden.error());
      return {};
    }
  }
  // Reached both when the app is not frontmost and when its bundle id cannot be read.
  auto started = start_process(ports.tools.path(kOpenTool), {"-a", std::string(path)});
  if (!started) return fail(fill_message(mac_msg::kAppOpenFailed, {started.error()}));
  return {};
}

BackendStatus open_target(const MacPorts& ports, std::string_view path,
                          const std::optional<std::string>& application) {
  if (!is_absolute(path) || !can_examine(path)) return fail(fill_message(mac_msg::kFileNotFound, {path}));
  std::vector<std::string> args;
  if (application) {
    args.push_back("-a");
    args.push_back(*application);
  }
  // The path goes last, after the optional -a and application.
  args.emplace_back(path);
  auto started = start_process(ports.tools.path(kOpenTool), args);
  if (!started) return fail(fill_message(mac_msg::kFileOpenFailed, {started.error()}));
  return {};
}

BackendStatus window_command(const MacPorts& ports, WindowCommand command) {
  // An unknown frontmost app compares unequal here, so the command goes ahead.
  if (query_frontmost_bundle_id(ports) == kOwnBundleId) return fail(std::string(mac_msg::kOwnWindowFront));
  if (command == WindowCommand::Minimize || command == WindowCommand::Close) {
    auto ran =
        run_osascript(ports, command == WindowCommand::Minimize ? kMinimizeWindowScript : kCloseWindowScript);
    if (!ran) return std::unexpected(ran.error());
    return {};
  }
  // Any command other than minimize or close posts Cmd+Q through the key output.
  const std::vector<std::string> quit = {"cmd", "q"};
  return post_key_combo(ports.key_output(), quit);
}

BackendResult<std::optional<std::string>> choose_path(const MacPorts& ports, std::string_view kind) {
  const std::string_view script =
      kind == "folder" ? kChooseFolderScript : (kind == "app" ? kChooseAppScript : kChooseFileScript);
  auto chosen = run_osascript(ports, script);
  if (!chosen) return std::unexpected(chosen.error());
  std::string path(trim_white_space(*chosen));
  // Trailing separators go, but the root folder itself stays a choice rather than turning into a cancel.
  while (path.size() > 1 && path.ends_with('/')) path.pop_back();
  // A cancel becomes an empty optional, which callers can tell apart from an error.
  if (path.empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(path));
}

std::string shortcut_failure_text(std::string_view name, const ObservedChild::End& end,
                                  std::string_view stderr_text) {
  // Standard error text wins; a signal is reported only without it, and the exit code last.
  if (!stderr_text.empty()) return fill_message(mac_msg::kShortcutFailedWithError, {name, stderr_text});
  if (!end.exited) {
    return fill_message(mac_msg::kShortcutFailedBySignal, {name, exit_description(end.exited, end.status)});
  }
  return fill_message(mac_msg::kShortcutFailedWithCode, {name, std::to_string(end.status)});
}

BackendStatus run_shortcut(const MacPorts& ports, std::string_view name,
                           const std::function<void(const ObservedChild&)>& before_check) {
  // Phones send names: one that starts with "-" would reach the tool as an option.
  if (!is_valid_shortcut_name(name) || name.starts_with('-')) {
    return fail(std::string(mac_msg::kInvalidShortcutName));
  }
  const auto runner_failed = [](std::string_view text) {
    return fail(fill_message(mac_msg::kShortcutRunnerFailed, {text}));
  };
  auto child = start_process_with_stderr(ports.tools.path(kShortcutsTool), {"run", std::string(name)});
  if (!child) return runner_failed(child.error());
  // The hook sees the child before its status is checked.
  if (before_check) before_check(*child);
  auto state = child->try_wait();
  if (!state) return runner_failed(state.error());
  // A child still running counts as success; its outcome is never reported.
  if (!state->has_value()) {
    try {
      std::thread(reap_shortcut, std::move(*child)).detach();
    } catch (const std::system_error&) {
      // The child is reaped by its own destructor's waiter; the shortcut runs all the same.
    }
    return {};
  }
  const ObservedChild::End end = **state;
  // Standard error is read only for a child that has already ended with a failure.
  if (end.exited && end.status == 0) return {};
  const std::string err = decode_utf8_lossy(read_to_end(child->stderr_fd()));
  return runner_failed(shortcut_failure_text(name, end, trim_white_space(err)));
}

std::vector<std::string> shortcut_names(const MacPorts& ports) {
  return list_shortcut_names(ports.tools.path(kShortcutsTool));
}

}  // namespace zx
