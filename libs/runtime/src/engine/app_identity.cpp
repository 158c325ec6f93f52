/*
 * Matches application ids loosely, so that one program is found under slightly different
 * spellings. normalize_app_identity reduces an "exe:" id to a lower-case executable name,
 * app_name_stem strips ".exe" and one trailing "-app", and same_app_identity combines the two.
 * find_by_identity runs an exact case-insensitive pass and then a fuzzy pass, and both the
 * app-layer and chat-focus lookups go through it. Ids that are not "exe:" ids can only match
 * exactly.
 */
#include "engine/app_identity.hpp"

#include <array>
#include <ranges>

#include "engine/engine_state.hpp"
#include "util/utf8.hpp"

namespace zx {
namespace {

constexpr std::string_view kExePrefix = "exe:";
constexpr std::string_view kExeSuffix = ".exe";
constexpr std::string_view kAppSuffix = "-app";
// Stems too common to identify a program. Two names that reduce to one of these are not treated as
// the same application.
constexpr std::array<std::string_view, 13> kGenericStems = {
    "app",     "main",    "setup",   "helper",  "update",   "chrome",  "client",
    "updater", "runtime", "service", "desktop", "launcher", "electron"};

// The exact pass decides (found disabled: none); otherwise the first enabled fuzzy match.
template <class Range, class Name, class Enabled>
auto find_by_identity(const Range& items, std::string_view app, Name name_of, Enabled enabled_of)
    -> decltype(&*std::begin(items)) {
  // An exact hit ends the search even when it is disabled, returning null rather than falling back
  // to a fuzzy match.
  for (const auto& item : items) {
    if (ascii_iequals(name_of(item), app)) return enabled_of(item) ? &item : nullptr;
  }
  for (const auto& item : items) {
    if (enabled_of(item) && same_app_identity(name_of(item), app)) return &item;
  }
  return nullptr;
}

}  // namespace

std::optional<std::string> normalize_app_identity(std::string_view text) {
  const std::string_view trimmed = trim_white_space(text);
  // Text of seven characters or fewer is rejected here. "exe:.exe" (8) gets past this check, but
  // its name ".exe" then fails the length-5 check below.
  if (trimmed.size() <= 7) return std::nullopt;
  if (!ascii_iequals(trimmed.substr(0, kExePrefix.size()), kExePrefix)) return std::nullopt;
  // Whitespace between the prefix and the name is trimmed too, so "EXE: Foo.Exe" gives "foo.exe".
  std::string name = ascii_lower(trim_white_space(trimmed.substr(kExePrefix.size())));
  if (name.size() < 5 || !name.ends_with(kExeSuffix)) return std::nullopt;
  return name;
}

std::optional<std::string> app_name_stem(std::string_view normalized) {
  if (!normalized.ends_with(kExeSuffix)) return std::nullopt;
  std::string_view stem = normalized.substr(0, normalized.size() - kExeSuffix.size());
  // Only one "-app" is removed. "foo-app.exe" gives "foo", while "app-app.exe" gives "app", which
  // the generic list then rejects.
  if (stem.size() > 3 && stem.ends_with(kAppSuffix)) stem.remove_suffix(kAppSuffix.size());
  if (stem.empty()) return std::nullopt;
  for (std::string_view generic : kGenericStems) {
    if (stem == generic) return std::nullopt;
  }
  return std::string(stem);
}

bool same_app_identity(std::string_view a, std::string_view b) {
  const auto left = normalize_app_identity(a);
  const auto right = normalize_app_identity(b);
  if (!left || !right) return false;
  // Identical normalized names match, and the pair of names in is_wechat is also treated as one
  // program.
  if (*left == *right) return true;
  const auto is_wechat = [](const std::string& name) { return name == "wechat.exe" || name == "weixin.exe"; };
  if (is_wechat(*left) && is_wechat(*right)) return true;
  // Stems are compared only when at least one side ends in "-app.exe". For example, "foo-app.exe"
  // and "foo.exe" match, but "foo.exe" and "bar.exe" stop here.
  if (!left->ends_with("-app.exe") && !right->ends_with("-app.exe")) return false;
  const auto left_stem = app_name_stem(*left);
  const auto right_stem = app_name_stem(*right);
  return left_stem && right_stem && *left_stem == *right_stem;
}

const AppLayer* front_app_layer(const EngineState& engine, bool layers_enabled,
                                const std::vector<AppLayer>& layers) {
  // Nothing is looked up when layers are switched off, the front application is unknown, or there
  // are no layers.
  if (!layers_enabled || !engine.front_app || layers.empty()) return nullptr;
  return find_by_identity(
      layers, *engine.front_app, [](const AppLayer& layer) -> std::string_view { return layer.app_id; },
      [](const AppLayer& layer) { return layer.enabled; });
}

const ChatFocusAppEntry* chat_focus_app_entry(const EngineState& engine, std::string_view app) {
  // Entries are found by their application key; `name` is only what the user reads.
  const auto* found = find_by_identity(
      engine.chat_focus.apps, app, [](const auto& keyed) -> std::string_view { return keyed.first; },
      [](const auto& keyed) { return keyed.second.enabled; });
  // The lookup yields a pointer to the key-value element, and the entry is its second half.
  return found == nullptr ? nullptr : &found->second;
}

}  // namespace zx
