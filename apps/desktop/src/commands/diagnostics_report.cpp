#include "commands/diagnostics_report.hpp"

#include "json/json_writer.hpp"

namespace zx {

namespace {

void write_permissions(const PermissionStatus& permissions, JsonWriter& out) {
  out.begin_object();
  out.entry_bool("accessibility_granted", permissions.accessibility_granted);
  out.entry_bool("input_monitoring_granted", permissions.input_monitoring_granted);
  out.entry_bool("virtual_mic_installed", permissions.virtual_mic_installed);
  out.entry_bool("driver_service_installed", permissions.driver_service_installed);
  out.entry_string("platform", permissions.platform);
  out.end_object();
}

}  // namespace

std::string build_diagnostics_text(const DiagnosticsReport& report) {
  JsonWriter out(JsonStyle::Pretty);
  out.begin_object();
  out.entry_string("version", report.version);
  out.entry_string("platform", report.platform);
  out.key("source_status");
  write_source_status(report.source_status, out);
  out.key("permissions");
  write_permissions(report.permissions, out);
  out.key("recent_events");
  out.begin_array();
  for (const auto& event : report.recent_events) write_diagnostic_event(event, out);
  out.end_array();
  if (!report.missing_resources.empty()) {
    out.key("missing_resources");
    out.begin_array();
    for (const auto& line : report.missing_resources) out.value_string(line);
    out.end_array();
  }
  out.end_object();
  return out.take();
}

}  // namespace zx
