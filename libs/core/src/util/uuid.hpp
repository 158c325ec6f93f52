#pragma once

#include <string>
#include <string_view>

namespace zx {

// A random UUID version 4 as 36 lower-case hexadecimal characters with hyphens. Ids of new records and
// names of temporary files come from here.
std::string new_uuid_v4();

// True for exactly the form new_uuid_v4 produces (any version nibble is accepted, case-insensitively).
bool looks_like_uuid(std::string_view text);

}  // namespace zx
