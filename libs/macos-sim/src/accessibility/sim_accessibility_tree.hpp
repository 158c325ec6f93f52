#pragma once

// The in-memory twin of the accessibility port. Tests build element trees (from small JSON fixtures or
// node by node), make single calls fail, give calls a cost on the clock (a hanging element costs its
// messaging time-out), and read back the time-outs set, the actions performed and the live references.
//
// Fixture form: {"applications": [node...], "at_position": name, "call_cost_ms": n,
// "system_wide": false}. A node: {"name", "pid" (applications), "role", "subrole", "id", "title",
// "desc", "help", "placeholder", "value", "frame": [x, y, w, h], "attrs": {AXName: value},
// "settable": [AXName...], "actions": [name...], "fail": {call: error number}, "cost_ms", "hang",
// "repeat": n, "children": [node...]}. Attribute values: a text, a boolean, a number, {"point": [x, y]},
// {"size": [w, h]}, {"ref": name}, {"refs": [name...]}, {"other": true}. AXChildren and AXParent follow
// the tree unless "attrs" overrides them. Failure keys: an attribute name (copying it), "settable
// AXName", "set AXName", "perform AXName", "actions", "pid", "position", "timeout".

#include <atomic>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "accessibility/accessibility_tree.hpp"
#include "base/clock.hpp"

namespace zx {

using AxNodeId = std::uintptr_t;  // 0: none

struct SimAxNodeRef {
  AxNodeId node = 0;
  bool operator==(const SimAxNodeRef&) const = default;
};
struct SimAxNodeList {
  std::vector<AxNodeId> nodes;
  bool operator==(const SimAxNodeList&) const = default;
};
// A stored attribute value: elements are kept as node ids, so stored values hold no references.
using SimAxValue = std::variant<AxOtherValue, std::string, bool, double, SimAxNodeRef, SimAxNodeList, AxPoint,
                                AxSize, AxTextRange, AxRect>;

// One call the program made that changes something: a set attribute ("AXFocused=true") or an action
// ("AXPress"), with its answer.
struct SimAxAction {
  AxNodeId node = 0;
  std::string what;
  AxError result = AxError::Success;
  bool operator==(const SimAxAction&) const = default;
};

struct SimAxTimeout {
  AxNodeId node = 0;
  float seconds = 0.0f;
  bool operator==(const SimAxTimeout&) const = default;
};

class SimAccessibilityTree final : public AccessibilityTree, private AxRefOwner {
 public:
  // `clock`, when given, is advanced (through sleep_ms) by each call's cost; it must outlive the twin.
  explicit SimAccessibilityTree(bool trusted = true, Clock* clock = nullptr);
  ~SimAccessibilityTree() override;

  bool is_process_trusted() override { return trusted_.load(); }
  void prompt_trust() override { prompts_.fetch_add(1); }
  AxElement create_system_wide() override;
  AxElement create_application(std::int32_t pid) override;
  AxError set_messaging_timeout(const AxElement& element, float seconds) override;
  AxResult<AxValue> copy_attribute_value(const AxElement& element, std::string_view attribute) override;
  AxResult<AxRect> copy_bounds_for_range(const AxElement& element, AxTextRange range) override;
  AxResult<bool> is_attribute_settable(const AxElement& element, std::string_view attribute) override;
  AxError set_attribute_bool(const AxElement& element, std::string_view attribute, bool value) override;
  AxResult<std::vector<std::string>> copy_action_names(const AxElement& element) override;
  AxError perform_action(const AxElement& element, std::string_view action) override;
  AxResult<AxElement> copy_element_at_position(const AxElement& through, float x, float y) override;
  AxResult<std::int32_t> pid(const AxElement& element) override;

  // ---- Script ----
  void set_trusted(bool trusted) { trusted_.store(trusted); }
  int prompts() const { return prompts_.load(); }
  // Adds the trees of a fixture; an error names what is wrong with it.
  std::expected<void, std::string> load_json(std::string_view text);
  AxNodeId add_application(std::int32_t pid, std::string name = {});
  AxNodeId add_child(AxNodeId parent, std::string_view role, std::string name = {});
  void set_attribute(AxNodeId node, std::string_view attribute, SimAxValue value);
  void set_settable(AxNodeId node, std::string_view attribute, bool settable = true);
  void set_actions(AxNodeId node, std::vector<std::string> actions);
  // `call` as in the fixture form; AxError::Success removes the failure.
  void fail(AxNodeId node, std::string_view call, AxError error);
  void set_cost_ms(AxNodeId node, std::uint64_t cost_ms);
  void set_hang(AxNodeId node, bool hang);
  void set_call_cost_ms(std::uint64_t cost_ms);
  void set_system_wide_available(bool available);
  // What AXBoundsForRange answers for any range of the node (the failure key is "AXBoundsForRange").
  void set_bounds_for_range(AxNodeId node, AxRect bounds);
  // Setting AXFocused to true on a settable element moves its application's AXFocusedUIElement to it;
  // an unconfirmed node accepts the call and keeps the focus where it was (refusing is `fail`).
  void set_focus_unconfirmed(AxNodeId node, bool unconfirmed = true);
  // What hit testing answers (through the system-wide element, or an application of the node's pid).
  void set_element_at_position(AxNodeId node);
  // Appends every set attribute and performed action to `path` too, one JSON line each ("wall_ms", "ax"
  // as in `actions()`, the node's "element" name, "result"): the event log of an end-to-end test.
  void set_action_log(std::string path);

  // ---- Inspect ----
  AxNodeId node(std::string_view name) const;  // 0 when no node has that name
  // A new reference to the node, as the platform hands out for an element a test points at.
  AxElement handle(AxNodeId node);
  std::size_t node_count() const;
  AxNodeId system_wide_node() const { return kSystemWide; }
  std::optional<SimAxValue> attribute(AxNodeId node, std::string_view attribute) const;
  std::vector<SimAxAction> actions() const;
  std::vector<SimAxTimeout> timeouts() const;
  std::size_t calls() const;
  // References handed out and not yet released.
  long live_references() const { return live_.load(); }
  std::optional<AxPoint> last_position_asked() const;

 private:
  struct Node;
  static constexpr AxNodeId kSystemWide = 1;

  void retain(std::uintptr_t ref) noexcept override;
  void release(std::uintptr_t ref) noexcept override;
  bool same_element(std::uintptr_t a, std::uintptr_t b) const noexcept override;
  std::size_t element_hash(std::uintptr_t ref) const noexcept override;

  AxElement hand_out(AxNodeId id);  // one new reference (caller holds the lock)
  AxValue to_value(const SimAxValue& value);
  // Counts the call, charges its cost and answers the scripted failure or time-out, if any.
  AxError enter(AxNodeId id, const std::string& call);
  float effective_timeout(const Node& node) const;
  void move_focus_locked(AxNodeId id);
  void record_action_locked(SimAxAction action);

  mutable std::mutex mutex_;
  std::deque<Node> nodes_;  // id - 1; a deque, so large trees grow without moving nodes
  std::multimap<std::string, AxNodeId, std::less<>> names_;
  std::map<std::int32_t, AxNodeId> applications_;
  std::vector<SimAxAction> actions_;
  std::string action_log_;
  std::vector<SimAxTimeout> timeouts_;
  AxNodeId at_position_ = 0;
  std::optional<AxPoint> last_position_;
  std::uint64_t call_cost_ms_ = 0;
  std::size_t calls_ = 0;
  bool system_wide_available_ = true;
  Clock* clock_;
  std::atomic<bool> trusted_;
  std::atomic<int> prompts_{0};
  std::atomic<long> live_{0};
};

}  // namespace zx
