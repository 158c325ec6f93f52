/*
 * Assembles the phone status record from the server state and serialises it as JSON.
 * lan_pairing_info snapshots the config and takes the address list from lan_addresses, which
 * caches discovery in state.lan_cache under lan_cache_mutex. It then picks the host address and
 * port and derives the pairing address and its QR SVG from them. Registry clients are copied under
 * registry_mutex. write_status emits every field in a fixed key order through JsonWriter, and
 * phone_status_to_json reparses that text into an nlohmann object.
 */
#include "pairing/pairing_info.hpp"

#include <algorithm>

#include "json/json_parse.hpp"
#include "json/json_writer.hpp"
#include "pairing/lan_addresses.hpp"
#include "pairing/qr_code.hpp"

namespace zx {

// Discovery runs with lan_cache_mutex held. Concurrent callers therefore wait and then see the
// fresh list instead of running the tools again.
std::vector<std::string> lan_addresses(PhoneServerState& state) {
  std::lock_guard lock(state.lan_cache_mutex);
  const std::uint64_t now = state.clock.now_ms();
  auto& cache = state.lan_cache;
  // The cache is reused while whole elapsed seconds are at most 4: 4999 ms gives 4 and reuses it,
  // 5000 ms gives 5 and rediscovers. A clock reading earlier than the stored time also forces
  // rediscovery.
  if (cache.discovered_at_ms && now >= *cache.discovered_at_ms &&
      (now - *cache.discovered_at_ms) / 1000 <= 4) {
    return cache.addresses;
  }
  const auto& sources = state.lan_sources;
  // Each source is optional. ip is asked only when the ifconfig source is missing or returned
  // nullopt.
  std::optional<std::string> ifconfig = sources.ifconfig_output ? sources.ifconfig_output() : std::nullopt;
  std::optional<std::string> ip;
  if (!ifconfig && sources.ip_output) ip = sources.ip_output();
  const auto probes =
      sources.route_probe_addresses ? sources.route_probe_addresses() : std::vector<std::string>{};
  cache.addresses = build_address_list(ifconfig, ip, probes);
  cache.discovered_at_ms = now;
  return cache.addresses;
}

PhoneRemoteStatus lan_pairing_info(PhoneServerState& state) {
  // A copy of the config, so every config-derived field below comes from the same value.
  const DesktopConfig config = state.snapshot_config();
  PhoneRemoteStatus status;
  status.enabled = config.enabled;
  status.running = state.running.load();
  status.version = state.version;
  status.os = state.input_host ? state.input_host->os_name() : std::string();
  status.hostname = state.host_name;
  status.all_ips = lan_addresses(state);
  status.host_ip = choose_host_address(status.all_ips, config.preferred_ip);
  const std::uint16_t bound = state.port.load();
  // Port 0 means nothing is bound yet. In that case the configured port is shown and put into the
  // pairing address.
  status.port = bound != 0 ? bound : config.preferred_port;
  status.preferred_port = config.preferred_port;
  status.token = config.token;
  // The URI uses the chosen host and the effective port. qr_svg_for returns an empty string if the
  // URI is too long for a QR code.
  status.pair_uri = pairing_uri(status.host_ip, status.port, config.token);
  status.qr_svg = qr_svg_for(status.pair_uri);
  {
    // Only the copy happens under the lock; sorting runs after the lock is released.
    std::lock_guard lock(state.registry_mutex);
    for (const auto& [id, entry] : state.registry) {
      // Entries of kind "desktop" are left out; all others are listed, authed or not.
      if (entry.client_kind != "desktop") status.clients.push_back(entry);
    }
  }
  // The sort is stable, so clients that connected in the same millisecond keep the registry's
  // iteration order.
  std::stable_sort(status.clients.begin(), status.clients.end(),
                   [](const PhoneClientEntry& a, const PhoneClientEntry& b) {
                     return a.connected_at_ms < b.connected_at_ms;
                   });
  status.paired = config.paired;
  status.apps = config.apps;
  status.voice_enabled = config.voice_enabled;
  // False when no voice host is set.
  status.voice_ready = state.voice_host && state.voice_host->voice_input_ready();
  if (config.phone_modes) {
    // Only the numbers of custom modes and overlays are reported, with the update time, not the
    // modes themselves.
    status.phone_modes =
        PhoneModesCounts{config.phone_modes->custom_modes.size(), config.phone_modes->mode_overlays.size(),
                         config.phone_modes->updated_at_ms};
  }
  // Zero when no import is pending.
  status.pending_import = config.pending_import ? config.pending_import->custom_modes.size() : 0;
  status.last_error = state.last_error_copy();
  status.preferred_ip = config.preferred_ip;
  // permission_granted and virtual_mic_installed are not set here and stay false.
  return status;
}

namespace {

// The order of the calls here is the JSON key order. Absent optionals are written as null rather
// than omitted, so every key is always present.
void write_status(JsonWriter& out, const PhoneRemoteStatus& s) {
  out.begin_object();
  out.entry_bool("enabled", s.enabled);
  out.entry_bool("running", s.running);
  out.entry_string("version", s.version);
  out.entry_string("os", s.os);
  out.entry_string("hostname", s.hostname);
  out.entry_string("host_ip", s.host_ip);
  out.key("all_ips");
  out.begin_array();
  for (const auto& ip : s.all_ips) out.value_string(ip);
  out.end_array();
  out.entry_uint("port", s.port);
  out.entry_uint("preferred_port", s.preferred_port);
  out.entry_string("token", s.token);
  out.entry_string("pair_uri", s.pair_uri);
  out.entry_string("qr_svg", s.qr_svg);
  out.key("clients");
  out.begin_array();
  for (const auto& c : s.clients) {
    out.begin_object();
    out.entry_uint("conn_id", c.conn_id);
    out.entry_string("client_kind", c.client_kind);
    out.entry_string("peer", c.peer);
    out.entry_uint("connected_at_ms", c.connected_at_ms);
    out.entry_bool("authed", c.authed);
    out.end_object();
  }
  out.end_array();
  // Paired phones and launchable apps are written by their own helpers, between the clients and
  // voice_enabled.
  write_paired_phones(out, s.paired);
  write_launchable_apps(out, s.apps);
  out.entry_bool("voice_enabled", s.voice_enabled);
  out.entry_bool("voice_ready", s.voice_ready);
  out.key("phone_modes");
  if (s.phone_modes) {
    out.begin_object();
    out.entry_uint("custom_count", s.phone_modes->custom_count);
    out.entry_uint("overlay_count", s.phone_modes->overlay_count);
    out.entry_uint("updated_at_ms", s.phone_modes->updated_at_ms);
    out.end_object();
  } else {
    out.value_null();
  }
  out.entry_uint("pending_import", s.pending_import);
  out.key("last_error");
  if (s.last_error)
    out.value_string(*s.last_error);
  else
    out.value_null();
  out.entry_bool("permission_granted", s.permission_granted);
  out.entry_bool("virtual_mic_installed", s.virtual_mic_installed);
  out.key("preferred_ip");
  if (s.preferred_ip)
    out.value_string(*s.preferred_ip);
  else
    out.value_null();
  out.end_object();
}

}  // namespace

std::string phone_status_to_json_text(const PhoneRemoteStatus& status, bool pretty) {
  JsonWriter out(pretty ? JsonStyle::Pretty : JsonStyle::Compact);
  write_status(out, status);
  return out.take();
}

nlohmann::json phone_status_to_json(const PhoneRemoteStatus& status) {
  // Built by reparsing the writer's text, so both forms come from the same serialisation; a parse
  // failure yields an empty object.
  auto parsed = parse_json(phone_status_to_json_text(status));
  return parsed ? std::move(*parsed) : nlohmann::json::object();
}

}  // namespace zx
