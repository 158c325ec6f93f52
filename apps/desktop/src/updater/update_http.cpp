/*
 * Builds the updater's HTTP client settings and runs each GET request as a libcurl easy handle
 * inside its own multi handle, which moves forward only when the caller calls pump(). The header
 * callback tracks each response block and keeps the first final one (not interim and not a
 * followed redirect) as the head, with its status and exact length. The body callback queues bytes
 * for the reader and pauses the transfer once 1 MiB is waiting; take_body hands the queue over and
 * resumes it. wait_for_head and read_body_capped drive pump in rounds of at most 25 ms, and
 * download_with_mirrors tries the direct address and then each mirror until one answers 2xx.
 */
#include "updater/update_http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <chrono>

#include "updater/updater_messages.hpp"
#include "util/message_template.hpp"
#include "util/utf8.hpp"

namespace zx {

namespace {

namespace msg = updater_msg;

constexpr long kMaxRedirects = 10;
// Body bytes held for the reader before the transfer is paused, so a slow reader never makes the
// download pile up in memory.
constexpr std::size_t kMaxPendingBody = 1 << 20;
// Preferred receive buffer size given to libcurl through CURLOPT_BUFFERSIZE.
constexpr long kReceiveBufferBytes = 64 * 1024;

// The function-local static runs curl_global_init once, with thread-safe initialisation. Every
// later call returns that first result, so a failed init is never retried, and every exchange
// started afterwards fails with the same code.
CURLcode global_init_result() {
  static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
  return result;
}

// The header keeps the libcurl handles as void*, and these two cast them back.
CURL* as_easy(void* p) {
  return static_cast<CURL*>(p);
}
CURLM* as_multi(void* p) {
  return static_cast<CURLM*>(p);
}

// An ASCII case-insensitive prefix test, so "Content-Length:" matches "content-length:". A text
// shorter than the prefix is false.
bool starts_with_ascii_ci(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && ascii_iequals(text.substr(0, prefix.size()), prefix);
}

// Strips leading blanks and the trailing CR LF that ends each header line libcurl passes in. For
// example, "  12\r\n" becomes "12".
std::string_view trim_header_value(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() &&
         (value.back() == ' ' || value.back() == '\t' || value.back() == '\r' || value.back() == '\n'))
    value.remove_suffix(1);
  return value;
}

// The whole text must be decimal digits: "12" gives 12, while "", "12a", "+1", "-1" and values
// past the uint64 range give nullopt.
std::optional<std::uint64_t> parse_decimal(std::string_view text) {
  std::uint64_t value = 0;
  if (text.empty()) return std::nullopt;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

using SteadyClock = std::chrono::steady_clock;

// Uses the steady clock, so changes to the wall clock do not shorten or stretch a time-out.
std::uint64_t elapsed_ms(SteadyClock::time_point since) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - since).count());
}

}  // namespace

// Creates no handle; it only checks the global init and records settings. Without a test CA file,
// libcurl's default trust store is used.
std::expected<UpdateHttpClient, std::string> build_update_http_client(std::string_view version,
                                                                      std::uint64_t request_timeout_ms,
                                                                      const UpdaterNetSettings& net) {
  if (const CURLcode init = global_init_result(); init != CURLE_OK)
    return std::unexpected(fill_message(msg::kClientInitFailed, curl_easy_strerror(init)));
  UpdateHttpClient client;
  client.user_agent = "Zentravox/" + std::string(version);
  client.connect_timeout_ms = net.connect_timeout_ms;
  client.request_timeout_ms = request_timeout_ms;
  client.ca_file = net.test_ca_file;
  return client;
}

// Any early return destroys `ex`, and its destructor frees whatever handles and header list were
// already made.
std::expected<std::unique_ptr<HttpExchange>, std::string> HttpExchange::start(
    const UpdateHttpClient& client, const std::string& url, const std::vector<std::string>& headers) {
  if (const CURLcode init = global_init_result(); init != CURLE_OK)
    return std::unexpected(std::string(curl_easy_strerror(init)));
  std::unique_ptr<HttpExchange> ex(new HttpExchange());
  ex->easy_ = curl_easy_init();
  ex->multi_ = curl_multi_init();
  if (!ex->easy_ || !ex->multi_) return std::unexpected(std::string("curl: out of memory"));
  CURL* e = as_easy(ex->easy_);
  // The caller's headers are copied so "Accept:" can be added. A header with nothing after the
  // colon tells libcurl to drop its built-in one.
  std::vector<std::string> all = headers;
  // The library's own "Accept: */*" is dropped: only the feed request names what it accepts.
  const bool has_accept = std::any_of(headers.begin(), headers.end(), [](const std::string& h) {
    return starts_with_ascii_ci(h, "accept:");
  });
  if (!has_accept) all.emplace_back("Accept:");
  for (const auto& header : all) {
    // On failure, curl_slist_append returns null and leaves the old list intact; that list stays
    // in header_list_ for the destructor.
    auto* list = curl_slist_append(static_cast<curl_slist*>(ex->header_list_), header.c_str());
    if (!list) return std::unexpected(std::string("curl: out of memory"));
    ex->header_list_ = list;
  }
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  // Stops libcurl from using signals, which a multi-threaded program needs.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  // On failure, libcurl writes its detailed message into this buffer, and collect_end prefers it
  // to the generic text.
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, ex->error_buffer_);
  curl_easy_setopt(e, CURLOPT_USERAGENT, client.user_agent.c_str());
  // For libcurl, 0 in either time-out means no limit; CURLOPT_TIMEOUT_MS covers the whole request,
  // body included.
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(client.connect_timeout_ms));
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(client.request_timeout_ms));
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects);
  // The first request and every redirect are limited to https; a redirect to http ends the
  // transfer with a transport error.
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // Loopback addresses never go through a proxy.
  curl_easy_setopt(e, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  if (client.ca_file) curl_easy_setopt(e, CURLOPT_CAINFO, client.ca_file->c_str());
  if (ex->header_list_) curl_easy_setopt(e, CURLOPT_HTTPHEADER, ex->header_list_);
  // The callbacks get the raw exchange pointer. The exchange lives on the heap behind unique_ptr,
  // so the address stays valid when the pointer is returned to the caller.
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &HttpExchange::on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, ex.get());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &HttpExchange::on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, ex.get());
  // Nothing is sent yet; the request begins with the first curl_multi_perform inside pump().
  if (const CURLMcode added = curl_multi_add_handle(as_multi(ex->multi_), e); added != CURLM_OK)
    return std::unexpected(std::string(curl_multi_strerror(added)));
  return ex;
}

// The easy handle is taken out of the multi handle before either is cleaned up. The header list is
// freed last, after the handle that pointed at it is gone.
HttpExchange::~HttpExchange() {
  if (multi_ && easy_) curl_multi_remove_handle(as_multi(multi_), as_easy(easy_));
  if (easy_) curl_easy_cleanup(as_easy(easy_));
  if (multi_) curl_multi_cleanup(as_multi(multi_));
  curl_slist_free_all(static_cast<curl_slist*>(header_list_));
}

// Called once for each header line, including the status lines of redirects and interim responses
// and the blank line that ends each block. Returning n accepts the line; any other value would
// abort the transfer.
std::size_t HttpExchange::on_header(char* data, std::size_t size, std::size_t count, void* self) {
  auto& ex = *static_cast<HttpExchange*>(self);
  const std::size_t n = size * count;
  const std::string_view line(data, n);
  if (starts_with_ascii_ci(line, "HTTP/")) {
    // A new response block: "HTTP/x y code ...".
    ex.block_status_ = 0;
    ex.block_location_ = false;
    ex.block_chunked_ = false;
    ex.block_length_.reset();
    // Reads the three characters after the first space: "HTTP/1.1 404 Not Found" gives 404 and
    // "HTTP/2 200" gives 200. Unparsable text gives 0.
    const auto space = line.find(' ');
    if (space != std::string_view::npos) {
      const auto rest = line.substr(space + 1);
      ex.block_status_ =
          static_cast<long>(parse_decimal(rest.substr(0, std::min<std::size_t>(3, rest.size()))).value_or(0));
    }
  } else if (starts_with_ascii_ci(line, "location:")) {
    // The offsets 9, 15 and 18 are the lengths of "location:", "content-length:" and
    // "transfer-encoding:".
    ex.block_location_ = !trim_header_value(line.substr(9)).empty();
  } else if (starts_with_ascii_ci(line, "content-length:")) {
    ex.block_length_ = parse_decimal(trim_header_value(line.substr(15)));
  } else if (starts_with_ascii_ci(line, "transfer-encoding:")) {
    ex.block_chunked_ = trim_header_value(line.substr(18)).find("chunked") != std::string_view::npos;
  } else if (trim_header_value(line).empty()) {
    // A blank line closes the block. A 100 Continue block is skipped, and so is a 302 with a
    // Location, which libcurl follows. A 304, or a 3xx without a Location, becomes final.
    const long code = ex.block_status_;
    const bool interim = code >= 100 && code < 200;
    // A redirect with a target is followed by the client (or refused with a transport error).
    const bool followed = code >= 300 && code < 400 && code != 304 && ex.block_location_;
    // Only the first final block is latched. A chunked response gets no exact length even when it
    // also sends Content-Length.
    if (!interim && !followed && !ex.head_) {
      ex.head_ = true;
      ex.status_ = code;
      if (!ex.block_chunked_) ex.length_ = ex.block_length_;
    }
  }
  return n;
}

// The check looks at the size already queued, so the queue can exceed 1 MiB by one piece. After a
// pause, libcurl delivers the refused data again once the transfer is resumed.
std::size_t HttpExchange::on_body(char* data, std::size_t size, std::size_t count, void* self) {
  auto& ex = *static_cast<HttpExchange*>(self);
  const std::size_t n = size * count;
  if (ex.pending_.size() >= kMaxPendingBody) {
    ex.paused_ = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  // Fallback for a body that arrives before any block was latched: the status comes from libcurl
  // instead.
  if (!ex.head_) {
    ex.head_ = true;
    curl_easy_getinfo(as_easy(ex.easy_), CURLINFO_RESPONSE_CODE, &ex.status_);
  }
  ex.pending_.append(data, n);
  return n;
}

// Only CURLMSG_DONE messages count. A transfer that succeeds without a latched head takes its
// status from libcurl.
void HttpExchange::collect_end() {
  int left = 0;
  while (CURLMsg* m = curl_multi_info_read(as_multi(multi_), &left)) {
    if (m->msg != CURLMSG_DONE) continue;
    done_ = true;
    const CURLcode result = m->data.result;
    if (result != CURLE_OK) {
      failure_ =
          error_buffer_[0] != '\0' ? std::string(error_buffer_) : std::string(curl_easy_strerror(result));
    } else if (!head_) {
      head_ = true;
      curl_easy_getinfo(as_easy(easy_), CURLINFO_RESPONSE_CODE, &status_);
    }
  }
}

// A first perform runs without waiting. If it finished the transfer, latched the head or queued
// body bytes, pump returns at once so the caller can react. Otherwise it polls for at most
// min(wait_ms, 25) ms and performs again. So pump(1000) still waits no more than 25 ms.
void HttpExchange::pump(std::uint64_t wait_ms) {
  if (done_) return;
  CURLM* multi = as_multi(multi_);
  const bool head_before = head_;
  const std::size_t pending_before = pending_.size();
  int running = 0;
  curl_multi_perform(multi, &running);
  collect_end();
  if (done_ || head_ != head_before || pending_.size() != pending_before) return;
  curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::min<std::uint64_t>(wait_ms, kNetworkTickMs)),
                  nullptr);
  curl_multi_perform(multi, &running);
  collect_end();
}

std::optional<std::uint64_t> HttpExchange::exact_length() const {
  return length_;
}

// After the swap, pending_ holds out's old, already cleared contents, so the queue is empty.
void HttpExchange::take_body(std::string& out) {
  out.clear();
  std::swap(out, pending_);
  // The transfer resumes only after the queue has been handed over, so the re-delivered data lands
  // in an empty buffer.
  if (paused_) {
    paused_ = false;
    curl_easy_pause(as_easy(easy_), CURLPAUSE_CONT);
  }
}

bool never_stop(const NetworkTick& tick) {
  tick(kNetworkTickMs);
  return false;
}

// The head is checked before failure, so a response that sent its head and then ended still counts
// as kHead. Each round's wait is cut to the time left: with a 60 ms limit and 50 ms spent, the
// wait is 10 ms.
HeadWait wait_for_head(HttpExchange& exchange, std::optional<std::uint64_t> timeout_ms,
                       const StopPoll& stop) {
  const auto started = SteadyClock::now();
  while (true) {
    if (exchange.head_received()) return HeadWait::kHead;
    if (exchange.finished()) return HeadWait::kFailed;
    std::uint64_t wait = kNetworkTickMs;
    if (timeout_ms) {
      const auto spent = elapsed_ms(started);
      if (spent >= *timeout_ms) return HeadWait::kTimedOut;
      wait = std::min(wait, *timeout_ms - spent);
    }
    if (stop([&](std::uint64_t ms) { exchange.pump(std::min(ms, wait)); })) return HeadWait::kStopped;
  }
}

// A piece waiting is taken before finished() is looked at, so the last bytes are collected before
// success is returned. A failure after part of the body has arrived is still an error.
std::expected<std::string, std::string> read_body_capped(HttpExchange& exchange, std::size_t limit,
                                                         std::string_view label) {
  if (const auto length = exchange.exact_length(); length && *length > limit)
    return std::unexpected(fill_message(msg::kBodyTooLarge, label));
  std::string body;
  std::string piece;
  while (true) {
    exchange.take_body(piece);
    if (!piece.empty()) {
      // Written so the sum cannot overflow. With limit 100, body 90 and piece 20, 90 > 80 refuses;
      // exactly 100 bytes are accepted.
      if (piece.size() > limit || body.size() > limit - piece.size())
        return std::unexpected(fill_message(msg::kBodyTooLarge, label));
      body += piece;
      continue;
    }
    if (exchange.finished()) {
      if (exchange.failure())
        return std::unexpected(fill_message(msg::kBodyReadFailed, {label, *exchange.failure()}));
      return body;
    }
    exchange.pump(kNetworkTickMs);
  }
}

std::string signature_url_for(std::string_view url) {
  std::string out(url);
  auto at = out.find('?');
  if (at == std::string::npos) at = out.find('#');
  if (at == std::string::npos) return out + ".sig";
  out.insert(at, ".sig");
  return out;
}

std::vector<std::string> mirror_candidates(std::string_view url, const UpdaterConfig& config) {
  std::vector<std::string> out{std::string(url)};
  const std::string host_prefix = "https://" + config.github_web_host() + "/";
  if (!config.github_web_host().empty() && url.starts_with(host_prefix)) {
    for (const auto& prefix : config.mirror_prefixes()) out.push_back(prefix + std::string(url));
  }
  return out;
}

// The per-try time-out covers only the wait for the head; the body is later read under the
// client's request time-out. An exchange that fails or answers outside 2xx is destroyed at the end
// of its loop pass. A stop ends the tries at once, with stopped set.
std::expected<std::unique_ptr<HttpExchange>, MirrorFailure> download_with_mirrors(
    const UpdateHttpClient& client, std::string_view url, const UpdaterConfig& config, const StopPoll& stop) {
  std::string last_failure(msg::kTryTimedOut);
  bool first = true;
  for (const auto& candidate : mirror_candidates(url, config)) {
    const std::uint64_t timeout =
        first ? config.net().first_try_timeout_ms : config.net().later_try_timeout_ms;
    first = false;
    auto started = HttpExchange::start(client, candidate);
    if (!started) {
      last_failure = std::move(started.error());
      continue;
    }
    auto& exchange = **started;
    switch (wait_for_head(exchange, timeout, stop)) {
      case HeadWait::kStopped:
        return std::unexpected(MirrorFailure{true, std::string(msg::kCancelled)});
      case HeadWait::kTimedOut:
        last_failure = std::string(msg::kTryTimedOut);
        break;
      case HeadWait::kFailed:
        last_failure = exchange.failure().value_or(std::string(msg::kTryTimedOut));
        break;
      case HeadWait::kHead:
        // The returned exchange is still in flight, and the caller keeps pumping it to read the
        // body.
        if (exchange.status() >= 200 && exchange.status() <= 299) return std::move(*started);
        last_failure = fill_message(msg::kTryHttpStatus, std::to_string(exchange.status()));
        break;
    }
  }
  return std::unexpected(MirrorFailure{false, fill_message(msg::kAllRoutesFailed, last_failure)});
}

}  // namespace zx
