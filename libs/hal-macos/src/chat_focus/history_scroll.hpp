#pragma once

// Scrolling a chat application's history: the region to scroll (the learned history area, the largest
// scroll area that does not hold the composer, the space above the composer, or the upper part of the
// window), a pixel scroll-wheel event posted at its centre with the pointer put back afterwards, and the
// page keys when the application cannot be read.

#include <optional>
#include <string>

#include "backend/backend_records.hpp"
#include "chat_focus/chat_focus_worker.hpp"

namespace zx {

inline constexpr double kScrollTopInset = 60.0;
inline constexpr double kScrollMinSide = 150.0;
inline constexpr std::size_t kScrollAreaMaxElements = 900;
inline constexpr std::uint64_t kScrollAreaBudgetMs = 500;
inline constexpr int kScrollAreaMaxDepth = 47;
inline constexpr std::uint64_t kScrollPointerBackMs = 40;

struct ScrollRegion {
  std::string method;  // "learned", "scroll_area", "above_composer", "window"
  ScreenRect rect;
};

ScrollRegion choose_scroll_region(const AxPorts& ports, const AxElement& window,
                                  const ScreenRect& window_frame, const AxElement& composer,
                                  const std::optional<UiElementSpec>& history);

// The signed pixel amount for a region height: 80 % of it within 80 … 2000, positive for up unless the
// user scrolls naturally.
std::int32_t scroll_amount(double region_height, bool up, bool natural);

// Carries out one scroll request and answers its log line.
std::string scroll_chat_history_now(const ChatFocusPorts& ports, ComposerCache& cache,
                                    const ScrollRequest& request);

}  // namespace zx
