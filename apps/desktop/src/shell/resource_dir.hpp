#pragma once

// The one rule by which the program finds what it reads from its own files (the nine-key dictionary
// today; photos, icons and page assets beside it as they come). The resource directory is the first of
// these folders that has a "resources" sub-folder:
//   1. the executable's own folder: the build tree, where the build puts "resources" beside the program,
//      and so what `scripts/run` runs;
//   2. "../Resources" from it: the application bundle (Contents/MacOS and Contents/Resources);
//   3. "../share/zentravox" from it: an installed layout (bin/ and share/zentravox/).
// A resource file is read from "resources/<name>" under it, else from "<name>" directly in it.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zx {

// The folder of the running program (from /proc/self/exe); none when it cannot be read.
std::optional<std::filesystem::path> executable_dir();

// The candidates of the rule above for a program in `exe_dir`, in order.
std::vector<std::filesystem::path> resource_dir_candidates(const std::filesystem::path& exe_dir);
// The first candidate with a "resources" sub-folder; none when no candidate has one.
std::optional<std::filesystem::path> find_resource_dir(const std::filesystem::path& exe_dir);
// `find_resource_dir` for the running program.
std::optional<std::filesystem::path> program_resource_dir();

// The files the program reads from its resource directory.
std::span<const std::string_view> program_resource_names();

// One line per resource that is not where the rule looks ("<name>: not found in <where>"), for the
// self-check report; empty when all are there.
std::vector<std::string> missing_program_resources(const std::optional<std::filesystem::path>& exe_dir);

}  // namespace zx
