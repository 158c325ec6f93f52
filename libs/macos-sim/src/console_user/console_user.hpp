#pragma once

// The user logged in at the console, as the system configuration store reports it. The daemon serves
// only that user. This machine has no console session store: the system port answers none, so every
// peer is refused; tests and the test daemon use the twin.

#include <atomic>
#include <optional>

namespace zx {

class ConsoleUser {
 public:
  virtual ~ConsoleUser() = default;
  virtual std::optional<unsigned> console_user_uid() const = 0;
};

class SystemConsoleUser final : public ConsoleUser {
 public:
  std::optional<unsigned> console_user_uid() const override;
};

// A console user tests set (none until set).
class ConsoleUserTwin final : public ConsoleUser {
 public:
  explicit ConsoleUserTwin(std::optional<unsigned> uid = std::nullopt) { set(uid); }
  void set(std::optional<unsigned> uid) {
    uid_ = uid.value_or(0);
    present_ = uid.has_value();
  }
  std::optional<unsigned> console_user_uid() const override {
    if (!present_) return std::nullopt;
    return uid_.load();
  }

 private:
  std::atomic<unsigned> uid_{0};
  std::atomic<bool> present_{false};
};

}  // namespace zx
