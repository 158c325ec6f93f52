#pragma once

// A stand-in for the desktop program's side of the control channel: listens on 127.0.0.1, publishes
// ".cli-channel.json" in a configuration directory and serves connections by a script. Used by the
// channel tests and by the command-line client's end-to-end tests.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zx::testing {

class FakeControlServer {
 public:
  enum class Mode {
    Reply,          // answer every request with `reply` (written as given, no newline added)
    CloseSilently,  // read the request, close without answering
    Hang,           // read the request, answer nothing until the server is destroyed
  };

  // `on_request` runs on the server's thread with each request line, before the server answers.
  FakeControlServer(const std::filesystem::path& config_dir, Mode mode, std::string reply = {},
                    std::string token = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
                    std::function<void(const std::string&)> on_request = {})
      : mode_(mode), reply_(std::move(reply)), token_(std::move(token)), on_request_(std::move(on_request)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 8);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    if (::pipe2(stop_pipe_, O_CLOEXEC) != 0) stop_pipe_[0] = stop_pipe_[1] = -1;
    std::filesystem::create_directories(config_dir);
    std::ofstream(config_dir / ".cli-channel.json")
        << R"({"port":)" << port_ << R"(,"token":")" << token_ << R"(","pid":)" << ::getpid() << "}";
    thread_ = std::thread([this] { serve(); });
  }

  FakeControlServer(const FakeControlServer&) = delete;
  FakeControlServer& operator=(const FakeControlServer&) = delete;

  ~FakeControlServer() {
    stopping_ = true;
    if (stop_pipe_[1] >= 0) (void)!::write(stop_pipe_[1], "x", 1);
    thread_.join();
    ::close(listener_);
    if (stop_pipe_[0] >= 0) ::close(stop_pipe_[0]);
    if (stop_pipe_[1] >= 0) ::close(stop_pipe_[1]);
  }

  std::uint16_t port() const { return port_; }
  const std::string& token() const { return token_; }

  // The request lines received so far, without their newline.
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  // Waits for the fd to become readable; false when the server is being stopped.
  bool wait_readable(int fd) {
    while (!stopping_) {
      pollfd entries[2] = {{fd, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
      const int ready = ::poll(entries, 2, -1);
      if (ready < 0) continue;
      if (entries[1].revents != 0) return false;
      if (entries[0].revents != 0) return true;
    }
    return false;
  }

  void serve() {
    while (wait_readable(listener_)) {
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      std::string line;
      char chunk[4096];
      while (line.find('\n') == std::string::npos && wait_readable(connection)) {
        const ssize_t got = ::recv(connection, chunk, sizeof chunk, 0);
        if (got <= 0) break;
        line.append(chunk, static_cast<std::size_t>(got));
      }
      if (const auto end = line.find('\n'); end != std::string::npos) line.resize(end);
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(line);
      }
      if (on_request_) on_request_(line);
      if (mode_ == Mode::Reply) {
        (void)!::send(connection, reply_.data(), reply_.size(), MSG_NOSIGNAL);
      } else if (mode_ == Mode::Hang) {
        pollfd entry{stop_pipe_[0], POLLIN, 0};
        while (!stopping_ && ::poll(&entry, 1, -1) <= 0) {
        }
      }
      ::close(connection);
    }
  }

  Mode mode_;
  std::string reply_;
  std::string token_;
  std::function<void(const std::string&)> on_request_;
  int listener_ = -1;
  int stop_pipe_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
};

}  // namespace zx::testing
