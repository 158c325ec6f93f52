#pragma once

// Files dragged over a window arrive as "text/uri-list" (RFC 2483): one URI a line, "#" lines are
// comments. Only local files become paths; what the page gets is built here too.

#include <string>
#include <string_view>
#include <vector>

namespace zx {

// The local paths of the list's "file:" URIs (no host or "localhost"), percent-decoded, in order. Other
// schemes, remote hosts, relative or broken entries and paths holding NUL are skipped.
std::vector<std::string> read_uri_list(std::string_view text);

// The drag event the page's `onDragDrop` handlers receive: {"type":"hover"}, {"type":"leave"} or
// {"type":"drop","paths":[...]}; bytes that are not UTF-8 are replaced.
std::string drag_event_json(std::string_view type, const std::vector<std::string>& paths = {});

}  // namespace zx
