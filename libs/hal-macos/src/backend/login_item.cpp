/*
 * Manages the per-user LaunchAgent property list. The list is built as text, with the program path
 * escaped into a string element. write_login_item writes it atomically or unlinks it.
 * login_item_enabled only checks that the file exists. refresh_login_item reads an existing file
 * and, by plain text search rather than an XML parser, adds the start-hidden switch to its program
 * arguments when it is missing.
 */
#include "backend/login_item.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "backend/mac_backend_messages.hpp"
#include "backend/permissions.hpp"
#include "store/atomic_file.hpp"
#include "util/utf8.hpp"

namespace zx {
namespace {

// Only the five XML special characters are escaped; control bytes pass through, which is why
// writable_in_plist screens the path first.
std::string escape_xml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that itself contains `from` is
  // not scanned again.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// In this order, so that "&amp;lt;" reads back as "&lt;".
std::string unescape_xml(std::string_view text) {
  std::string out(text);
  replace_all(out, "&quot;", "\"");
  replace_all(out, "&apos;", "'");
  replace_all(out, "&lt;", "<");
  replace_all(out, "&gt;", ">");
  replace_all(out, "&amp;", "&");
  return out;
}

std::string program_path(const MacPorts& ports) {
  if (const auto path = ports.workspace.executable_path()) return decode_utf8_lossy(*path);
  // Without a known executable path, the standard install location is written instead.
  return std::string(kFallbackProgramPath);
}

// A property list is XML 1.0: it cannot hold U+0001..U+001F other than tab, line feed and carriage
// return, and a carriage return reads back as a line feed. Such a path would give a LaunchAgent that
// runs nothing (or another path), reported as on.
bool writable_in_plist(std::string_view value) {
  return std::ranges::none_of(value, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    // The cast makes bytes 0x80 and above (UTF-8 sequences) pass. A path holding a carriage return
    // (0x0D) is refused.
    return byte < 0x20 && c != '\t' && c != '\n';
  });
}

std::string element(std::string_view value) {
  return "<string>" + escape_xml(value) + "</string>";
}

}  // namespace

std::optional<std::filesystem::path> launch_agent_path(const MacPorts& ports) {
  const auto home = ports.workspace.home_directory();
  if (!home) return std::nullopt;
  return std::filesystem::path(*home) / "Library" / "LaunchAgents" /
         (std::string(kLoginItemLabel) + ".plist");
}

// Only the program path comes from outside; the label and switch are constants inserted as they
// are.
std::string login_item_plist(std::string_view program) {
  std::string out;
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"" + std::string(kPlistDtdUrl) + "\">\n";
  out += "<plist version=\"1.0\">\n";
  out += "<dict>\n";
  out += "<key>Label</key><string>" + std::string(kLoginItemLabel) + "</string>\n";
  out += "<key>ProgramArguments</key>\n";
  out += "<array>\n";
  out += "    " + element(program) + "\n";
  out += "    " + element(kStartHiddenSwitch) + "\n";
  out += "  </array>\n";
  out += "<key>RunAtLoad</key><true/>\n";
  out += "</dict>\n";
  out += "</plist>\n";
  return out;
}

// Uses the first ProgramArguments key, the first "<array>" after it and the first "</array>" after
// that.
std::optional<std::string> add_start_hidden_switch(std::string_view text) {
  const std::size_t key = text.find("<key>ProgramArguments</key>");
  if (key == std::string_view::npos) return std::nullopt;
  const std::size_t open = text.find("<array>", key);
  if (open == std::string_view::npos) return std::nullopt;
  const std::size_t inner_begin = open + std::string_view("<array>").size();
  const std::size_t close = text.find("</array>", inner_begin);
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view inner = text.substr(inner_begin, close - inner_begin);

  std::vector<std::string> values;
  for (std::size_t at = inner.find("<string>"); at != std::string_view::npos;
       at = inner.find("<string>", at)) {
    const std::size_t value_begin = at + std::string_view("<string>").size();
    const std::size_t value_end = inner.find("</string>", value_begin);
    if (value_end == std::string_view::npos) return std::nullopt;
    values.push_back(unescape_xml(inner.substr(value_begin, value_end - value_begin)));
    // Moving `at` past the closing tag here makes the next search start after this value.
    at = value_end + std::string_view("</string>").size();
  }
  // A program-argument array with no values is treated as unexpected, and the file is left alone.
  if (values.empty()) return std::nullopt;
  for (const std::string& v : values) {
    // The comparison runs on unescaped values, so an escaped spelling of the switch also counts as
    // present.
    if (v == kStartHiddenSwitch) return std::nullopt;
  }

  const std::string new_element = element(kStartHiddenSwitch);
  std::string out;
  // For a multi-line array, the new element goes on its own line before the blanks that precede
  // "</array>". Example: "    <string>/p</string>\n  </array>" backs up over two spaces and
  // appends "    <string>--start-hidden</string>\n", so "  </array>" keeps its indent. The indent
  // comes from plist_string_indent, or four spaces when it gives none.
  if (inner.find('\n') != std::string_view::npos) {
    const std::string indent = plist_string_indent(inner).value_or("    ");
    std::size_t p = close;
    while (p > inner_begin && (text[p - 1] == ' ' || text[p - 1] == '\t')) --p;
    out.append(text.substr(0, p));
    if (!out.ends_with('\n')) out += '\n';
    out += indent + new_element + "\n";
    out.append(text.substr(p));
  } else {
    out.append(text.substr(0, close));
    out += new_element;
    out.append(text.substr(close));
  }
  return out;
}

namespace {

// The program's own file: a link found in its place is replaced, never written through to what it names.
AtomicWriteOptions login_item_write() {
  AtomicWriteOptions options;
  options.links = LinkHandling::Replace;
  return options;
}

}  // namespace

bool login_item_enabled(const MacPorts& ports) {
  const auto path = launch_agent_path(ports);
  struct stat info {};
  // Only existence is checked; a file with other contents still reads as enabled.
  return path && ::stat(path->c_str(), &info) == 0;
}

BackendStatus write_login_item(const MacPorts& ports, bool enabled) {
  const auto path = launch_agent_path(ports);
  if (!path) return std::unexpected(std::string(mac_msg::kNoHomeDirectory));
  if (enabled) {
    const std::string program = program_path(ports);
    // An unwritable path is refused before anything touches the disk.
    if (!writable_in_plist(program)) return std::unexpected(std::string(mac_msg::kLoginItemPathUnwritable));
    // Atomic: a crash never leaves half a LaunchAgent behind (launchd would refuse it silently).
    auto written = write_file_atomic(*path, login_item_plist(program), login_item_write());
    if (!written) return std::unexpected(written.error().display());
    return {};
  }
  struct stat info {};
  // An already absent file counts as success, so disabling twice is harmless.
  if (::stat(path->c_str(), &info) != 0) return {};
  if (::unlink(path->c_str()) != 0) return std::unexpected(std::string(std::strerror(errno)));
  return {};
}

BackendResult<bool> refresh_login_item(const MacPorts& ports) {
  const auto path = launch_agent_path(ports);
  if (!path) return false;
  auto read = read_file_if_exists(*path);
  // A missing file, a read error or non-UTF-8 text all mean nothing to refresh, and give false
  // rather than an error.
  if (!read || !*read || !is_valid_utf8(**read)) return false;
  const auto updated = add_start_hidden_switch(**read);
  if (!updated) return false;
  auto written = write_file_atomic(*path, *updated, login_item_write());
  if (!written) return std::unexpected(written.error().display());
  // True only when the file was actually rewritten.
  return true;
}

}  // namespace zx
