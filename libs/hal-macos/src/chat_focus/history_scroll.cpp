/*
 * Scrolls a chat application's message history by one step without moving focus.
 * scroll_chat_history_now resolves the frontmost application, its focused window and a composer
 * element (cache, request spec, then keyword search), and asks choose_scroll_region for a target
 * rectangle. It then turns the rectangle's height into a signed pixel amount, warps the pointer to
 * the rectangle's centre, posts one pixel scroll-wheel event there and warps back. Whenever the
 * application, window, frame, pointer or event cannot be had, it posts a page key instead, and
 * either way it returns a log line.
 */
#include "chat_focus/history_scroll.hpp"

#include <algorithm>
#include <array>
#include <deque>

#include "accessibility/ax_attributes.hpp"
#include "accessibility/ax_element_state.hpp"
#include "accessibility/ax_visited.hpp"
#include "accessibility/frontmost_process.hpp"
#include "util/message_template.hpp"
#include "util/utf8.hpp"

namespace zx {

namespace {

// Least gap in points between the top inset and the composer's top edge before the space above the
// composer is used as the region.
constexpr double kAboveComposerMinHeight = 120.0;
// Share of the window height taken by the last-resort region, measured from the top inset.
constexpr double kWindowRegionShare = 0.6;
// A scroll moves 80 % of the region's height, bounded by the two limits below.
constexpr double kAmountShare = 0.8;
constexpr double kMinAmount = 80.0;
constexpr double kMaxAmount = 2000.0;

// Last resort for every failure path: the key tap's status is discarded, so the log line names the
// page_key method even if the key could not be posted.
std::string page_key_fallback(const ChatFocusPorts& ports, const ScrollRequest& request,
                              std::string_view reason) {
  const std::array<std::string, 1> key = {request.up ? "pageup" : "pagedown"};
  (void)post_key_combo(ports.keys, key);
  return fill_message("scroll app={} method=page_key reason={}", {request.app, reason});
}

// Breadth-first search from the window for the biggest AXScrollArea that lies in the window frame,
// is at least kScrollMinSide on both sides and does not contain the composer. It stops at
// kScrollAreaMaxElements popped elements or kScrollAreaBudgetMs on the injected clock, returning
// the best found so far; with no match it returns nothing.
std::optional<ScrollRegion> largest_scroll_area(const AxPorts& ports, const AxElement& window,
                                                const AxElement& composer) {
  const std::uint64_t started = ports.clock.now_ms();
  std::optional<ScrollRegion> best;
  // Starts below any real area so that the first qualifying area, even of zero size, is taken.
  double best_area = -1.0;
  // Marks elements already queued so an element reached by two paths is read only once.
  AxVisited reached(window);
  std::deque<std::pair<AxElement, int>> queue;
  queue.emplace_back(window, 0);
  std::size_t popped = 0;
  while (!queue.empty() && popped < kScrollAreaMaxElements &&
         ports.clock.now_ms() - started < kScrollAreaBudgetMs) {
    auto [element, depth] = std::move(queue.front());
    queue.pop_front();
    ++popped;
    const std::string role = ax_string_attribute(ports.ax, element, "AXRole");
    if (role == "AXScrollArea" && frame_contains(ports.ax, element, window)) {
      const auto frame = ax_element_frame(ports.ax, element);
      const bool holds_composer = composer && is_within_element(ports.ax, composer, element);
      // With >=, a later area of equal size replaces an earlier one.
      if (frame && frame->width >= kScrollMinSide && frame->height >= kScrollMinSide && !holds_composer &&
          frame->width * frame->height >= best_area) {
        best_area = frame->width * frame->height;
        best = ScrollRegion{"scroll_area", *frame};
      }
    }
    // Leaf-like roles are not expanded, which saves attribute reads from the element budget.
    if (role == "AXStaticText" || role == "AXScrollBar" || role == "AXButton" || role == "AXImage") continue;
    // Children of an element at kScrollAreaMaxDepth are not queued, so depth never goes past that
    // limit.
    if (depth >= kScrollAreaMaxDepth) continue;
    for (AxElement& child : ax_children(ports.ax, element).elements)
      if (reached.first_visit(child)) queue.emplace_back(std::move(child), depth + 1);
  }
  return best;
}

}  // namespace

// Picks the first region that works, in this order: the learned history element's frame, the
// largest scroll area, the space above the composer, and the upper part of the window. The method
// string names which one won.
ScrollRegion choose_scroll_region(const AxPorts& ports, const AxElement& window,
                                  const ScreenRect& window_frame, const AxElement& composer,
                                  const std::optional<UiElementSpec>& history) {
  if (history) {
    // A learned element that is found but has no readable frame falls through to the search.
    if (auto learned = locate_element(ports, window, *history)) {
      if (auto frame = ax_element_frame(ports.ax, *learned)) return {"learned", *frame};
    }
  }
  if (auto area = largest_scroll_area(ports, window, composer)) return *area;
  // Example: a window at y 100 gives top 160 with kScrollTopInset 60.
  const double top = window_frame.y + kScrollTopInset;
  if (composer) {
    // Example: top 160 and composer at y 700 leave 540 points, enough for a region 540 high from
    // 160 across the composer's width; a composer at y 250 leaves only 90 and falls through.
    if (auto frame = ax_element_frame(ports.ax, composer); frame && frame->y - top >= kAboveComposerMinHeight)
      return {"above_composer", {frame->x, top, frame->width, frame->y - top}};
  }
  // Example: window y 100, height 800 gives a region from y 160 with height 480.
  return {"window", {window_frame.x, top, window_frame.width, window_frame.height * kWindowRegionShare}};
}

// Example: height 500 gives 400 px; up=true and natural=false give +400, natural=true flips it to
// -400. A height of 50 gives 40, raised to 80; 3000 gives 2400, capped at 2000.
std::int32_t scroll_amount(double region_height, bool up, bool natural) {
  const auto px = static_cast<std::int32_t>(std::clamp(region_height * kAmountShare, kMinAmount, kMaxAmount));
  return up != natural ? px : -px;
}

std::string scroll_chat_history_now(const ChatFocusPorts& ports, ComposerCache& cache,
                                    const ScrollRequest& request) {
  const AxPorts& ax = ports.ax;
  AxElement composer;
  // A cached composer skips both the spec lookup and the keyword search below.
  if (auto cached = cache.find(request.app); cached != cache.end()) composer = cached->second.second;

  AxElement app_element;
  // Only reads the application when it is frontmost (bundle id compared case-insensitively) and
  // the process is trusted for accessibility; the messaging timeout bounds every later attribute
  // read.
  if (auto front = frontmost_process(ax.workspace);
      front && ascii_lower(front->bundle_id) == ascii_lower(request.app) && ax.ax.is_process_trusted()) {
    app_element = ax.ax.create_application(front->pid);
    if (app_element) (void)ax.ax.set_messaging_timeout(app_element, kWorkerAxTimeoutSeconds);
  }
  if (!app_element) return page_key_fallback(ports, request, "not_front_or_no_permission");
  const AxElement window = ax_element_attribute(ax.ax, app_element, "AXFocusedWindow");
  if (!window) return page_key_fallback(ports, request, "no_window");
  const auto window_frame = ax_element_frame(ax.ax, window);
  if (!window_frame) return page_key_fallback(ports, request, "no_window_frame");

  // The request's composer spec is tried before the keyword heuristic.
  if (!composer && request.composer) {
    if (auto located = locate_element(ax, window, *request.composer)) composer = std::move(*located);
  }
  if (!composer) {
    if (auto found = find_composer_by_keywords(ax, window)) composer = std::move(*found);
  }
  const ScrollRegion region = choose_scroll_region(ax, window, *window_frame, composer, request.history);
  const std::int32_t amount = scroll_amount(region.rect.height, request.up, ports.natural_scroll());

  // The pointer position is read before anything moves so it can be restored; without it the
  // scroll is not attempted at all.
  const std::optional<ScreenPoint> saved = ax.events.null_event_location();
  if (!saved) {
    return page_key_fallback(ports, request,
                             std::string("scroll_failed:") + std::string(chat_focus_msg::kNoPointer));
  }
  std::optional<SyntheticEvent> event = ax.events.create_pixel_scroll_wheel_event(amount);
  if (!event) {
    return page_key_fallback(ports, request,
                             std::string("scroll_failed:") + std::string(chat_focus_msg::kScrollEventFailed));
  }
  // The event is posted at the region's centre and the pointer is moved there too.
  const ScreenPoint centre{region.rect.x + region.rect.width * 0.5, region.rect.y + region.rect.height * 0.5};
  (void)ax.events.warp_cursor(centre);
  event->location = centre;
  ax.events.post(*event);
  // Gives the event time to be handled at the centre before the pointer returns.
  ax.clock.sleep_ms(kScrollPointerBackMs);
  (void)ax.events.warp_cursor(*saved);
  // True when a learned history spec was supplied but the region came from a fallback, so the
  // caller can see the learned element is no longer found.
  const bool learned_missing = request.history.has_value() && region.method != "learned";
  return fill_message("scroll app={} method={} up={} px={} learned_missing={}",
                      {request.app, region.method, request.up ? "true" : "false", std::to_string(amount),
                       learned_missing ? "true" : "false"});
}

}  // namespace zx
