#pragma once

// The diagnostics report: version, platform, the source status, the permissions and the recent
// diagnostic events, written as indented JSON (the self-check report and the diagnostics bundle).

#include <string>
#include <vector>

#include "backend/backend_records.hpp"
#include "engine/diagnostic_event.hpp"
#include "model/status.hpp"

namespace zx {

struct DiagnosticsReport {
  std::string version;
  std::string platform;
  SourceStatus source_status;
  PermissionStatus permissions;
  std::vector<DiagnosticEvent> recent_events;
  // The self-check's resource check: one line per resource the program would not find. Written (as
  // "missing_resources", after the events) only when something is missing.
  std::vector<std::string> missing_resources;
};

// Two-space indentation, ": " between key and value, "[]" for an empty list; no final newline.
std::string build_diagnostics_text(const DiagnosticsReport& report);

}  // namespace zx
