/*
 * Simulates the platform accessibility API over an in-memory tree of nodes addressed by id, where
 * the id also serves as the element reference passed to AxElement. Test scripting calls and the
 * fixture loader build the nodes and script failures, costs and hangs. Each platform-facing call
 * first goes through enter, which counts it, charges its cost on the optional clock and answers
 * any scripted error before a node is read. Public methods take the single mutex, while the
 * private helpers expect it to be held already; for that reason the loader works only through
 * public methods and load_json takes no lock itself. Set-attribute calls and performed actions are
 * recorded, and can also be appended to a JSON-lines log.
 */
#include "accessibility/sim_accessibility_tree.hpp"

#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>

#include "test_hooks/sim_test_hooks.hpp"

namespace zx {

// One element of the tree, stored at index id - 1 of nodes_; its id is also the reference that
// AxElement carries.
struct SimAccessibilityTree::Node {
  std::int32_t pid = 0;
  std::string name;
  AxNodeId parent = 0;
  std::vector<AxNodeId> children;
  // Stored attribute values. Reads check these before the derived AXChildren and AXParent, so a
  // stored entry overrides the shape of the tree.
  std::map<std::string, SimAxValue, std::less<>> attributes;
  std::set<std::string, std::less<>> settable;
  std::vector<std::string> actions;
  // Scripted errors, keyed by the call name that enter receives, e.g. "AXTitle", "set AXFocused"
  // or "perform AXPress".
  std::map<std::string, AxError, std::less<>> failures;
  // Cost for calls on this node; when it is unset, the tree-wide call_cost_ms_ applies.
  std::optional<std::uint64_t> cost_ms;
  // A hanging node fails every call with CannotComplete after costing its effective time-out, and
  // this takes priority over any scripted failure.
  bool hang = false;
  // Set only by a successful set_messaging_timeout on this node.
  std::optional<float> timeout;
  std::optional<AxRect> bounds_for_range;
  bool focus_unconfirmed = false;
};

namespace {

// What the platform waits for an answer when nobody set a messaging time-out.
constexpr float kDefaultTimeoutSeconds = 6.0f;

}  // namespace

SimAccessibilityTree::SimAccessibilityTree(bool trusted, Clock* clock) : clock_(clock), trusted_(trusted) {
  // A default Node has pid 0, no name and no parent. This first entry gives kSystemWide the id 1,
  // and each later node takes its id from its position.
  nodes_.emplace_back();  // the system-wide element, id 1
}

SimAccessibilityTree::~SimAccessibilityTree() = default;

// Element references are plain node ids, so retaining and releasing only move the live count that
// live_references reports; the id is ignored.
void SimAccessibilityTree::retain(std::uintptr_t) noexcept {
  live_.fetch_add(1);
}

void SimAccessibilityTree::release(std::uintptr_t) noexcept {
  live_.fetch_sub(1);
}

// Two references name the same element exactly when they carry the same node id.
bool SimAccessibilityTree::same_element(std::uintptr_t a, std::uintptr_t b) const noexcept {
  return a == b;
}

std::size_t SimAccessibilityTree::element_hash(std::uintptr_t ref) const noexcept {
  return std::hash<std::uintptr_t>{}(ref);
}

AxElement SimAccessibilityTree::hand_out(AxNodeId id) {
  // Id 0 yields an empty element and is not counted, so the live count covers real nodes only.
  if (id == 0) return {};
  // The count goes up here, and AxElement::adopt takes over that one reference.
  live_.fetch_add(1);
  return AxElement::adopt(*this, id);
}

AxValue SimAccessibilityTree::to_value(const SimAxValue& value) {
  return std::visit(
      [this](const auto& v) -> AxValue {
        using T = std::decay_t<decltype(v)>;
        // Stored ids become new element references: a list of three ids hands out three
        // references, each counted in live_.
        if constexpr (std::is_same_v<T, SimAxNodeRef>) {
          return hand_out(v.node);
        } else if constexpr (std::is_same_v<T, SimAxNodeList>) {
          std::vector<AxElement> list;
          list.reserve(v.nodes.size());
          for (AxNodeId id : v.nodes) list.push_back(hand_out(id));
          return list;
        } else {
          // Plain values such as texts, numbers and geometry pass through as they are.
          return v;
        }
      },
      value);
}

// Picks the time-out that a hanging node costs: its own, then that of the application registered
// for its pid, then the system-wide element's, then the default. Example: a child with no time-out
// under an application set to 2.5 gives 2.5.
float SimAccessibilityTree::effective_timeout(const Node& node) const {
  if (node.timeout) return *node.timeout;
  if (auto app = applications_.find(node.pid);
      app != applications_.end() && nodes_[app->second - 1].timeout) {
    return *nodes_[app->second - 1].timeout;
  }
  if (nodes_[kSystemWide - 1].timeout) return *nodes_[kSystemWide - 1].timeout;
  return kDefaultTimeoutSeconds;
}

AxError SimAccessibilityTree::enter(AxNodeId id, const std::string& call) {
  // Counted before the id check, so calls on invalid elements also show up in calls().
  ++calls_;
  // An invalid id fails at once, with no cost and no clock advance.
  if (id == 0 || id > nodes_.size()) return AxError::InvalidUIElement;
  const Node& node = nodes_[id - 1];
  std::uint64_t cost = node.cost_ms.value_or(call_cost_ms_);
  AxError result = AxError::Success;
  if (node.hang) {
    // A hang replaces the cost with the time-out in milliseconds: 2.5 s rounds to 2500 ms, and
    // 0.0004 s rounds to 0.
    cost = static_cast<std::uint64_t>(std::lround(effective_timeout(node) * 1000.0f));
    result = AxError::CannotComplete;
  } else if (auto failure = node.failures.find(call); failure != node.failures.end()) {
    result = failure->second;
  }
  // The clock moves only when one was given and the cost is positive; a scripted failure still
  // costs its time.
  if (clock_ != nullptr && cost > 0) clock_->sleep_ms(cost);
  return result;
}

AxElement SimAccessibilityTree::create_system_wide() {
  std::lock_guard lock(mutex_);
  // When scripting makes the system-wide element unavailable, an empty element comes back.
  return system_wide_available_ ? hand_out(kSystemWide) : AxElement{};
}

AxElement SimAccessibilityTree::create_application(std::int32_t pid) {
  std::lock_guard lock(mutex_);
  auto app = applications_.find(pid);
  // Only pids added through add_application have an element; any other pid yields an empty one.
  return app == applications_.end() ? AxElement{} : hand_out(app->second);
}

AxError SimAccessibilityTree::set_messaging_timeout(const AxElement& element, float seconds) {
  std::lock_guard lock(mutex_);
  // The request is logged before enter runs, so timeouts() also lists calls that failed or hung;
  // the node keeps the value only on success.
  timeouts_.push_back({element.ref(), seconds});
  if (AxError error = enter(element.ref(), "timeout"); error != AxError::Success) return error;
  nodes_[element.ref() - 1].timeout = seconds;
  return AxError::Success;
}

AxResult<AxValue> SimAccessibilityTree::copy_attribute_value(const AxElement& element,
                                                             std::string_view attribute) {
  std::lock_guard lock(mutex_);
  if (AxError error = enter(element.ref(), std::string(attribute)); error != AxError::Success) {
    return std::unexpected(error);
  }
  const Node& node = nodes_[element.ref() - 1];
  // A stored value wins. Otherwise AXChildren is built from the tree, giving an empty list for a
  // leaf. AXParent exists only for nodes that have a parent, so applications and the system-wide
  // element answer NoValue.
  if (auto it = node.attributes.find(attribute); it != node.attributes.end()) return to_value(it->second);
  if (attribute == "AXChildren") return to_value(SimAxNodeList{node.children});
  if (attribute == "AXParent" && node.parent != 0) return to_value(SimAxNodeRef{node.parent});
  return std::unexpected(AxError::NoValue);
}

AxResult<bool> SimAccessibilityTree::is_attribute_settable(const AxElement& element,
                                                           std::string_view attribute) {
  std::lock_guard lock(mutex_);
  // The failure key is "settable " plus the name, so a test can fail this query separately from
  // copying the same attribute.
  if (AxError error = enter(element.ref(), "settable " + std::string(attribute)); error != AxError::Success) {
    return std::unexpected(error);
  }
  return nodes_[element.ref() - 1].settable.contains(attribute);
}

// The range is ignored: every range of a node answers the same scripted rectangle.
AxResult<AxRect> SimAccessibilityTree::copy_bounds_for_range(const AxElement& element, AxTextRange) {
  std::lock_guard lock(mutex_);
  if (AxError error = enter(element.ref(), "AXBoundsForRange"); error != AxError::Success) {
    return std::unexpected(error);
  }
  const Node& node = nodes_[element.ref() - 1];
  if (!node.bounds_for_range) return std::unexpected(AxError::NoValue);
  return *node.bounds_for_range;
}

AxError SimAccessibilityTree::set_attribute_bool(const AxElement& element, std::string_view attribute,
                                                 bool value) {
  std::lock_guard lock(mutex_);
  // The failure key is "set " plus the attribute.
  AxError result = enter(element.ref(), "set " + std::string(attribute));
  if (result == AxError::Success) {
    Node& node = nodes_[element.ref() - 1];
    // Setting AXFocused to true on a settable node moves the application's focus instead of
    // storing the value, and an unconfirmed node accepts the call but changes nothing.
    // AXFocused=false and every other settable attribute are simply stored.
    if (node.settable.contains(attribute) && attribute == "AXFocused" && value) {
      if (!node.focus_unconfirmed) move_focus_locked(element.ref());
    } else if (node.settable.contains(attribute)) {
      node.attributes.insert_or_assign(std::string(attribute), value);
    } else {
      // Even when enter succeeds, a non-settable attribute answers AttributeUnsupported.
      result = AxError::AttributeUnsupported;
    }
  }
  // Recorded whatever the result, scripted failures included, with the value spelled into what,
  // e.g. "AXFocused=true".
  record_action_locked({element.ref(), std::string(attribute) + (value ? "=true" : "=false"), result});
  return result;
}

void SimAccessibilityTree::record_action_locked(SimAxAction action) {
  // An empty path means no log. Otherwise each record becomes one compact JSON object on its own
  // line, and invalid UTF-8 in the texts is replaced rather than thrown.
  if (!action_log_.empty()) {
    const nlohmann::json line = {{"wall_ms", wall_clock_ms()},
                                 {"ax", action.what},
                                 {"element", nodes_[action.node - 1].name},
                                 {"result", static_cast<int>(action.result)}};
    append_sim_log_line(action_log_, line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
  // The in-memory record for actions() is kept whether or not a log is set.
  actions_.push_back(std::move(action));
}

void SimAccessibilityTree::set_action_log(std::string path) {
  std::lock_guard lock(mutex_);
  action_log_ = std::move(path);
}

void SimAccessibilityTree::move_focus_locked(AxNodeId id) {
  // Focus belongs to the application registered for the node's pid. A node with no such
  // application, such as the system-wide element under pid 0 when no application uses pid 0, is
  // left alone.
  auto app = applications_.find(nodes_[id - 1].pid);
  if (app == applications_.end()) return;
  Node& application = nodes_[app->second - 1];
  // If the previous focus is stored as a non-zero reference, that node gets AXFocused=false, so
  // the old and new focus do not both read true after this move.
  if (auto old = application.attributes.find("AXFocusedUIElement"); old != application.attributes.end()) {
    if (const auto* ref = std::get_if<SimAxNodeRef>(&old->second); ref != nullptr && ref->node != 0) {
      nodes_[ref->node - 1].attributes.insert_or_assign("AXFocused", false);
    }
  }
  application.attributes.insert_or_assign("AXFocusedUIElement", SimAxNodeRef{id});
  nodes_[id - 1].attributes.insert_or_assign("AXFocused", true);
}

void SimAccessibilityTree::set_bounds_for_range(AxNodeId node, AxRect bounds) {
  std::lock_guard lock(mutex_);
  nodes_[node - 1].bounds_for_range = bounds;
}

void SimAccessibilityTree::set_focus_unconfirmed(AxNodeId node, bool unconfirmed) {
  std::lock_guard lock(mutex_);
  nodes_[node - 1].focus_unconfirmed = unconfirmed;
}

AxResult<std::vector<std::string>> SimAccessibilityTree::copy_action_names(const AxElement& element) {
  std::lock_guard lock(mutex_);
  if (AxError error = enter(element.ref(), "actions"); error != AxError::Success)
    return std::unexpected(error);
  return nodes_[element.ref() - 1].actions;
}

AxError SimAccessibilityTree::perform_action(const AxElement& element, std::string_view action) {
  std::lock_guard lock(mutex_);
  AxError result = enter(element.ref(), "perform " + std::string(action));
  if (result == AxError::Success) {
    const auto& names = nodes_[element.ref() - 1].actions;
    // The action must be one of those listed by set_actions. This check runs only after enter, so
    // a scripted error takes precedence over ActionUnsupported.
    if (std::find(names.begin(), names.end(), action) == names.end()) result = AxError::ActionUnsupported;
  }
  // Recorded with the bare action name, whatever the result.
  record_action_locked({element.ref(), std::string(action), result});
  return result;
}

AxResult<AxElement> SimAccessibilityTree::copy_element_at_position(const AxElement& through, float x,
                                                                   float y) {
  std::lock_guard lock(mutex_);
  // Stored before enter, so last_position_asked reports the point even when the call fails.
  last_position_ = AxPoint{x, y};
  if (AxError error = enter(through.ref(), "position"); error != AxError::Success)
    return std::unexpected(error);
  if (at_position_ == 0) return std::unexpected(AxError::NoValue);
  // Asked through an application, only a target with the same pid is found; through the
  // system-wide element, any target is. Example: a target in pid 42 asked through pid 7's
  // application gives NoValue.
  if (through.ref() != kSystemWide && nodes_[at_position_ - 1].pid != nodes_[through.ref() - 1].pid) {
    return std::unexpected(AxError::NoValue);
  }
  return hand_out(at_position_);
}

AxResult<std::int32_t> SimAccessibilityTree::pid(const AxElement& element) {
  std::lock_guard lock(mutex_);
  if (AxError error = enter(element.ref(), "pid"); error != AxError::Success) return std::unexpected(error);
  return nodes_[element.ref() - 1].pid;
}

// ---- Script ----

AxNodeId SimAccessibilityTree::add_application(std::int32_t pid, std::string name) {
  std::lock_guard lock(mutex_);
  nodes_.emplace_back();
  // The id is the 1-based position of the new node; a deque keeps earlier nodes where they are as
  // it grows.
  const AxNodeId id = nodes_.size();
  Node& node = nodes_.back();
  node.pid = pid;
  node.attributes.emplace("AXRole", std::string("AXApplication"));
  // Empty names are not indexed, and repeated names are kept side by side in the multimap.
  if (!name.empty()) names_.emplace(name, id);
  node.name = std::move(name);
  // try_emplace keeps the first application for a pid. A second one with the same pid exists as a
  // node, but create_application, focus moves and time-out lookup never reach it.
  applications_.try_emplace(pid, id);
  return id;
}

AxNodeId SimAccessibilityTree::add_child(AxNodeId parent, std::string_view role, std::string name) {
  std::lock_guard lock(mutex_);
  nodes_.emplace_back();
  const AxNodeId id = nodes_.size();
  Node& node = nodes_.back();
  // Children inherit the parent's pid, which ties them to that application for focus, hit testing
  // and time-outs.
  node.pid = nodes_[parent - 1].pid;
  node.parent = parent;
  // An empty role leaves AXRole unset; the fixture loader passes an empty role and sets AXRole
  // from the spec afterwards.
  if (!role.empty()) node.attributes.emplace("AXRole", std::string(role));
  if (!name.empty()) names_.emplace(name, id);
  node.name = std::move(name);
  nodes_[parent - 1].children.push_back(id);
  return id;
}

// Like the other scripting setters, this indexes nodes_ directly and expects an id returned by
// add_application, add_child or system_wide_node.
void SimAccessibilityTree::set_attribute(AxNodeId node, std::string_view attribute, SimAxValue value) {
  std::lock_guard lock(mutex_);
  nodes_[node - 1].attributes.insert_or_assign(std::string(attribute), std::move(value));
}

void SimAccessibilityTree::set_settable(AxNodeId node, std::string_view attribute, bool settable) {
  std::lock_guard lock(mutex_);
  if (settable) {
    nodes_[node - 1].settable.emplace(attribute);
  } else {
    nodes_[node - 1].settable.erase(std::string(attribute));
  }
}

void SimAccessibilityTree::set_actions(AxNodeId node, std::vector<std::string> actions) {
  std::lock_guard lock(mutex_);
  nodes_[node - 1].actions = std::move(actions);
}

void SimAccessibilityTree::fail(AxNodeId node, std::string_view call, AxError error) {
  std::lock_guard lock(mutex_);
  auto& failures = nodes_[node - 1].failures;
  // Success clears any scripted failure for that call instead of storing it.
  if (error == AxError::Success) {
    failures.erase(std::string(call));
  } else {
    failures.insert_or_assign(std::string(call), error);
  }
}

void SimAccessibilityTree::set_cost_ms(AxNodeId node, std::uint64_t cost_ms) {
  std::lock_guard lock(mutex_);
  nodes_[node - 1].cost_ms = cost_ms;
}

void SimAccessibilityTree::set_hang(AxNodeId node, bool hang) {
  std::lock_guard lock(mutex_);
  nodes_[node - 1].hang = hang;
}

void SimAccessibilityTree::set_call_cost_ms(std::uint64_t cost_ms) {
  std::lock_guard lock(mutex_);
  call_cost_ms_ = cost_ms;
}

void SimAccessibilityTree::set_system_wide_available(bool available) {
  std::lock_guard lock(mutex_);
  system_wide_available_ = available;
}

// Id 0 turns hit testing off, and copy_element_at_position then answers NoValue.
void SimAccessibilityTree::set_element_at_position(AxNodeId node) {
  std::lock_guard lock(mutex_);
  at_position_ = node;
}

// ---- Inspect ----

AxNodeId SimAccessibilityTree::node(std::string_view name) const {
  std::lock_guard lock(mutex_);
  auto it = names_.find(name);
  // With duplicate names, find returns one of the matching ids; 0 means no node has the name.
  return it == names_.end() ? 0 : it->second;
}

AxElement SimAccessibilityTree::handle(AxNodeId node) {
  std::lock_guard lock(mutex_);
  // Unlike the scripting setters, this checks the id range, then hands out one counted reference.
  return node == 0 || node > nodes_.size() ? AxElement{} : hand_out(node);
}

std::size_t SimAccessibilityTree::node_count() const {
  std::lock_guard lock(mutex_);
  return nodes_.size();
}

std::optional<SimAxValue> SimAccessibilityTree::attribute(AxNodeId node, std::string_view attribute) const {
  std::lock_guard lock(mutex_);
  // Only stored attributes are reported here, not the derived AXChildren or AXParent.
  const auto& attributes = nodes_[node - 1].attributes;
  auto it = attributes.find(attribute);
  if (it == attributes.end()) return std::nullopt;
  return it->second;
}

std::vector<SimAxAction> SimAccessibilityTree::actions() const {
  std::lock_guard lock(mutex_);
  return actions_;
}

std::vector<SimAxTimeout> SimAccessibilityTree::timeouts() const {
  std::lock_guard lock(mutex_);
  return timeouts_;
}

std::size_t SimAccessibilityTree::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::optional<AxPoint> SimAccessibilityTree::last_position_asked() const {
  std::lock_guard lock(mutex_);
  return last_position_;
}

// ---- Fixtures ----

namespace {

using nlohmann::json;

// A ref or refs value whose target names are resolved only after the whole fixture is built, since
// a name may belong to a node that comes later.
struct PendingRefs {
  AxNodeId node;
  std::string attribute;
  std::vector<std::string> names;
  // True for refs, which are stored as a node list; false for a single ref.
  bool list;
};

struct Loader {
  SimAccessibilityTree& tree;
  std::vector<PendingRefs> pending;

  // Converts one fixture value. For ref and refs it returns an empty placeholder and queues the
  // names, and the placeholder is overwritten once they are resolved.
  std::expected<SimAxValue, std::string> value_of(AxNodeId node, const std::string& attribute,
                                                  const json& v) {
    if (v.is_string()) return SimAxValue(v.get<std::string>());
    if (v.is_boolean()) return SimAxValue(v.get<bool>());
    if (v.is_number()) return SimAxValue(v.get<double>());
    // Tagged values are one-key objects; an object with more keys, an array or null is unreadable.
    if (v.is_object() && v.size() == 1) {
      const std::string key = v.begin().key();
      const json& inner = v.begin().value();
      if ((key == "point" || key == "size") && inner.is_array() && inner.size() == 2 &&
          inner[0].is_number() && inner[1].is_number()) {
        const double a = inner[0].get<double>();
        const double b = inner[1].get<double>();
        return key == "point" ? SimAxValue(AxPoint{a, b}) : SimAxValue(AxSize{a, b});
      }
      if (key == "ref" && inner.is_string()) {
        pending.push_back({node, attribute, {inner.get<std::string>()}, false});
        return SimAxValue(SimAxNodeRef{});
      }
      if (key == "refs" && inner.is_array()) {
        std::vector<std::string> names;
        for (const json& n : inner) {
          if (!n.is_string()) return std::unexpected("\"refs\" of " + attribute + " holds a non-text");
          names.push_back(n.get<std::string>());
        }
        pending.push_back({node, attribute, std::move(names), true});
        return SimAxValue(SimAxNodeList{});
      }
      // Any value under "other" is accepted.
      if (key == "other") return SimAxValue(AxOtherValue{});
    }
    return std::unexpected("unreadable value of " + attribute);
  }

  std::expected<void, std::string> fill(AxNodeId id, const json& spec) {
    static const std::pair<const char*, const char*> kShorthands[] = {{"role", "AXRole"},
                                                                      {"subrole", "AXSubrole"},
                                                                      {"id", "AXIdentifier"},
                                                                      {"title", "AXTitle"},
                                                                      {"desc", "AXDescription"},
                                                                      {"help", "AXHelp"},
                                                                      {"placeholder", "AXPlaceholderValue"},
                                                                      {"value", "AXValue"}};
    // Shorthand keys map to their AX attributes and must be texts, e.g. "title": "Save" sets
    // AXTitle.
    for (const auto& [key, attribute] : kShorthands) {
      if (spec.contains(key)) {
        if (!spec[key].is_string()) return std::unexpected(std::string(key) + " is not a text");
        tree.set_attribute(id, attribute, spec[key].get<std::string>());
      }
    }
    if (spec.contains("frame")) {
      const json& f = spec["frame"];
      // frame [10, 20, 300, 40] becomes AXPosition (10, 20) and AXSize (300, 40).
      if (!f.is_array() || f.size() != 4) return std::unexpected("frame needs four numbers");
      for (const json& n : f) {
        if (!n.is_number()) return std::unexpected("frame needs four numbers");
      }
      tree.set_attribute(id, "AXPosition", AxPoint{f[0].get<double>(), f[1].get<double>()});
      tree.set_attribute(id, "AXSize", AxSize{f[2].get<double>(), f[3].get<double>()});
    }
    if (spec.contains("attrs")) {
      if (!spec["attrs"].is_object()) return std::unexpected("attrs is not an object");
      // attrs are applied after the shorthands and the frame, so an attrs entry for the same
      // attribute wins.
      for (const auto& [attribute, v] : spec["attrs"].items()) {
        auto value = value_of(id, attribute, v);
        if (!value) return std::unexpected(value.error());
        tree.set_attribute(id, attribute, std::move(*value));
      }
    }
    if (spec.contains("settable")) {
      for (const json& a : spec["settable"]) {
        if (!a.is_string()) return std::unexpected("settable holds a non-text");
        tree.set_settable(id, a.get<std::string>());
      }
    }
    if (spec.contains("actions")) {
      std::vector<std::string> actions;
      for (const json& a : spec["actions"]) {
        if (!a.is_string()) return std::unexpected("actions holds a non-text");
        actions.push_back(a.get<std::string>());
      }
      tree.set_actions(id, std::move(actions));
    }
    if (spec.contains("fail")) {
      for (const auto& [call, error] : spec["fail"].items()) {
        if (!error.is_number_integer()) return std::unexpected("fail needs error numbers");
        // Error numbers are cast to AxError as given, so fail applies its Success rule to them
        // too.
        tree.fail(id, call, static_cast<AxError>(error.get<std::int32_t>()));
      }
    }
    // A value of the wrong type here throws a json exception, which load_json turns into an error
    // text.
    if (spec.contains("cost_ms")) tree.set_cost_ms(id, spec["cost_ms"].get<std::uint64_t>());
    if (spec.value("hang", false)) tree.set_hang(id, true);
    if (spec.contains("children")) {
      if (!spec["children"].is_array()) return std::unexpected("children is not an array");
      for (const json& child : spec["children"]) {
        if (!child.is_object()) return std::unexpected("a child is not an object");
        // repeat n adds n separate children from the same spec, all under the same name; a repeat
        // of 0 or less adds none.
        const int repeat = child.value("repeat", 1);
        for (int i = 0; i < repeat; ++i) {
          // The child is created without a role and then filled recursively from its own spec, its
          // children included.
          const AxNodeId child_id = tree.add_child(id, {}, child.value("name", std::string()));
          // The first error stops the load, and nodes already added stay in the tree.
          if (auto filled = fill(child_id, child); !filled) return filled;
        }
      }
    }
    return {};
  }
};

}  // namespace

std::expected<void, std::string> SimAccessibilityTree::load_json(std::string_view text) {
  try {
    // Parse and type errors from the json library, including a missing pid through at(), are
    // caught below and returned as text.
    const json doc = json::parse(text);
    // The loader only calls public methods, and each of them takes the non-recursive mutex, so
    // load_json must not hold it.
    Loader loader{*this, {}};
    for (const json& app : doc.value("applications", json::array())) {
      const AxNodeId id =
          add_application(app.at("pid").get<std::int32_t>(), app.value("name", std::string()));
      if (auto filled = loader.fill(id, app); !filled) return filled;
    }
    // References are resolved after all applications are built. A missing name fails the load at
    // this point, with every node already added.
    for (const PendingRefs& refs : loader.pending) {
      std::vector<AxNodeId> ids;
      for (const std::string& name : refs.names) {
        const AxNodeId id = node(name);
        if (id == 0) return std::unexpected("no node named " + name);
        ids.push_back(id);
      }
      if (refs.list) {
        set_attribute(refs.node, refs.attribute, SimAxNodeList{std::move(ids)});
      } else {
        set_attribute(refs.node, refs.attribute, SimAxNodeRef{ids.front()});
      }
    }
    // Top-level settings are applied last, and at_position must name an existing node.
    if (doc.contains("at_position")) {
      const AxNodeId id = node(doc["at_position"].get<std::string>());
      if (id == 0) return std::unexpected("no node named for at_position");
      set_element_at_position(id);
    }
    if (doc.contains("call_cost_ms")) set_call_cost_ms(doc["call_cost_ms"].get<std::uint64_t>());
    if (doc.contains("system_wide")) set_system_wide_available(doc["system_wide"].get<bool>());
    return {};
  } catch (const json::exception& e) {
    return std::unexpected(std::string("fixture: ") + e.what());
  }
}

}  // namespace zx
