/*
 * Assembles the diagnostics report from an engine state and the platform backend, and writes it
 * through a JsonWriter. fill_diagnostics_report copies every value out, so the report stays usable
 * after the caller releases the engine lock. write_diagnostics_report emits keys in a fixed order
 * in whatever style its writer has, and build_diagnostics_text pins that style to pretty. The
 * permission writer is also used on its own by the permissions status command.
 */
#include "commands/diagnostics_report.hpp"

#include "shell/data_dir.hpp"

namespace zx {

void write_permission_status(const PermissionStatus& permissions, JsonWriter& out) {
  out.begin_object();
  out.entry_bool("accessibility_granted", permissions.accessibility_granted);
  out.entry_bool("input_monitoring_granted", permissions.input_monitoring_granted);
  out.entry_bool("virtual_mic_installed", permissions.virtual_mic_installed);
  out.entry_bool("driver_service_installed", permissions.driver_service_installed);
  out.entry_string("platform", permissions.platform);
  out.end_object();
}

DiagnosticsReport fill_diagnostics_report(const EngineState& engine, const PlatformBackend& backend) {
  DiagnosticsReport report;
  report.version = std::string(kAppVersion);
  report.platform = backend.platform_name();
  report.source_status = engine.status;
  report.permissions = backend.permission_status();
  // The events are copied into the report's own vector, so nothing in the report refers to the
  // engine's storage once the caller's lock is gone.
  report.recent_events.assign(engine.recent_events.events().begin(), engine.recent_events.events().end());
  return report;
}

void write_diagnostics_report(const DiagnosticsReport& report, JsonWriter& out) {
  out.begin_object();
  out.entry_string("version", report.version);
  out.entry_string("platform", report.platform);
  out.key("source_status");
  write_source_status(report.source_status, out);
  out.key("permissions");
  write_permission_status(report.permissions, out);
  out.key("recent_events");
  out.begin_array();
  for (const auto& event : report.recent_events) write_diagnostic_event(event, out);
  out.end_array();
  // The key is left out rather than written as an empty array; fill_diagnostics_report never fills
  // this list, so reports built from an engine state never carry the key.
  if (!report.missing_resources.empty()) {
    out.key("missing_resources");
    out.begin_array();
    for (const auto& line : report.missing_resources) out.value_string(line);
    out.end_array();
  }
  out.end_object();
}

std::string build_diagnostics_text(const DiagnosticsReport& report) {
  // Pretty style here is what separates this text from the compact one the diagnostics command
  // writes through the same write_diagnostics_report.
  JsonWriter out(JsonStyle::Pretty);
  write_diagnostics_report(report, out);
  return out.take();
}

}  // namespace zx
