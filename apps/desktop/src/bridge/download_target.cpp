/*
 * Picks and creates the file a page download is written to. download_folder reads the folder from
 * the user-dirs text, and plain_file_name reduces the page's suggestion to a bare name.
 * download_destination numbers that name until `taken` accepts one. create_download_file supplies
 * a `taken` that creates the file exclusively itself, so testing a name and claiming it are the
 * same open call.
 */
#include "bridge/download_target.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <system_error>

namespace zx {

namespace {

constexpr std::size_t kMaxNameBytes = 255;
constexpr std::size_t kMaxExtensionBytes = 16;
// This bounds the numbering: after "name (9999).ext" that last candidate is returned whether or
// not it is free.
constexpr int kMaxAttempts = 10000;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Cuts a UTF-8 text to at most `limit` bytes without splitting a character.
std::string cut_utf8(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  // The cut steps back over continuation bytes (10xxxxxx) so it lands on the start of a character;
  // a multi-byte character straddling the limit is dropped whole.
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

}  // namespace

std::filesystem::path download_folder(std::string_view home, std::string_view user_dirs_text) {
  if (home.empty() || home.front() != '/') return {};
  const std::filesystem::path home_path(home);
  std::istringstream lines{std::string(user_dirs_text)};
  for (std::string line; std::getline(lines, line);) {
    std::string_view l = trim(line);
    if (!l.starts_with("XDG_DOWNLOAD_DIR=")) continue;
    l.remove_prefix(std::string_view("XDG_DOWNLOAD_DIR=").size());
    // Only a double-quoted value is read; a line in any other form is skipped, and a later line
    // may still match.
    if (l.size() < 2 || l.front() != '"' || l.back() != '"') continue;
    l = l.substr(1, l.size() - 2);
    std::filesystem::path value;
    if (l.starts_with("$HOME/")) {
      value = home_path / std::string(l.substr(6));
    } else if (l.starts_with("/")) {
      value = std::string(l);
    } else {
      continue;
    }
    // "$HOME/" alone means the desktop-less setting of the home folder itself: use the usual folder then.
    const auto bare = [](const std::filesystem::path& p) {
      std::string text = p.lexically_normal().string();
      while (text.size() > 1 && text.back() == '/') text.pop_back();
      return text;
    };
    // Values holding "/.." are skipped as well; trailing slashes are ignored in the home
    // comparison, so "$HOME/" gives the home path itself and falls through.
    if (bare(value) == bare(home_path) || value.string().find("/..") != std::string::npos) continue;
    return value.lexically_normal();
  }
  return home_path / "Downloads";
}

std::string plain_file_name(std::string_view suggested) {
  const auto slash = suggested.find_last_of("/\\");
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  std::string name;
  for (const char c : suggested) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) continue;
    name.push_back(c);
  }
  // Example: "../x/..hidden.txt " keeps "..hidden.txt " after the last slash, loses its leading
  // dots and then its trailing space, and gives "hidden.txt".
  const auto start = name.find_first_not_of(". ");
  name = start == std::string::npos ? std::string() : name.substr(start);
  while (!name.empty() && (name.back() == ' ')) name.pop_back();
  if (name.size() > kMaxNameBytes) {
    // Too long: the end of the stem goes, a short extension stays.
    const auto dot = name.rfind('.');
    // Example: a 300-byte name ending ".pdf" keeps the 4-byte extension and has its stem cut to
    // 251 bytes, 255 in all; an extension longer than 16 bytes is treated as part of the stem and
    // cut away.
    const std::string ext = dot != std::string::npos && dot > 0 && name.size() - dot <= kMaxExtensionBytes
                                ? name.substr(dot)
                                : "";
    name = cut_utf8(name.substr(0, name.size() - ext.size()), kMaxNameBytes - ext.size()) + ext;
  }
  return name.empty() ? std::string("download") : name;
}

std::filesystem::path download_destination(const std::filesystem::path& folder, std::string_view suggested,
                                           const std::function<bool(const std::filesystem::path&)>& taken) {
  const std::string name = plain_file_name(suggested);
  const auto dot = name.rfind('.');
  // A dot at position 0 does not start an extension. Each numbered name cuts the stem so the name
  // plus its suffix stays within 255 bytes.
  const bool has_ext = dot != std::string::npos && dot > 0;
  const std::string stem = has_ext ? name.substr(0, dot) : name;
  const std::string ext = has_ext ? name.substr(dot) : std::string();
  std::filesystem::path candidate = folder / name;
  for (int n = 1; taken(candidate) && n < kMaxAttempts; ++n) {
    const std::string suffix = " (" + std::to_string(n) + ")" + ext;
    candidate = folder / (cut_utf8(stem, kMaxNameBytes - suffix.size()) + suffix);
  }
  return candidate;
}

std::expected<CreatedDownload, std::string> create_download_file(const std::filesystem::path& folder,
                                                                 std::string_view suggested, mode_t mode) {
  if (folder.empty() || !folder.is_absolute()) return std::unexpected("no download folder");
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected("cannot create " + folder.string() + ": " + ec.message());
  std::string failure;
  UniqueFd fd;
  // Each call tries to create the candidate. Success stores the descriptor and reports the name
  // free, and EEXIST reports it taken. Any other error records its reason and also reports free,
  // which ends the search with no descriptor.
  const auto taken = [&](const std::filesystem::path& p) {
    const int raw = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (raw >= 0) {
      fd = UniqueFd(raw);
      return false;
    }
    if (errno != EEXIST) failure = std::strerror(errno);
    return failure.empty();
  };
  std::filesystem::path path = download_destination(folder, suggested, taken);
  // There is no descriptor when an open failed for a reason other than EEXIST, or when every
  // numbered name up to 9999 already existed.
  if (!fd.valid())
    return std::unexpected("cannot create " + path.string() + (failure.empty() ? "" : ": " + failure));
  return CreatedDownload{std::move(path), std::move(fd)};
}

}  // namespace zx
