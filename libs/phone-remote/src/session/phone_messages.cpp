/*
 * Builds the phone protocol's JSON envelopes. build_message stamps the version and type, forces an
 * object data and adds a non-empty id, and the ack, error, pong and event builders only shape the
 * data object before passing it there. apps_list makes the app listing that the hello and
 * list_apps replies carry.
 */
#include "session/phone_messages.hpp"

#include "util/utf8.hpp"

namespace zx {

nlohmann::json build_message(std::string_view type, nlohmann::json data,
                             const std::optional<std::string>& id) {
  nlohmann::json message = nlohmann::json::object();
  message["v"] = kPhoneProtocolVersion;
  message["type"] = std::string(type);
  // A data that is not an object, such as null or an array, becomes {}, so every envelope's data
  // is an object.
  message["data"] = data.is_object() ? std::move(data) : nlohmann::json::object();
  // An id of "" counts as absent: a request with "id":"" gets a reply without an id.
  if (id && !id->empty()) message["id"] = *id;
  return message;
}

nlohmann::json build_ack(const std::optional<std::string>& id) {
  return build_message("ack", nlohmann::json{{"ok", true}}, id);
}

nlohmann::json build_error(std::string_view code, std::string_view msg,
                           const std::optional<std::string>& id) {
  return build_message("error", nlohmann::json{{"code", std::string(code)}, {"msg", std::string(msg)}}, id);
}

nlohmann::json build_pong(const nlohmann::json* t) {
  nlohmann::json data = nlohmann::json::object();
  if (t) data["t"] = *t;
  return build_message("pong", std::move(data), std::nullopt);
}

nlohmann::json build_event(std::string_view name, nlohmann::json payload) {
  if (!payload.is_object()) payload = nlohmann::json::object();
  // Set after the object check, so a payload key already called "name" is overwritten.
  payload["name"] = std::string(name);
  return build_message("event", std::move(payload), std::nullopt);
}

nlohmann::json apps_list(const std::vector<LaunchableApp>& apps) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& app : apps) {
    // For example, an app with id "notes" and name "  " is listed as
    // {"id":"notes","name":"notes"}.
    const bool blank = trim_white_space(app.name).empty();
    list.push_back(nlohmann::json{{"id", app.id}, {"name", blank ? app.id : app.name}});
  }
  return list;
}

}  // namespace zx
