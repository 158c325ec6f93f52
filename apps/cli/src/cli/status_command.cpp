/*
 * Builds the status answer. It first asks a running desktop program over the control channel and
 * returns its payload when the program replies ok. Otherwise it loads the files read-only and
 * summarises them with the config source file name, the remote count, and objects for the active
 * remote and its active profile, each null when absent. connection_object and describe_transport
 * are shared with the remote list.
 */
#include "cli/status_command.hpp"

#include <cstdio>

#include "channel/control_client.hpp"
#include "cli/cli_messages.hpp"
#include "cli/config_access.hpp"
#include "cli/library_lookup.hpp"
#include "util/utf8.hpp"

namespace zx {

std::string_view describe_transport(ConnectionTransport transport) {
  // Any transport other than Usb is described as Bluetooth.
  return transport == ConnectionTransport::Usb ? cli_text::kTransportUsb : cli_text::kTransportBluetooth;
}

nlohmann::json connection_object(const Connection& connection) {
  // Two four-digit hex fields, the colon and the terminator need 10 bytes, so 16 leaves room, and
  // snprintf truncates wider values rather than overrun. For example, vendor 0x5AC and product
  // 0x24F give "05AC:024F".
  char id[16];
  std::snprintf(id, sizeof id, "%04X:%04X", static_cast<unsigned>(connection.vendor),
                static_cast<unsigned>(connection.product));
  return {{"id", id}, {"transport", std::string(describe_transport(connection.transport))}};
}

namespace {

nlohmann::json remote_object(const Remote& remote) {
  nlohmann::json connections = nlohmann::json::array();
  for (const Connection& connection : remote.connections)
    connections.push_back(connection_object(connection));
  nlohmann::json object = {{"id", remote.id}, {"name", remote.name}, {"connections", std::move(connections)}};
  // voice_protocol is null when the remote has none.
  object["voice_protocol"] = remote.voice_protocol
                                 ? nlohmann::json(std::string(voice_protocol_name(*remote.voice_protocol)))
                                 : nlohmann::json();
  return object;
}

nlohmann::json profile_object(const Profile& profile) {
  return {{"id", profile.id},
          {"name", profile.name},
          {"keys", profile.buttons.size()},
          {"layers", profile.app_layers.size()}};
}

}  // namespace

CliResult run_status(const std::filesystem::path& config_dir) {
  // The running program's answer wins; anything else falls back to the files without a word.
  auto asked = send_control_request(config_dir, "status", nlohmann::json::object());
  // The payload is returned as it came, so its members are the desktop program's and not
  // offline_answer's.
  if (asked && asked->has_value() && (*asked)->ok) return (*asked)->payload;

  auto loaded = load_library_readonly(config_dir);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  const RemoteLibrary& library = loaded->library;

  nlohmann::json answer = offline_answer();
  if (loaded->source) {
    answer["config_source"] = decode_utf8_lossy(loaded->source->filename().native());
  } else {
    answer["config_source"] = nullptr;
  }
  answer["remotes"] = library.remotes.size();
  // remote and profile start as null and are replaced only when found, so both members are always
  // present.
  answer["remote"] = nullptr;
  answer["profile"] = nullptr;
  if (const Remote* remote = find_active_remote(library)) {
    answer["remote"] = remote_object(*remote);
    if (const Profile* profile = find_active_profile(*remote)) answer["profile"] = profile_object(*profile);
  }
  return answer;
}

}  // namespace zx
