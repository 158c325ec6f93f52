/*
 * Finds the chat composer, the text input a chat application types into, inside a given window. A
 * spec with a structural locator is resolved by fingerprinting the window's text inputs and
 * narrowing them through a fixed cascade; any other spec goes to the generic spec resolver. With
 * no spec, a breadth-first walk looks for the single focusable input matching the composer
 * keywords. find_composer puts a per-application cache in front of these and writes one diagnostic
 * line on failure; focus_refusal_reason is the shared test of whether an element may take the
 * focus.
 */
#include "chat_focus/composer_search.hpp"

#include <deque>

#include "accessibility/ax_attributes.hpp"
#include "accessibility/ax_element_state.hpp"
#include "accessibility/ax_visited.hpp"
#include "accessibility/control_resolution.hpp"
#include "accessibility/element_locator.hpp"
#include "base/sha256.hpp"
#include "chat_focus/chat_focus_codes.hpp"
#include "util/message_template.hpp"
#include "util/utf8.hpp"

namespace zx {

namespace {

// The near hash covers the first three path entries, the first being the element's own. kSigCut is
// how many locator characters after the prefix appear in a failure line.
constexpr std::size_t kNearEntries = 3;
constexpr std::size_t kSigCut = 8;

bool is_text_input_role(std::string_view role) {
  return role == "AXTextArea" || role == "AXTextField" || role == "AXComboBox" || role == "AXSearchField";
}

// Takes at most count entries, joined with '>'; a count above the size takes them all, and no
// entries give an empty string.
std::string join_entries(const std::vector<std::string>& entries, std::size_t count) {
  std::string joined;
  for (std::size_t i = 0; i < count && i < entries.size(); ++i) {
    if (i > 0) joined.push_back('>');
    joined.append(entries[i]);
  }
  return joined;
}

// Empty parts are kept, so "a::b" gives three parts and text without a colon gives one.
std::vector<std::string_view> split_parts(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t colon = text.find(':', start);
    parts.push_back(text.substr(start, colon == std::string_view::npos ? text.npos : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  return parts;
}

struct Candidate {
  AxElement element;
  LocatorFingerprint print;
};

// Eligible means the element may take the focus and frame_contains holds for it in the window. The
// keyword flag is only computed for eligible elements.
Candidate fingerprint_candidate(const AxPorts& ports, AxElement element, const AxElement& window) {
  const std::vector<std::string> path = locator_path_entries(ports.ax, element);
  const AxIdentity identity = ax_identity(ports.ax, element);
  const bool eligible =
      !focus_refusal_reason(ports.ax, element, window) && frame_contains(ports.ax, element, window);
  const bool keyword =
      eligible && matches_composer_keywords(identity.identifier,
                                            ax_string_attribute(ports.ax, element, "AXPlaceholderValue"));
  std::string own = path.empty() ? std::string() : path.front();
  LocatorFingerprint print =
      locator_fingerprint(path, own, identity.identifier, identity.role, eligible, keyword);
  return {std::move(element), std::move(print)};
}

// One element when exactly one matches, or exactly one eligible among several; otherwise nothing and the
// number of matches.
template <typename Pred>
std::pair<std::optional<std::size_t>, std::size_t> narrow(const std::vector<Candidate>& candidates,
                                                          Pred pred) {
  std::vector<std::size_t> matched;
  for (std::size_t i = 0; i < candidates.size(); ++i)
    if (pred(candidates[i].print)) matched.push_back(i);
  // Example: matches at 2, 5 and 7 with only 5 eligible give {5, 3}; with 5 and 7 eligible they
  // give {nothing, 3}; no match gives {nothing, 0}.
  if (matched.size() == 1) return {matched.front(), 1};
  std::optional<std::size_t> eligible;
  std::size_t eligible_count = 0;
  for (std::size_t i : matched) {
    if (candidates[i].print.eligible) {
      eligible = i;
      ++eligible_count;
    }
  }
  if (matched.size() > 1 && eligible_count == 1) return {eligible, matched.size()};
  return {std::nullopt, matched.size()};
}

// Ineligible candidates never match, and a second eligible match gives nothing at once.
template <typename Pred>
std::optional<std::size_t> unique_eligible(const std::vector<Candidate>& candidates, Pred pred) {
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (!candidates[i].print.eligible || !pred(candidates[i].print)) continue;
    if (found) return std::nullopt;
    found = i;
  }
  return found;
}

// Tries the locator from most to least specific, and the first step yielding one candidate wins:
// the path hash, then the identifier, near and self hashes, then the keyword flag, then the lone
// eligible input, then the spec's role. An older locator needs an exact path hash and skips the
// identifier, near and self steps; a newer one matches the path hash by prefix.
std::expected<AxElement, std::string> structural_cascade(const AxPorts& ports, const AxElement& window,
                                                         const UiElementSpec& spec) {
  const std::optional<ParsedLocator> locator = parse_structural_locator(spec.signature);
  if (!locator) return std::unexpected(std::string(chat_focus_reason::kInvalidSignature));
  std::vector<Candidate> candidates;
  for (AxElement& element : collect_input_candidates(ports, window))
    candidates.push_back(fingerprint_candidate(ports, std::move(element), window));
  auto take = [&](std::size_t index) -> std::expected<AxElement, std::string> {
    return std::move(candidates[index].element);  // the others go with `candidates`
  };

  const auto [by_path, path_matches] = narrow(candidates, [&](const LocatorFingerprint& p) {
    return locator->older ? p.path_hash == locator->path : p.path_hash.starts_with(locator->path);
  });
  if (by_path) return take(*by_path);
  // Several inputs share the learned path, and none or more than one of them is eligible: the
  // count is reported, and the weaker steps below are not tried.
  if (path_matches > 1) {
    return std::unexpected(fill_message(chat_focus_reason::kSharedStructure, std::to_string(path_matches)));
  }
  if (!locator->older) {
    if (locator->id) {
      const auto [by_id, id_matches] =
          narrow(candidates, [&](const LocatorFingerprint& p) { return p.id_hash == locator->id; });
      (void)id_matches;
      if (by_id) return take(*by_id);
    }
    if (auto near = unique_eligible(candidates, [&](const auto& p) { return p.near_hash == locator->near; }))
      return take(*near);
    if (auto self = unique_eligible(candidates, [&](const auto& p) { return p.self_hash == locator->self; }))
      return take(*self);
  }
  if (auto keyword = unique_eligible(candidates, [](const auto& p) { return p.keyword; }))
    return take(*keyword);
  // Any single eligible input is taken here, so the role step runs only with zero or several
  // eligible inputs.
  if (auto eligible = unique_eligible(candidates, [](const auto&) { return true; })) return take(*eligible);
  if (!spec.role.empty()) {
    if (auto role = unique_eligible(candidates, [&](const auto& p) { return p.role == spec.role; }))
      return take(*role);
  }
  return std::unexpected(std::string(chat_focus_reason::kNoStructureMatch));
}

std::string yes_no(bool value) {
  return value ? "true" : "false";
}

}  // namespace

// Example: "struct:P" gives an older locator with path P, and "struct:P:N" is refused.
// "struct:P:N:S" gives path, near and self, and adding ":id=I" also sets id to I. A fourth part
// that is just "id=" or lacks that prefix leaves id empty, and further parts are ignored.
std::optional<ParsedLocator> parse_structural_locator(std::string_view text) {
  if (!text.starts_with(kStructuralLocatorPrefix)) return std::nullopt;
  const std::string_view rest = text.substr(kStructuralLocatorPrefix.size());
  if (rest.empty()) return std::nullopt;
  const std::vector<std::string_view> parts = split_parts(rest);
  if (parts.size() == 2) return std::nullopt;
  ParsedLocator parsed;
  parsed.path = std::string(parts[0]);
  if (parts.size() == 1) {
    parsed.older = true;
    return parsed;
  }
  parsed.near = std::string(parts[1]);
  parsed.self = std::string(parts[2]);
  if (parts.size() >= 4 && parts[3].starts_with("id=") && parts[3].size() > 3)
    parsed.id = std::string(parts[3].substr(3));
  return parsed;
}

// The identifier is trimmed and lower-cased before hashing; a blank one leaves id_hash empty, so
// it never matches an id part. keyword is forced false for an ineligible element.
LocatorFingerprint locator_fingerprint(const std::vector<std::string>& path_entries,
                                       std::string_view own_entry, std::string_view identifier,
                                       std::string_view role, bool eligible, bool keyword) {
  LocatorFingerprint print;
  print.path_hash = sha256_hex(join_entries(path_entries, path_entries.size()));
  print.near_hash = short_hash(join_entries(path_entries, kNearEntries));
  print.self_hash = short_hash(own_entry);
  print.role = std::string(role);
  const std::string id = ascii_lower(trim_white_space(identifier));
  if (!id.empty()) print.id_hash = short_hash(id);
  print.eligible = eligible;
  print.keyword = eligible && keyword;
  return print;
}

// A text input is collected without entering it; images, buttons, scroll bars and static text are
// skipped, and nothing deeper than kComposerWalkMaxDepth is queued. Reaching kCandidateMaxElements
// or kCandidateBudgetMs stops the walk and returns what was found so far.
std::vector<AxElement> collect_input_candidates(const AxPorts& ports, const AxElement& window) {
  const std::uint64_t started = ports.clock.now_ms();
  std::vector<AxElement> found;
  AxVisited reached(window);
  std::deque<std::pair<AxElement, int>> queue;
  queue.emplace_back(window, 0);
  std::size_t visited = 0;
  while (!queue.empty()) {
    if (visited >= kCandidateMaxElements || ports.clock.now_ms() - started >= kCandidateBudgetMs) break;
    auto [element, depth] = std::move(queue.front());
    queue.pop_front();
    ++visited;
    const std::string role = ax_string_attribute(ports.ax, element, "AXRole");
    if (is_text_input_role(role)) {
      found.push_back(std::move(element));
      continue;
    }
    if (role == "AXImage" || role == "AXButton" || role == "AXScrollBar" || role == "AXStaticText") continue;
    if (depth > kComposerWalkMaxDepth) continue;
    for (AxElement& child : ax_children(ports.ax, element).elements)
      if (reached.first_visit(child)) queue.emplace_back(std::move(child), depth + 1);
  }
  return found;
}

// A secure text field is refused first, then an explicitly disabled element (a missing AXEnabled
// passes), then one whose focus cannot be set. A settable element is still refused outside the
// window.
std::optional<std::string> focus_refusal_reason(AccessibilityTree& ax, const AxElement& element,
                                                const AxElement& window) {
  if (ax_string_attribute(ax, element, "AXSubrole") == "AXSecureTextField")
    return std::string(chat_focus_reason::kPasswordField);
  if (ax_bool_attribute(ax, element, "AXEnabled") == false) return std::string(chat_focus_reason::kDisabled);
  if (ax_attribute_settable(ax, element, "AXFocused")) {
    if (is_within_element(ax, element, window)) return std::nullopt;
    return std::string(chat_focus_reason::kOutsideWindow);
  }
  return std::string(chat_focus_reason::kNotSettable);
}

std::expected<AxElement, std::string> locate_element(const AxPorts& ports, const AxElement& window,
                                                     const UiElementSpec& spec) {
  if (spec.signature.size() >= kStructuralLocatorPrefix.size() &&
      spec.signature.starts_with(kStructuralLocatorPrefix)) {
    return structural_cascade(ports, window, spec);
  }
  return resolve_ui_element_spec(ports.ax, ports.clock, window, spec);
}

// Running out of elements or time gives nothing rather than a partial result. So do a modal
// window, any menu, sheet, dialog or menu item met on the walk, and a second matching input.
std::optional<AxElement> find_composer_by_keywords(const AxPorts& ports, const AxElement& window) {
  if (is_modal_window(ports.ax, window)) return std::nullopt;
  const std::uint64_t started = ports.clock.now_ms();
  std::optional<AxElement> match;
  AxVisited reached(window);
  std::deque<std::pair<AxElement, int>> queue;
  queue.emplace_back(window, 0);
  std::size_t visited = 0;
  while (!queue.empty()) {
    if (visited >= kKeywordMaxElements || ports.clock.now_ms() - started >= kKeywordBudgetMs)
      return std::nullopt;
    auto [element, depth] = std::move(queue.front());
    queue.pop_front();
    ++visited;
    const std::string role = ax_string_attribute(ports.ax, element, "AXRole");
    if (role == "AXMenu" || role == "AXSheet" || role == "AXDialog" || role == "AXMenuItem")
      return std::nullopt;
    if (role == "AXTextArea" || role == "AXTextField") {
      const bool matches =
          matches_composer_keywords(ax_string_attribute(ports.ax, element, "AXIdentifier"),
                                    ax_string_attribute(ports.ax, element, "AXPlaceholderValue")) &&
          !focus_refusal_reason(ports.ax, element, window) && frame_contains(ports.ax, element, window);
      if (matches) {
        if (match) return std::nullopt;
        match = std::move(element);
      }
      continue;
    }
    if (role == "AXImage" || role == "AXScrollBar" || role == "AXStaticText" || role == "AXMenuBar") continue;
    if (depth > kComposerWalkMaxDepth) continue;
    for (AxElement& child : ax_children(ports.ax, element).elements)
      if (reached.first_visit(child)) queue.emplace_back(std::move(child), depth + 1);
  }
  return match;
}

// A cached composer is reused only for the same window and while it may still take the focus;
// otherwise the entry is dropped and the search runs again.
std::optional<AxElement> find_composer(const AxPorts& ports, ComposerCache& cache, std::string_view app,
                                       const AxElement& window, const std::optional<UiElementSpec>& spec,
                                       std::vector<std::string>& log) {
  if (auto cached = cache.find(app); cached != cache.end()) {
    if (cached->second.first == window && !focus_refusal_reason(ports.ax, cached->second.second, window))
      return cached->second.second;
    cache.erase(cached);
  }
  std::string reason;
  std::optional<AxElement> found;
  if (spec) {
    auto located = locate_element(ports, window, *spec);
    if (located) {
      found = std::move(*located);
    } else {
      reason = std::move(located.error());
    }
  } else {
    found = find_composer_by_keywords(ports, window);
    if (!found) reason = std::string(chat_focus_reason::kNoUniqueComposer);
  }
  // Results of every path get this check, including the generic resolver's. A refused element is
  // never cached, and its refusal becomes the logged reason.
  if (found) {
    if (auto refusal = focus_refusal_reason(ports.ax, *found, window)) {
      reason = std::move(*refusal);
      found.reset();
    }
  }
  if (found) {
    cache.insert_or_assign(std::string(app), std::make_pair(window, *found));
    return found;
  }

  // The window is walked again for diagnostics. Each of the first 8 inputs shows role, identifier,
  // placeholder length, settable, enabled (missing counts as true), shown, and either the first 8
  // locator characters after the prefix or the whole locator when it is shorter.
  const std::vector<AxElement> inputs = collect_input_candidates(ports, window);
  std::string described;
  for (std::size_t i = 0; i < inputs.size() && i < kFailureDescribedInputs; ++i) {
    const AxElement& input = inputs[i];
    const std::string locator = structural_locator(ports.ax, input);
    const std::size_t cut = kStructuralLocatorPrefix.size();
    const std::string sig = locator.size() >= cut + kSigCut ? locator.substr(cut, kSigCut) : locator;
    described += fill_message(
        "[{} id={} ph_len={} settable={} enabled={} shown={} sig={}]",
        {ax_string_attribute(ports.ax, input, "AXRole"), ax_string_attribute(ports.ax, input, "AXIdentifier"),
         std::to_string(utf8_length(ax_string_attribute(ports.ax, input, "AXPlaceholderValue"))),
         yes_no(ax_attribute_settable(ports.ax, input, "AXFocused")),
         yes_no(ax_bool_attribute(ports.ax, input, "AXEnabled").value_or(true)),
         yes_no(frame_contains(ports.ax, input, window)), sig});
  }
  log.push_back(
      fill_message("lookup app={} learned={} failed=\"{}\" inputs={}",
                   {app, yes_no(spec.has_value()), reason, std::to_string(inputs.size()) + described}));
  return std::nullopt;
}

}  // namespace zx
