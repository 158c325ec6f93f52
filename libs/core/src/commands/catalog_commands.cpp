/*
 * Builds the JSON answers of two front-end list commands. The common-actions answer copies the
 * catalog into target and name objects in catalog order. The shortcuts answer moves the backend's
 * names into a JSON array.
 */
#include "commands/catalog_commands.hpp"

#include <string>
#include <utility>

#include "catalog/action_catalogs.hpp"

namespace zx {

nlohmann::ordered_json list_common_actions(const nlohmann::json&) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const CommonAction& entry : common_actions_catalog()) {
    nlohmann::ordered_json item = nlohmann::ordered_json::object();
    // The catalog holds string_views, so each text is copied into a std::string for the JSON
    // value; ordered_json keeps "target" before "name".
    item["target"] = std::string(entry.target);
    item["name"] = std::string(entry.name);
    list.push_back(std::move(item));
  }
  return list;
}

nlohmann::ordered_json list_mac_shortcuts(const nlohmann::json&, const PlatformBackend& backend) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  // Binding by non-const reference lets each name be moved out of the container the backend
  // returned, which lives until the loop ends.
  for (std::string& name : backend.shortcut_names()) list.push_back(std::move(name));
  return list;
}

}  // namespace zx
