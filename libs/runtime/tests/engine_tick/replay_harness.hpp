#pragma once

// The replay harness: a JSON-lines script in, a transcript out. The first line names the buttons of the
// active profile ({"buttons":[{"id","trigger","role","single","double","long"}]}, actions in their
// stored form) and optionally the remote's voice settings ("voice", stored form); every further line is a key
// event {"t","key","down"} delivered through a source's sink, or a tick {"t","tick":true}. The transcript has
// one line per backend action call and per published notification, stamped with the time of the step that
// caused it.

#include <filesystem>
#include <string>

namespace zx::replay {

// The transcript, or a line "error: ..." when the script cannot be read.
std::string run_replay_script(const std::string& script);

std::string read_text_file(const std::filesystem::path& path);

}  // namespace zx::replay
