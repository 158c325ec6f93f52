// Stand-in for libFuzzer's driver in ordinary builds: replays the files named on the command line, or
// else a fixed series of pseudo-random inputs, through the target's entry point. The real fuzzing run
// is scripts/fuzz (clang + libFuzzer); this keeps every target compiled and exercised under the sanitizers.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  if (argc > 1) {
    for (int i = 1; i < argc; ++i) {
      std::ifstream in(argv[i], std::ios::binary);
      std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    return 0;
  }
  std::mt19937_64 rng(0x5a454e54ULL);
  std::vector<uint8_t> buffer;
  int runs = 20000;
  if (const char* wanted = std::getenv("ZX_FUZZ_REPLAY_RUNS"); wanted != nullptr && std::atoi(wanted) > 0) {
    runs = std::atoi(wanted);
  }
  for (int run = 0; run < runs; ++run) {
    // Mostly short inputs, some long ones; a biased byte alphabet reaches JSON and header syntax sooner.
    const size_t size = (run % 50 == 0) ? rng() % 8192 : rng() % 96;
    buffer.resize(size);
    const bool textual = run % 2 == 0;
    static constexpr char kText[] = "{}[]\":,0123456789.-eE truefalsnul\\u\x80\xe4\xbd\xa0";
    for (auto& b : buffer) {
      b = textual ? static_cast<uint8_t>(kText[rng() % (sizeof(kText) - 1)]) : static_cast<uint8_t>(rng());
    }
    LLVMFuzzerTestOneInput(buffer.data(), buffer.size());
  }
  std::printf("replayed %d inputs\n", runs);
  return 0;
}
