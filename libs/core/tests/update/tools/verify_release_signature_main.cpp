// zx-verify-release-signature DATA SIGNATURE KEY.pem
// Checks a release signature with the updater's own verifier: prints "ok" (exit 0) or the error's
// display text (exit 1); a wrong command line exits 2. Used by the openssl cross-check and by hand.
#include "update/release_signature.hpp"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>

namespace {

std::optional<std::string> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: zx-verify-release-signature DATA SIGNATURE KEY.pem\n";
    return 2;
  }
  const auto data = read_file(argv[1]);
  const auto signature = read_file(argv[2]);
  const auto key = read_file(argv[3]);
  if (!data || !signature || !key) {
    std::cerr << "zx-verify-release-signature: cannot read "
              << (!data        ? argv[1]
                  : !signature ? argv[2]
                               : argv[3])
              << "\n";
    return 2;
  }
  auto verified = zx::verify_release_signature(*data, *signature, *key);
  if (!verified) {
    std::cout << verified.error().display() << "\n";
    return 1;
  }
  std::cout << "ok\n";
  return 0;
}
