#pragma once

#include <string_view>

namespace zx {

// Secret tokens (the control channel's, the phone pairing code) are compared in time that does not depend
// on where they first differ: equal length, then every byte compared without stopping early.
bool tokens_equal(std::string_view a, std::string_view b);

}  // namespace zx
