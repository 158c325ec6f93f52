#pragma once

// Learning the chat history area under the pointer: the nearest large scroll area up the parent chain,
// else the first large list, outline, web area, group, table or layout area. Runs on the caller's thread.

#include <optional>
#include <string>

#include "accessibility/ax_ports.hpp"
#include "backend/backend_records.hpp"
#include "backend/platform_backend.hpp"

namespace zx {

inline constexpr int kHistoryMaxAncestors = 24;

BackendResult<std::optional<PickedUiElement>> learn_chat_history_area(
    const AxPorts& ports, const std::optional<std::string>& target);

}  // namespace zx
