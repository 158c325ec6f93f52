#pragma once

// A MacBackend on fresh twins, fresh process state, a fake clock and a temporary tool root.

#include <gtest/gtest.h>

#include <memory>

#include "accessibility/sim_accessibility_tree.hpp"
#include "audio_hal/sim_audio_hal.hpp"
#include "backend/mac_backend.hpp"
#include "events/sim_event_poster.hpp"
#include "support/fake_clock.hpp"
#include "tool_stubs/tool_stubs.hpp"
#include "workspace/sim_workspace.hpp"

namespace zx::testing {

class MacBackendTest : public ::testing::Test {
 protected:
  MacBackendTest() : backend(backend_with_tools(stubs)) {}

  // A backend on the same twins and state whose tools live under another root.
  std::shared_ptr<const MacBackend> backend_with_tools(const ToolStubs& tools) {
    MacBackendParts parts;
    parts.events = events;
    parts.accessibility = accessibility;
    parts.workspace = workspace;
    parts.audio = audio;
    parts.clock = &clock;
    parts.keys = &keys;
    parts.clicks = &clicks;
    parts.scroll_direction = &scroll_direction;
    parts.tools = ToolRoot(tools.root());
    return std::make_shared<const MacBackend>(std::move(parts));
  }

  // The posted events with their times relative to the start of the test.
  std::vector<PostedEvent> posted() const {
    auto list = events->posted();
    for (auto& p : list) p.at_ms -= start_ms;
    return list;
  }

  FakeClock clock;
  const std::uint64_t start_ms = clock.now_ms();
  std::shared_ptr<SimEventPoster> events = std::make_shared<SimEventPoster>(clock);
  std::shared_ptr<SimAccessibilityTree> accessibility = std::make_shared<SimAccessibilityTree>(true, &clock);
  std::shared_ptr<SimWorkspace> workspace = std::make_shared<SimWorkspace>();
  std::shared_ptr<SimAudioHal> audio = std::make_shared<SimAudioHal>();
  KeyOutputState keys;
  ClickState clicks;
  ScrollDirectionCache scroll_direction;
  ToolStubs stubs;
  std::shared_ptr<const MacBackend> backend;
};

}  // namespace zx::testing
