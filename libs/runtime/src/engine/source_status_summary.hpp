#pragma once

// The one source status the user sees, picked from what every source last reported.

#include "model/status.hpp"

namespace zx {

struct EngineState;

// Whether a source's status concerns the active remote.
bool source_status_is_relevant(const EngineState& engine, const SourceStatus& status);

SourceStatus build_source_status_summary(const EngineState& engine);

// Recomputes the summary; when it differs from the shown one, stores it and returns true.
bool refresh_source_status_summary(EngineState& engine);

}  // namespace zx
