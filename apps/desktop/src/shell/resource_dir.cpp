/*
 * Finds the program's resource directory: the first of the executable's folder, "../Resources" and
 * "../share/…" beside it that has a "resources" sub-folder. It also reports which listed resource
 * files are missing. The executable's folder comes from the /proc/self/exe link. The filesystem
 * checks use error codes, so an unreadable path counts as absent instead of throwing.
 */
#include "shell/resource_dir.hpp"

#include <array>
#include <system_error>

#include "ninekey/pinyin_dictionary.hpp"

namespace zx {

namespace {

constexpr std::array<std::string_view, 1> kProgramResources = {kPinyinDictionaryFileName};

bool directory_exists(const std::filesystem::path& path) {
  // The error_code overload turns a missing or unreadable path into false instead of an exception.
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

bool regular_file_exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

std::optional<std::filesystem::path> executable_dir() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return exe.parent_path();
}

std::vector<std::filesystem::path> resource_dir_candidates(const std::filesystem::path& exe_dir) {
  // lexically_normal folds the "..": for exe_dir /opt/app/bin, the second candidate becomes
  // /opt/app/Resources.
  return {exe_dir, (exe_dir / ".." / "Resources").lexically_normal(),
          (exe_dir / ".." / "share" / "zentravox").lexically_normal()};
}

std::optional<std::filesystem::path> find_resource_dir(const std::filesystem::path& exe_dir) {
  for (const auto& candidate : resource_dir_candidates(exe_dir)) {
    if (directory_exists(candidate / "resources")) return candidate;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> program_resource_dir() {
  const auto exe_dir = executable_dir();
  if (!exe_dir) return std::nullopt;
  return find_resource_dir(*exe_dir);
}

std::span<const std::string_view> program_resource_names() {
  return kProgramResources;
}

std::vector<std::string> missing_program_resources(const std::optional<std::filesystem::path>& exe_dir) {
  std::vector<std::string> missing;
  // With no executable folder there is nothing to search, so the report falls through to the last
  // branch.
  const std::optional<std::filesystem::path> dir = exe_dir ? find_resource_dir(*exe_dir) : std::nullopt;
  for (const std::string_view name : kProgramResources) {
    std::string where;
    if (dir) {
      // Either location satisfies the rule, and a found file adds no report line.
      if (regular_file_exists(*dir / "resources" / name) || regular_file_exists(*dir / name)) continue;
      where = (*dir / "resources").string() + " or " + dir->string();
    } else if (exe_dir) {
      // No candidate had a "resources" folder, so every place looked in is listed, separated by
      // commas.
      for (const auto& candidate : resource_dir_candidates(*exe_dir)) {
        if (!where.empty()) where += ", ";
        where += (candidate / "resources").string();
      }
    } else {
      where = "the program's folder (unknown)";
    }
    missing.push_back(std::string(name) + ": not found in " + where);
  }
  return missing;
}

}  // namespace zx
