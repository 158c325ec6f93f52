/*
 * Builds a text locator for an accessibility element from the chain of "role|subrole|identifier"
 * entries walked up from the element to its window, and recognises chat inputs by keywords in
 * their identifier or placeholder. structural_locator hashes three prefixes of that one path (the
 * whole path, the nearest three entries and the element alone) and, when there is one, the
 * element's lower-cased identifier. Each part is a separate 16-character hash, so parts can be
 * compared one by one.
 */
#include "accessibility/element_locator.hpp"

#include <array>

#include "accessibility/ax_attributes.hpp"
#include "base/sha256.hpp"
#include "util/utf8.hpp"

namespace zx {

namespace {

constexpr std::size_t kShortHashChars = 16;
constexpr std::size_t kNearEntries = 3;

constexpr std::array<std::string_view, 5> kIdentifierKeywords = {
    "prompt-textarea", "chat-input", "chat-input-textarea", "composer-input", "message-input"};
constexpr std::array<std::string_view, 17> kPlaceholderKeywords = {
    "ask anything",    "ask codex",        "how can i help", "message chatgpt", "message claude",
    "reply to claude", "message deepseek", "输入消息",       "请输入消息",      "发消息",
    "发送消息",        "输入问题",         "随便问",         "和 kimi 聊聊",    "向 deepseek 发送消息",
    "向 kimi 提问",    "向豆包提问"};

// Joins the first `count` entries with '>' and stops early when there are fewer, so a count of 3
// on a one-entry path gives just that entry, and a count of 0 or an empty path gives an empty
// string.
std::string join_entries(const std::vector<std::string>& entries, std::size_t count) {
  std::string joined;
  for (std::size_t i = 0; i < count && i < entries.size(); ++i) {
    if (i > 0) joined.push_back('>');
    joined.append(entries[i]);
  }
  return joined;
}

// This is a plain substring test, not a whole-word one, so "chat-input-textarea" also matches
// "chat-input". Bytes are compared as they are, so callers lower-case the text first.
template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& keywords) {
  for (std::string_view keyword : keywords) {
    if (text.find(keyword) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

std::string short_hash(std::string_view text) {
  return sha256_hex(text).substr(0, kShortHashChars);
}

std::vector<std::string> locator_path_entries(AccessibilityTree& ax, const AxElement& element) {
  std::vector<std::string> entries;
  AxElement current = element;
  // The loop stops after kMaxPathEntries entries or when AXParent gives a null element. The
  // window's own entry is pushed before the break, so it is the last entry.
  while (current && entries.size() < static_cast<std::size_t>(kMaxPathEntries)) {
    const AxIdentity identity = ax_identity(ax, current);
    entries.push_back(identity.role + "|" + identity.subrole + "|" + identity.identifier);
    if (identity.role == "AXWindow") break;
    current = ax_element_attribute(ax, current, "AXParent");
  }
  return entries;
}

std::string structural_locator(AccessibilityTree& ax, const AxElement& element) {
  const std::vector<std::string> path = locator_path_entries(ax, element);
  std::string locator(kStructuralLocatorPrefix);
  // This equals short_hash of the whole path. The path runs from the element upward, so for five
  // entries the parts hash all five, then the element, its parent and grandparent, then the
  // element alone.
  locator += sha256_hex(join_entries(path, path.size())).substr(0, kShortHashChars);
  locator += ":" + short_hash(join_entries(path, kNearEntries));
  locator += ":" + short_hash(join_entries(path, 1));
  // The identifier part is added only when the trimmed identifier is non-empty, so elements
  // without one get a locator of three hash parts.
  const std::string identifier =
      ascii_lower(trim_white_space(ax_string_attribute(ax, element, "AXIdentifier")));
  if (!identifier.empty()) locator += ":id=" + short_hash(identifier);
  return locator;
}

// The identifier is tested first, and a match returns true without reading the placeholder. A text
// that is empty after trimming skips its test.
bool matches_composer_keywords(std::string_view identifier, std::string_view placeholder) {
  const std::string id = ascii_lower(trim_white_space(identifier));
  if (!id.empty() && contains_any(id, kIdentifierKeywords)) return true;
  const std::string text = ascii_lower(trim_white_space(placeholder));
  return !text.empty() && contains_any(text, kPlaceholderKeywords);
}

}  // namespace zx
