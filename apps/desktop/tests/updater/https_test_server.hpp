/*
 * Gives the updater tests a real HTTPS peer and real release signatures. TestPki::get makes one
 * self-signed certificate per test program, and HttpsTestServer passes it to a python3 child along
 * with the paths of a routes.json it rewrites and a requests.log it reads back. The child's first
 * output line is taken as its port. Tests script answers with set_routes or route, point the
 * updater at url(), then inspect what was asked for through requests(). sign_release_data and
 * sha256sum_line shell out to openssl and sha256sum, so lists and signatures come from those
 * command-line tools and not from the code under test.
 */
#pragma once

// A scripted HTTPS server on 127.0.0.1 (python3's http.server with ssl, tools/https_test_server.py)
// with a certificate for 127.0.0.1 and localhost that openssl makes for each test program, plus the
// release signing of the tests (sha256sum-style lists signed with openssl dgst -sign and the checkout's
// test-only RSA 3072 key).

#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "process/process_runner.hpp"
#include "process/spawn.hpp"

namespace zx::testing {

inline constexpr const char* kOpenssl = "/usr/bin/openssl";
inline constexpr const char* kPython = "/usr/bin/python3";

// mkdtemp replaces the trailing XXXXXX in the string's own buffer, so the returned path is the
// created folder; on failure an empty path comes back.
inline std::filesystem::path make_temp_dir(const std::string& tag) {
  std::string pattern = (std::filesystem::temp_directory_path() / ("zx-" + tag + "-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) return {};
  return pattern;
}

inline std::string read_whole_file(const std::filesystem::path& path) {
  // A file that cannot be opened leaves nothing to copy from, so the result is an empty string.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
  // trunc makes a shorter write replace longer earlier content instead of leaving its tail behind.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::filesystem::path update_test_data() {
  return std::filesystem::path(ZX_SOURCE_DIR) / "libs/core/tests/update/data";
}

// The certificate, its key and the signing key, made once per test program.
struct TestPki {
  std::filesystem::path dir;
  std::filesystem::path cert;
  std::filesystem::path key;

  // Made once per test program; removed when the program ends.
  ~TestPki() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }

  static const TestPki& get() {
    // A function-local static is built once on first use, even across threads, and destroyed at
    // exit, which runs ~TestPki.
    static const TestPki pki = [] {
      TestPki p;
      p.dir = make_temp_dir("pki");
      p.cert = p.dir / "cert.pem";
      p.key = p.dir / "key.pem";
      auto made =
          run_process(kOpenssl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", p.key.string(),
                                 "-out", p.cert.string(), "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                                 "subjectAltName=IP:127.0.0.1,DNS:localhost"});
      // ADD_FAILURE records a non-fatal failure, so the paths are still returned and later TLS
      // steps fail on their own.
      if (!made || !made->succeeded()) ADD_FAILURE() << "openssl could not make the test certificate";
      return p;
    }();
    return pki;
  }
};

inline std::string publisher_public_key() {
  // The public half of the key that sign_release_data signs with.
  return read_whole_file(update_test_data() / "test-only-rsa3072-public.pem");
}

// The publisher's signature over `data` (openssl dgst -sha256 -sign).
inline std::string sign_release_data(std::string_view data) {
  // Each call gets its own temporary folder, removed once the signature has been read back as raw
  // bytes.
  const auto dir = make_temp_dir("sign");
  write_whole_file(dir / "data", data);
  auto signed_ok = run_process(
      kOpenssl, {"dgst", "-sha256", "-sign", (update_test_data() / "test-only-rsa3072-private.pem").string(),
                 "-out", (dir / "sig").string(), (dir / "data").string()});
  if (!signed_ok || !signed_ok->succeeded()) ADD_FAILURE() << "openssl could not sign";
  std::string signature = read_whole_file(dir / "sig");
  std::filesystem::remove_all(dir);
  return signature;
}

// The line sha256sum writes for `data` under `name`.
inline std::string sha256sum_line(std::string_view data, const std::string& name) {
  const auto dir = make_temp_dir("sum");
  write_whole_file(dir / name, data);
  auto out = run_process("/usr/bin/sha256sum", {(dir / name).string()});
  std::filesystem::remove_all(dir);
  if (!out || !out->succeeded()) {
    ADD_FAILURE() << "sha256sum failed";
    return {};
  }
  // "<digest>  <path>": keep the digest, name the file by its bare name.
  return out->stdout_bytes.substr(0, 64) + "  " + name + "\n";
}

class HttpsTestServer {
 public:
  // routes.json is written before python3 is started with its path, so the file exists from the
  // child's start.
  HttpsTestServer() : dir_(make_temp_dir("https")) {
    set_routes(nlohmann::json::object());
    const auto& pki = TestPki::get();
    auto child = ChildProcess::start(
        kPython,
        {std::string(ZX_TEST_DIR) + "/updater/tools/https_test_server.py", pki.cert.string(),
         pki.key.string(), routes_path().string(), log_path().string()},
        {"PATH=/usr/bin:/bin"});
    if (!child) {
      ADD_FAILURE() << "python3 did not start: " << child.error();
      return;
    }
    child_.emplace(std::move(*child));
    output_ = child_->take_output();
    std::string line;
    // Reads until the first newline, waiting at most 20 s for each read; a timeout or end of
    // output leaves whatever arrived so far.
    while (line.find('\n') == std::string::npos) {
      pollfd pfd{output_.get(), POLLIN, 0};
      if (::poll(&pfd, 1, 20'000) <= 0) break;
      char c[64];
      const ssize_t n = ::read(output_.get(), c, sizeof c);
      if (n <= 0) break;
      line.append(c, static_cast<std::size_t>(n));
    }
    // atoi stops at the first non-digit, so "43817\n" gives 43817; empty or non-numeric output
    // gives 0, which the next line reports.
    port_ = std::atoi(line.c_str());
    if (port_ <= 0) ADD_FAILURE() << "the test server gave no port";
  }
  ~HttpsTestServer() {
    // The child is stopped before its folder is deleted.
    if (child_) child_->kill_and_reap();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  int port() const { return port_; }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string url(std::string_view path) const { return "https://" + host() + std::string(path); }
  const std::filesystem::path& dir() const { return dir_; }

  void set_routes(const nlohmann::json& routes) { write_whole_file(routes_path(), routes.dump()); }
  // Read-modify-write of routes.json: earlier routes stay, and a route for the same path replaces
  // the old spec.
  void route(const std::string& path, nlohmann::json spec) {
    auto routes = nlohmann::json::parse(read_whole_file(routes_path()));
    routes[path] = std::move(spec);
    set_routes(routes);
  }

  // Every request so far: {"path", "headers"}.
  std::vector<nlohmann::json> requests() const {
    std::vector<nlohmann::json> out;
    std::istringstream in(read_whole_file(log_path()));
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) out.push_back(nlohmann::json::parse(line));
    return out;
  }
  std::vector<std::string> request_paths() const {
    std::vector<std::string> out;
    for (const auto& r : requests()) out.push_back(r["path"].get<std::string>());
    return out;
  }

 private:
  std::filesystem::path routes_path() const { return dir_ / "routes.json"; }
  std::filesystem::path log_path() const { return dir_ / "requests.log"; }

  std::filesystem::path dir_;
  // Empty when python3 failed to start; port_ then stays 0.
  std::optional<ChildProcess> child_;
  UniqueFd output_;
  int port_ = 0;
};

}  // namespace zx::testing
