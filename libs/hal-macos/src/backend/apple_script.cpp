/*
 * Holds the AppleScript sources, runs a script through osascript and maps a failed run's standard
 * error to a user message. run_osascript refuses any argument starting with "-", passes the script
 * with -e followed by the arguments, and returns the trimmed output or the reduced error. A
 * cancelled chooser yields an empty string rather than an error.
 */
#include "backend/apple_script.hpp"

#include "backend/mac_backend_messages.hpp"
#include "process/process_runner.hpp"
#include "util/message_template.hpp"
#include "util/utf8.hpp"

namespace zx {

// The bundle id arrives as argv, so it is never pasted into the script text.
const std::string_view kHideAppScript =
    "\non run argv\n    tell application \"System Events\" to set visible of (first application process "
    "whose "
    "bundle identifier is (item 1 of argv)) to false\nend run\n";
// With no window the script raises its own error, which reaches the user through
// reduce_osascript_error.
const std::string_view kMinimizeWindowScript =
    "\ntell application \"System Events\"\n    tell (first application process whose frontmost is true)\n"
    "        if (count of windows) is 0 then error \"没有可收起的窗口\"\n"
    "        set value of attribute \"AXMinimized\" of window 1 to true\n    end tell\nend tell\n";
const std::string_view kCloseWindowScript =
    "\ntell application \"System Events\"\n    tell (first application process whose frontmost is true)\n"
    "        if (count of windows) is 0 then error \"没有可关闭的窗口\"\n"
    "        set closeButtons to (buttons of window 1 whose subrole is \"AXCloseButton\")\n"
    "        if (count of closeButtons) is 0 then error \"当前窗口未提供可用的关闭按钮\"\n"
    "        perform action \"AXPress\" of item 1 of closeButtons\n    end tell\nend tell\n";
// Error -128 is caught and returns an empty string; choose_path reads that as no choice.
const std::string_view kChooseFileScript =
    "try\n  POSIX path of (choose file with prompt \"选择要打开的文件\")\non error number -128\n  return "
    "\"\"\nend try";
const std::string_view kChooseFolderScript =
    "try\n  POSIX path of (choose folder with prompt \"选择要打开的文件夹\")\non error number -128\n  return "
    "\"\"\nend try";
const std::string_view kChooseAppScript =
    "try\n  POSIX path of (choose file with prompt \"选择要切换的应用程序\" of type "
    "{\"com.apple.application-bundle\"} default location (POSIX file \"/Applications\"))\non error number "
    "-128\n  return \"\"\nend try";

std::string reduce_osascript_error(std::string_view stderr_bytes) {
  const std::string decoded = decode_utf8_lossy(stderr_bytes);
  const std::string_view text = trim_white_space(decoded);
  const auto contains = [&](std::string_view needle) { return text.find(needle) != std::string_view::npos; };
  // Empty output gets the Accessibility sentence too, as do these two numbers.
  if (text.empty() || contains("(-1719)") || contains("(-25211)")) {
    return std::string(mac_msg::kAutomationAccessibility);
  }
  if (contains("(-1743)")) return std::string(mac_msg::kAutomationSystemEvents);
  constexpr std::string_view kMarker = "execution error: ";
  std::string_view core = text;
  // The last marker is used. Example: "0:12: execution error: No window. (-10)" becomes "No
  // window. (-10)" and then "No window.".
  if (const std::size_t at = core.rfind(kMarker); at != std::string_view::npos) {
    core = core.substr(at + kMarker.size());
  }
  // Only a parenthesised negative number at the very end is stripped; other text in brackets
  // stays.
  if (core.ends_with(')')) {
    if (const std::size_t number = core.rfind(" (-"); number != std::string_view::npos) {
      core = core.substr(0, number);
    }
  }
  return std::string(trim_white_space(core));
}

BackendResult<std::string> run_osascript(const MacPorts& ports, std::string_view script,
                                         const std::vector<std::string>& args) {
  // osascript reads a word starting with "-" as an option even after the script.
  for (const std::string& arg : args) {
    // Checked before anything is launched, so no run happens with a rejected argument.
    if (arg.starts_with('-')) return std::unexpected(fill_message(mac_msg::kOsascriptOptionArgument, {arg}));
  }
  std::vector<std::string> argv = {"-e", std::string(script)};
  argv.insert(argv.end(), args.begin(), args.end());
  // Empty standard input means the tool never waits on input.
  auto run =
      run_process(ports.tools.path(kOsascriptTool), argv, ProcessOptions{.stdin_bytes = "", .extra_env = {}});
  if (!run) return std::unexpected(fill_message(mac_msg::kOsascriptStartFailed, {run.error()}));
  // A failed run returns the reduced standard error instead of its output.
  if (!run->succeeded()) return std::unexpected(reduce_osascript_error(run->stderr_bytes));
  return std::string(trim_white_space(decode_utf8_lossy(run->stdout_bytes)));
}

}  // namespace zx
