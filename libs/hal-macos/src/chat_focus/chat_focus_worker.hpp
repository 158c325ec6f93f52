#pragma once

// The chat-focus worker: puts the keyboard focus into the front chat application's composer when asked
// (on a switch to it, or at once for dictation), scrolls its chat history, and keeps a status per
// application. `ChatFocusWorker` is the worker's state and steps, driven with `now` (tests call it
// directly); `run_chat_focus_worker` is the thin thread body around it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "accessibility/ax_ports.hpp"
#include "backend/backend_records.hpp"
#include "base/channel.hpp"
#include "chat_focus/chat_focus_codes.hpp"
#include "chat_focus/composer_search.hpp"
#include "keys/key_output.hpp"
#include "model/action.hpp"

namespace zx {

inline constexpr std::uint64_t kChatFocusBusyWakeMs = 150;
inline constexpr std::uint64_t kChatFocusIdleWakeMs = 5000;
inline constexpr std::uint64_t kChatFocusGiveUpMs = 6000;
inline constexpr std::uint64_t kChatFocusConfirmMs = 1600;
inline constexpr std::uint64_t kFocusNowWaitMs = 350;
inline constexpr float kWorkerAxTimeoutSeconds = 0.08f;

struct FocusRequest {
  std::string app;
  std::optional<UiElementSpec> composer;
};
struct FocusNowRequest {
  std::shared_ptr<Channel<bool>> reply;
  std::optional<std::string> app;  // nothing: the frontmost application
  std::optional<UiElementSpec> composer;
  std::shared_ptr<std::atomic<bool>> abandoned;
};
struct ScrollRequest {
  std::string app;
  std::optional<UiElementSpec> history;
  std::optional<UiElementSpec> composer;
  bool up = false;
};
struct ForgetRequest {
  std::string app;
};
using ChatFocusWorkerRequest = std::variant<FocusRequest, FocusNowRequest, ScrollRequest, ForgetRequest>;

// The statuses the worker publishes and the backend reads, ordered by application key.
struct ChatFocusStatusList {
  std::mutex mutex;
  std::map<std::string, ChatFocusStatus> entries;
};

// What the worker acts through. `natural_scroll` and `wall_ms` are the backend's; `log` appends a line to
// "chat-focus.log" (tests collect the lines).
struct ChatFocusPorts {
  AxPorts ax;
  KeyOutput keys;
  std::function<bool()> natural_scroll;
  std::function<std::uint64_t()> wall_ms;
  std::function<void(std::string_view)> log;
};

// The five combined-session counters: key-down, left, right and other mouse-down, scroll-wheel.
struct ActivitySnapshot {
  std::array<std::uint32_t, 5> counts{};
  bool operator==(const ActivitySnapshot&) const = default;
};
ActivitySnapshot take_activity_snapshot(EventPoster& events);

enum class FocusPlace { OnComposer, Editing, Blocked, Elsewhere, Unknown };
// Where the focused element lies, walking up at most 128 elements.
FocusPlace classify_focus(AccessibilityTree& ax, const AxElement& focused, const AxElement& window,
                          const AxElement& composer);

class ChatFocusWorker {
 public:
  ChatFocusWorker(ChatFocusPorts ports, std::shared_ptr<ChatFocusStatusList> statuses);
  ~ChatFocusWorker();
  ChatFocusWorker(const ChatFocusWorker&) = delete;
  ChatFocusWorker& operator=(const ChatFocusWorker&) = delete;

  void handle(ChatFocusWorkerRequest request, std::uint64_t now);
  void tick_focus_session(std::uint64_t now);
  // Writes the pending log lines and, when there were any, publishes the changed statuses.
  void flush();
  // A session or confirmation waits: the loop wakes every 150 ms instead of every 5 s.
  bool busy() const { return session_.has_value() || confirmation_.has_value(); }
  std::size_t cached_apps() const { return cache_.size(); }

 private:
  struct FocusSession {
    std::string app;
    ActivitySnapshot activity;
    std::optional<UiElementSpec> composer;
    std::uint64_t started_ms = 0;
    std::uint64_t next_attempt_ms = 0;
    unsigned attempt = 0;
  };
  struct PendingConfirmation {
    std::string app;
    ActivitySnapshot activity;
    AxElement composer;
    std::uint64_t requested_ms = 0;
  };
  struct FrontApp {
    std::int32_t pid = 0;
    std::string bundle_id;
    AxElement element;
  };

  void handle_focus(FocusRequest request, std::uint64_t now);
  void handle_focus_now(FocusNowRequest request, std::uint64_t now);
  void abandon_focus_session(std::uint64_t now);
  void finish(const std::string& app, ChatFocusCode code, std::uint64_t since, std::uint64_t now);
  void record(const std::string& app, ChatFocusCode code) { local_[app] = code; }
  bool front_unchanged(const std::string& app, const ActivitySnapshot& activity);
  std::optional<FrontApp> front_app_element(std::string_view app);
  bool focus_confirmed(std::string_view app, const AxElement& composer);
  void ensure_enhanced_ui(const FrontApp& front);
  bool request_ax_focus(const AxElement& composer);

  ChatFocusPorts ports_;
  std::shared_ptr<ChatFocusStatusList> statuses_;
  std::optional<FocusSession> session_;
  std::optional<PendingConfirmation> confirmation_;
  ComposerCache cache_;
  std::map<std::string, ChatFocusCode> local_;
  std::set<std::int32_t> enhanced_;
  std::vector<std::string> pending_;
};

// The thread body: waits for requests (150 ms while busy, else 5 s) on the clock's scale, ticks on a
// time-out, and ends when the channel is closed.
void run_chat_focus_worker(Channel<ChatFocusWorkerRequest>& requests, ChatFocusPorts ports,
                           std::shared_ptr<ChatFocusStatusList> statuses, Clock& clock);

}  // namespace zx
