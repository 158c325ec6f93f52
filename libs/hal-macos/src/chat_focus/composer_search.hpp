#pragma once

// Finding the chat composer in the focused window of a chat application: from a learned structural
// locator (a cascade that picks exactly one text input or says why it cannot), or by the built-in
// keywords; and whether an element may take the keyboard focus. Every walk is bounded in elements, time
// and depth; every reference taken is released unless it is the answer.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "accessibility/accessibility_tree.hpp"
#include "accessibility/ax_ports.hpp"
#include "model/action.hpp"

namespace zx {

inline constexpr std::size_t kCandidateMaxElements = 1500;
inline constexpr std::uint64_t kCandidateBudgetMs = 600;
inline constexpr std::size_t kKeywordMaxElements = 900;
inline constexpr std::uint64_t kKeywordBudgetMs = 600;
inline constexpr int kComposerWalkMaxDepth = 63;
inline constexpr std::size_t kFailureDescribedInputs = 8;

// A learned structural locator after "struct:": the path hash prefix P (or the whole older hash H), the
// near hash N, the self hash S and the identifier hash I.
struct ParsedLocator {
  std::string path;
  bool older = false;  // "struct:" + H: only an exact path match counts
  std::string near;
  std::string self;
  std::optional<std::string> id;
  bool operator==(const ParsedLocator&) const = default;
};

// Nothing when the text is not a valid structural locator (empty after "struct:", or two parts).
std::optional<ParsedLocator> parse_structural_locator(std::string_view text);

struct LocatorFingerprint {
  std::string path_hash;  // 64 hex
  std::string near_hash;  // 16 hex
  std::string self_hash;  // 16 hex
  std::string role;
  std::optional<std::string> id_hash;
  bool eligible = false;
  bool keyword = false;
  bool operator==(const LocatorFingerprint&) const = default;
};

LocatorFingerprint locator_fingerprint(const std::vector<std::string>& path_entries,
                                       std::string_view own_entry, std::string_view identifier,
                                       std::string_view role, bool eligible, bool keyword);

// Text inputs of the window in breadth-first order (1500 elements, 600 ms, depth 63, 128 children each).
std::vector<AxElement> collect_input_candidates(const AxPorts& ports, const AxElement& window);

// Why the element may not take the focus in this window; nothing when it may.
std::optional<std::string> focus_refusal_reason(AccessibilityTree& ax, const AxElement& element,
                                                const AxElement& window);

// The element the spec names in the window, or the reason it cannot be found.
std::expected<AxElement, std::string> locate_element(const AxPorts& ports, const AxElement& window,
                                                     const UiElementSpec& spec);

// The one focusable input whose identifier or placeholder matches the composer keywords.
std::optional<AxElement> find_composer_by_keywords(const AxPorts& ports, const AxElement& window);

// The chat-focus worker's cache: application key → (window, composer).
using ComposerCache = std::map<std::string, std::pair<AxElement, AxElement>, std::less<>>;

// The composer of the app in the window (the cache first); a failure adds one "lookup ..." line to `log`.
std::optional<AxElement> find_composer(const AxPorts& ports, ComposerCache& cache, std::string_view app,
                                       const AxElement& window, const std::optional<UiElementSpec>& spec,
                                       std::vector<std::string>& log);

}  // namespace zx
