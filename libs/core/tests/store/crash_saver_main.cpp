// Child of the crash test: saves numbered states of the configuration directory in a loop, each as one
// two-file commit with revision checks, and prints the number of every save that returned successfully.
// The test kills it with SIGKILL at random moments.
//
// Usage: zx_store_crash_saver <config-dir> <number of the state on disk>

#include "crash_states.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) return 64;
  const std::filesystem::path dir = argv[1];
  const long start = std::strtol(argv[2], nullptr, 10);
  for (long n = start + 1;; ++n) {
    auto saved = zx::test::save_crash_state(dir, n);
    if (!saved) {
      std::fprintf(stderr, "save %ld failed: %s\n", n, saved.error().c_str());
      return 2;
    }
    const std::string line = std::to_string(n) + "\n";
    if (::write(1, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 3;
  }
}
