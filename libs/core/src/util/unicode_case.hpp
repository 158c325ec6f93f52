#pragma once

// Unicode case mapping for sorting names the way users read them.

#include <string>
#include <string_view>

namespace zx {

// The text in Unicode lower case (full case mapping, root locale). Ill-formed UTF-8 becomes U+FFFD first.
std::string unicode_lower(std::string_view text);

}  // namespace zx
