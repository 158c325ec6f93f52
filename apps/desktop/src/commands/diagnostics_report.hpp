#pragma once

// The diagnostics report: version, platform, the source status, the permissions and the recent
// diagnostic events, written as indented JSON (the self-check report and the diagnostics bundle) or
// compact (the diagnostics command).

#include <string>
#include <vector>

#include "backend/backend_records.hpp"
#include "backend/platform_backend.hpp"
#include "engine/diagnostic_event.hpp"
#include "engine/engine_state.hpp"
#include "json/json_writer.hpp"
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

// The report of an engine state as it is: the application version, the backend's platform and
// permissions, a copy of the source status and of the recent events. The caller holds whatever lock
// guards `engine`; nothing is redacted here.
DiagnosticsReport fill_diagnostics_report(const EngineState& engine, const PlatformBackend& backend);

// {"accessibility_granted", "input_monitoring_granted", "virtual_mic_installed", "driver_service_installed",
// "platform"}.
void write_permission_status(const PermissionStatus& permissions, JsonWriter& out);

// The report's keys in their fixed order, in the writer's style.
void write_diagnostics_report(const DiagnosticsReport& report, JsonWriter& out);

// Two-space indentation, ": " between key and value, "[]" for an empty list; no final newline.
std::string build_diagnostics_text(const DiagnosticsReport& report);

}  // namespace zx
