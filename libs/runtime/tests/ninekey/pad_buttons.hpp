#pragma once

// Buttons of a remote's profile as the nine-key tests need them: id, name, trigger key and role.

#include <string>
#include <utility>

#include "model/library.hpp"

namespace zx {

inline Button make_button(std::string id, std::string name, std::string trigger, std::string role = "") {
  Button button;
  button.id = std::move(id);
  button.name = std::move(name);
  button.trigger = std::move(trigger);
  button.role = std::move(role);
  return button;
}

}  // namespace zx
