#pragma once

// A scripted stand-in for the root helper daemon on a UNIX socket in a scratch folder. Each accepted
// connection plays the next session script (send a line, wait for a request type, stay silent, close);
// a connection without a script left, or a script that ends without closing, only records requests
// until the client closes. Every request line is recorded in order.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zx::testing {

class FakeHelperDaemon {
 public:
  struct Step {
    enum class Kind { Send, Expect, Silent, Close } kind;
    std::string text;  // the line to send, or the request type to wait for
    int real_ms = 0;   // how long to stay silent
  };
  static Step send(std::string line) { return {Step::Kind::Send, std::move(line), 0}; }
  static Step expect(std::string type) { return {Step::Kind::Expect, std::move(type), 0}; }
  static Step silent(int real_ms) { return {Step::Kind::Silent, {}, real_ms}; }
  static Step close() { return {Step::Kind::Close, {}, 0}; }

  // `listening` false: bound only, as a daemon that is starting, until `listen`.
  explicit FakeHelperDaemon(bool listening = true) {
    char pattern[] = "/tmp/zx-helper-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    path_ = dir_ + "/helper.sock";
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::abort();
    if (listening) listen();
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeHelperDaemon() {
    stopping_ = true;
    thread_.join();
    ::close(listener_);
    std::filesystem::remove_all(dir_);
  }

  void listen() {
    if (::listen(listener_, 8) != 0) std::abort();
    listening_ = true;
  }
  const std::string& path() const { return path_; }
  void add_session(std::vector<Step> script) {
    std::lock_guard lock(mutex_);
    scripts_.push_back(std::move(script));
  }
  // Runs on the daemon's thread when it accepts a connection.
  void on_accept(std::function<void()> callback) {
    std::lock_guard lock(mutex_);
    on_accept_ = std::move(callback);
  }
  int sessions() const { return sessions_.load(); }
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::size_t count(std::string_view type) const {
    const std::string marker = "\"type\":\"" + std::string(type) + "\"";
    std::size_t n = 0;
    for (const auto& line : requests()) n += line.find(marker) != std::string::npos;
    return n;
  }

 private:
  void serve() {
    while (!stopping_) {
      if (!listening_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      pollfd ready{listener_, POLLIN, 0};
      if (::poll(&ready, 1, 20) <= 0) continue;
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::vector<Step> script;
      std::function<void()> callback;
      {
        std::lock_guard lock(mutex_);
        if (!scripts_.empty()) {
          script = std::move(scripts_.front());
          scripts_.pop_front();
        }
        callback = on_accept_;
      }
      ++sessions_;
      if (callback) callback();
      play(fd, script);
    }
  }

  // Reads what is there for up to `ms`; false at the client's end of stream.
  bool read_for(int fd, int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!stopping_) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return true;
      pollfd ready{fd, POLLIN, 0};
      if (::poll(&ready, 1, static_cast<int>(std::min<long>(left.count(), 20))) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      pending_.append(buffer, static_cast<std::size_t>(n));
      for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
        std::lock_guard lock(mutex_);
        requests_.push_back(pending_.substr(0, end));
        pending_.erase(0, end + 1);
      }
    }
    return false;
  }

  bool seen(std::size_t from, const std::string& type) const {
    const std::string marker = "\"type\":\"" + type + "\"";
    std::lock_guard lock(mutex_);
    for (std::size_t i = from; i < requests_.size(); ++i)
      if (requests_[i].find(marker) != std::string::npos) return true;
    return false;
  }

  void play(int fd, const std::vector<Step>& script) {
    pending_.clear();
    std::size_t from = requests().size();
    bool open = true;
    for (const Step& step : script) {
      if (!open || stopping_) break;
      switch (step.kind) {
        case Step::Kind::Send: {
          const std::string line = step.text + "\n";
          open = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size());
          break;
        }
        case Step::Kind::Expect:
          for (int waited = 0; open && !seen(from, step.text) && waited < 10'000; waited += 10)
            open = read_for(fd, 10);
          from = requests().size();
          break;
        case Step::Kind::Silent:
          open = read_for(fd, step.real_ms);
          break;
        case Step::Kind::Close:
          ::close(fd);
          return;
      }
    }
    while (open && !stopping_) open = read_for(fd, 50);
    ::close(fd);
  }

  std::string dir_;
  std::string path_;
  int listener_ = -1;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> listening_{false};
  std::atomic<int> sessions_{0};
  mutable std::mutex mutex_;
  std::deque<std::vector<Step>> scripts_;
  std::vector<std::string> requests_;
  std::function<void()> on_accept_;
  std::string pending_;
  std::thread thread_;
};

}  // namespace zx::testing
