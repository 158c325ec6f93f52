#pragma once

// The structural locator of a learned chat input ("struct:" + path hash prefix + ":" + near hash + ":" +
// self hash, then ":id=" + identifier hash), the path it is built from, and the composer keywords by
// which a chat input is recognised without a locator.

#include <string>
#include <string_view>
#include <vector>

#include "accessibility/accessibility_tree.hpp"

namespace zx {

inline constexpr std::string_view kStructuralLocatorPrefix = "struct:";
inline constexpr int kMaxPathEntries = 64;

// The first 16 characters of the lower-case hex SHA-256 of the text.
std::string short_hash(std::string_view text);

// "role|subrole|identifier" of the element, then of its parent and so on up AXParent, ending with the
// first AXWindow (included), after 64 entries, or where there is no parent.
std::vector<std::string> locator_path_entries(AccessibilityTree& ax, const AxElement& element);

// The structural locator text of the element.
std::string structural_locator(AccessibilityTree& ax, const AxElement& element);

// The identifier (ASCII lower case) equals or contains one of the identifier keywords, or else the
// placeholder (ASCII lower case) contains one of the placeholder keywords.
bool matches_composer_keywords(std::string_view identifier, std::string_view placeholder);

}  // namespace zx
