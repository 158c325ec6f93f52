// phone-test-server --config PATH [--bind ADDR]
//
// The phone server over recording hosts, for end-to-end tests that drive it over real sockets. Prints the
// pairing information as one JSON line, then every host call as one JSON array line (bytes as Base64),
// each flushed. Logs go to standard error. Standard input takes one command per line:
//   status          prints the pairing information again
//   disconnect_all  closes every connection
//   apps_changed    sends the apps list to paired phones
//   stop / start    stops or starts the server (start prints the pairing information or {"error": ...})
// SIGTERM or SIGINT: stop, exit 0.

#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/clock.hpp"
#include "base/log.hpp"
#include "config/phone_config.hpp"
#include "json/json_writer.hpp"
#include "pairing/pairing_info.hpp"
#include "server/phone_server.hpp"
#include "support/recording_hosts.hpp"

namespace {

std::mutex g_out_mutex;

void print_line(const std::string& line) {
  std::lock_guard lock(g_out_mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

class StderrSink final : public zx::LogSink {
 public:
  bool enabled(zx::LogLevel, std::string_view) const override { return true; }
  void log(const zx::LogRecord& record) override {
    std::lock_guard lock(mutex_);
    std::string line = std::string(zx::log_level_name(record.level)) + " " + std::string(record.target) +
                       " " + std::string(record.message) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }

 private:
  std::mutex mutex_;
};

int usage() {
  std::fputs("usage: phone-test-server --config PATH [--bind ADDR]\n", stderr);
  return 2;
}

void print_start(zx::PhoneServer& server) {
  auto started = server.start();
  if (started) {
    print_line(zx::phone_status_to_json_text(*started));
  } else {
    print_line(zx::json_to_compact(nlohmann::json{{"error", started.error()}}));
    print_line(zx::phone_status_to_json_text(zx::lan_pairing_info(*server.state())));
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string config_path;
  std::string bind_addr;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--config" && i + 1 < argc) {
      config_path = argv[++i];
    } else if (arg == "--bind" && i + 1 < argc) {
      bind_addr = argv[++i];
    } else {
      return usage();
    }
  }
  if (config_path.empty()) return usage();

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  zx::install_log_sink(std::make_shared<StderrSink>(), zx::LogLevel::Debug);
  auto calls = std::make_shared<zx::testing::HostCallLog>();
  auto input_host = std::make_shared<zx::testing::RecordingInputHost>(calls);
  auto voice_host = std::make_shared<zx::testing::RecordingVoiceHost>(calls);
  static zx::StartRelativeClock clock(zx::system_clock());
  auto server = zx::new_phone_server_state(zx::load_phone_config(config_path), config_path, input_host,
                                           voice_host, clock);
  if (!bind_addr.empty()) server->state()->bind_addr = bind_addr;

  print_start(*server);
  calls->set_sink([](const nlohmann::json& call) { print_line(zx::json_to_compact(call)); });

  std::thread([&server] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line == "status") {
        print_line(zx::phone_status_to_json_text(zx::lan_pairing_info(*server->state())));
      } else if (line == "disconnect_all") {
        zx::disconnect_all_phones(*server->state());
      } else if (line == "apps_changed") {
        zx::broadcast_apps_changed(*server->state());
      } else if (line == "stop") {
        server->stop();
      } else if (line == "start") {
        print_start(*server);
      }
    }
  }).detach();

  int received = 0;
  sigwait(&signals, &received);
  server->stop();
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(0);
}
