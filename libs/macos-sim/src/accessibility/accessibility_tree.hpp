#pragma once

// The accessibility port: whether this process may control the computer, and the element tree of other
// applications' interfaces as the accessibility interface exposes it (application and system-wide
// elements, attributes, settable queries, actions, hit testing, messaging time-outs). Error numbers are
// those of the platform, so code written against this port reads like code written against it.
//
// Elements are reference-counted handles: a copy retains, destruction releases, so every path that drops
// a handle gives its reference back. The port that issued a handle must outlive it.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace zx {

enum class AxError : std::int32_t {
  Success = 0,
  Failure = -25200,
  IllegalArgument = -25201,
  InvalidUIElement = -25202,
  CannotComplete = -25204,  // also what a call answers when the messaging time-out ran out
  AttributeUnsupported = -25205,
  ActionUnsupported = -25206,
  NotImplemented = -25208,
  ApiDisabled = -25211,
  NoValue = -25212,
};

// Who retains and releases the references it hands out (the platform's retain and release, or the twin's
// counter), and decides whether two references name the same element (the platform's equality, with its
// hash: references naming one element hash alike).
class AxRefOwner {
 public:
  virtual void retain(std::uintptr_t ref) noexcept = 0;
  virtual void release(std::uintptr_t ref) noexcept = 0;
  virtual bool same_element(std::uintptr_t a, std::uintptr_t b) const noexcept = 0;
  virtual std::size_t element_hash(std::uintptr_t ref) const noexcept = 0;

 protected:
  ~AxRefOwner() = default;
};

class AxElement {
 public:
  AxElement() = default;
  // Takes over one reference the owner already retained for the caller (a "create" or "copy" result).
  static AxElement adopt(AxRefOwner& owner, std::uintptr_t ref) {
    AxElement element;
    if (ref != 0) {
      element.owner_ = &owner;
      element.ref_ = ref;
    }
    return element;
  }
  AxElement(const AxElement& other) : owner_(other.owner_), ref_(other.ref_) {
    if (ref_ != 0) owner_->retain(ref_);
  }
  AxElement(AxElement&& other) noexcept
      : owner_(std::exchange(other.owner_, nullptr)), ref_(std::exchange(other.ref_, 0)) {}
  AxElement& operator=(AxElement other) noexcept {
    std::swap(owner_, other.owner_);
    std::swap(ref_, other.ref_);
    return *this;
  }
  ~AxElement() { reset(); }

  void reset() noexcept {
    if (ref_ != 0) owner_->release(ref_);
    owner_ = nullptr;
    ref_ = 0;
  }
  explicit operator bool() const { return ref_ != 0; }
  std::uintptr_t ref() const { return ref_; }

  // The platform's equality of elements (two references may name one element); null equals null.
  friend bool operator==(const AxElement& a, const AxElement& b) {
    if (a.ref_ == 0 || b.ref_ == 0) return a.ref_ == b.ref_;
    return a.owner_ == b.owner_ && a.owner_->same_element(a.ref_, b.ref_);
  }
  // Equal elements hash alike (0 for null).
  std::size_t hash() const noexcept { return ref_ == 0 ? 0 : owner_->element_hash(ref_); }

 private:
  AxRefOwner* owner_ = nullptr;
  std::uintptr_t ref_ = 0;
};

struct AxPoint {
  double x = 0.0;
  double y = 0.0;
  bool operator==(const AxPoint&) const = default;
};

struct AxSize {
  double width = 0.0;
  double height = 0.0;
  bool operator==(const AxSize&) const = default;
};

// A text range (AXSelectedTextRange) and a rectangle (what AXBoundsForRange answers), in the platform's
// value wrappers.
struct AxTextRange {
  std::int64_t location = 0;
  std::int64_t length = 0;
  bool operator==(const AxTextRange&) const = default;
};

struct AxRect {
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;
  bool operator==(const AxRect&) const = default;
};

// A value of a type the program does not read (a dictionary, a range, a URL, an array of texts ...).
struct AxOtherValue {
  bool operator==(const AxOtherValue&) const = default;
};

// An attribute's value as the port hands it over. Texts are UTF-8 as converted from the platform's
// strings; a string the platform cannot convert arrives as bytes that are not valid UTF-8.
using AxValue = std::variant<AxOtherValue, std::string, bool, double, AxElement, std::vector<AxElement>,
                             AxPoint, AxSize, AxTextRange, AxRect>;

template <typename T>
using AxResult = std::expected<T, AxError>;

class AccessibilityTree {
 public:
  virtual ~AccessibilityTree() = default;

  // Whether the user allowed this process to control the computer (asked without a prompt).
  virtual bool is_process_trusted() = 0;
  // Asks the system to show its prompt that leads the user to the Accessibility settings.
  virtual void prompt_trust() = 0;

  // Null when the element cannot be created.
  virtual AxElement create_system_wide() = 0;
  virtual AxElement create_application(std::int32_t pid) = 0;
  // Bounds how long each later call through this element may wait for the application to answer.
  virtual AxError set_messaging_timeout(const AxElement& element, float seconds) = 0;

  // Success with a value; NoValue when the attribute is empty.
  virtual AxResult<AxValue> copy_attribute_value(const AxElement& element, std::string_view attribute) = 0;
  // The screen rectangle of a text range of the element ("AXBoundsForRange").
  virtual AxResult<AxRect> copy_bounds_for_range(const AxElement& element, AxTextRange range) = 0;
  virtual AxResult<bool> is_attribute_settable(const AxElement& element, std::string_view attribute) = 0;
  virtual AxError set_attribute_bool(const AxElement& element, std::string_view attribute, bool value) = 0;
  virtual AxResult<std::vector<std::string>> copy_action_names(const AxElement& element) = 0;
  virtual AxError perform_action(const AxElement& element, std::string_view action) = 0;
  // The deepest element at a screen position, asked through an application or the system-wide element.
  virtual AxResult<AxElement> copy_element_at_position(const AxElement& through, float x, float y) = 0;
  virtual AxResult<std::int32_t> pid(const AxElement& element) = 0;
};

}  // namespace zx
