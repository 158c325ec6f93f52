#pragma once

// The updater's HTTP access: the client settings, one GET exchange on libcurl's multi interface that the
// caller drives in short rounds (so cancelling, the head-only time-out of a try and the body pieces share
// one loop), the capped body reader, the detached-signature address and the download with mirror fallback.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updater/updater_config.hpp"

namespace zx {

// The longest single wait of the network loop; a stop request is seen at least this often.
inline constexpr std::uint64_t kNetworkTickMs = 25;

struct UpdateHttpClient {
  std::string user_agent;
  std::uint64_t connect_timeout_ms = 0;
  std::uint64_t request_timeout_ms = 0;  // whole request, body included
  std::optional<std::string> ca_file;
};

// "Zentravox/" + version, connect time-out from `net`, the given whole-request time-out, system trust
// (or the test authority of `net`). Fails with "初始化网络客户端失败：" and the library's text.
std::expected<UpdateHttpClient, std::string> build_update_http_client(std::string_view version,
                                                                      std::uint64_t request_timeout_ms,
                                                                      const UpdaterNetSettings& net);

// One GET request in flight. Redirects are followed only to https (at most 10); no Accept-Encoding is
// sent. Nothing happens between calls of pump().
class HttpExchange {
 public:
  static std::expected<std::unique_ptr<HttpExchange>, std::string> start(
      const UpdateHttpClient& client, const std::string& url, const std::vector<std::string>& headers = {});
  ~HttpExchange();
  HttpExchange(const HttpExchange&) = delete;
  HttpExchange& operator=(const HttpExchange&) = delete;

  // Moves the transfer on; waits at most `wait_ms` for the network when nothing is ready.
  void pump(std::uint64_t wait_ms);

  // The final status line and headers have arrived.
  bool head_received() const { return head_; }
  // The transfer is over: the body is complete, or failure() tells why not.
  bool finished() const { return done_; }
  const std::optional<std::string>& failure() const { return failure_; }
  long status() const { return status_; }
  // The body length the response announces, when it announces an exact one.
  std::optional<std::uint64_t> exact_length() const;
  // Hands over the body bytes received since the last call (`out` is emptied first; none waiting leaves
  // it empty). The two buffers are swapped, so a reader that passes the same string keeps both
  // allocations and a large download copies each byte only once.
  void take_body(std::string& out);

 private:
  HttpExchange() = default;
  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self);
  void collect_end();

  void* multi_ = nullptr;
  void* easy_ = nullptr;
  void* header_list_ = nullptr;
  char error_buffer_[256] = {};
  std::string pending_;
  bool paused_ = false;
  bool head_ = false;
  bool done_ = false;
  std::optional<std::string> failure_;
  long status_ = 0;
  // The response block being read (a redirect or interim block is followed by another).
  long block_status_ = 0;
  bool block_location_ = false;
  bool block_chunked_ = false;
  std::optional<std::uint64_t> block_length_;
  std::optional<std::uint64_t> length_;
};

// Called once per round of a network wait with the round's network step: true stops the wait. The step
// waits for the network for at most the given milliseconds.
using NetworkTick = std::function<void(std::uint64_t)>;
using StopPoll = std::function<bool(const NetworkTick&)>;

// A wait nobody stops.
bool never_stop(const NetworkTick& tick);

enum class HeadWait { kHead, kFailed, kTimedOut, kStopped };

// Drives `exchange` until its head arrives, it fails, `timeout_ms` passes (none: only the client's
// own time-outs) or `stop` says so.
HeadWait wait_for_head(HttpExchange& exchange, std::optional<std::uint64_t> timeout_ms, const StopPoll& stop);

// The whole body, at most `limit` bytes: an announced exact length above it is refused before reading,
// and the running count before each piece. Errors: label + "体积超出安全限制", or "读取" + label + "失败："
// and the transport's text.
std::expected<std::string, std::string> read_body_capped(HttpExchange& exchange, std::size_t limit,
                                                         std::string_view label);

// ".sig" before the first "?", else before the first "#", else at the end.
std::string signature_url_for(std::string_view url);

// The requested address, then (on the web host) each mirror prefix followed by the whole address.
std::vector<std::string> mirror_candidates(std::string_view url, const UpdaterConfig& config);

struct MirrorFailure {
  bool stopped = false;
  std::string text;  // "直连和备用线路都没下载成功：" and the last try's failure
};

// The first try that answers 2xx, with its body unread. Tries run one after another, the first with the
// short head time-out, every later one with the long one.
std::expected<std::unique_ptr<HttpExchange>, MirrorFailure> download_with_mirrors(
    const UpdateHttpClient& client, std::string_view url, const UpdaterConfig& config,
    const StopPoll& stop = never_stop);

}  // namespace zx
