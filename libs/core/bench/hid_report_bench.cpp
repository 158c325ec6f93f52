// Speed of HID report decoding: keyboard and consumer reports as remotes send them, and descriptor parsing.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "hid/input_report_decoder.hpp"
#include "hid/report_descriptor.hpp"

namespace {

const std::vector<uint8_t> kBootKeyboard = {
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00, 0x25, 0x01,
    0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x01, 0x75, 0x08, 0x81, 0x01, 0x95, 0x06, 0x75, 0x08,
    0x15, 0x00, 0x26, 0xFF, 0x00, 0x05, 0x07, 0x19, 0x00, 0x2A, 0xFF, 0x00, 0x81, 0x00, 0xC0};

// Keyboard on report 1, consumer control (16-bit array) on report 2.
const std::vector<uint8_t> kRemote = {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x85, 0x01, 0x05, 0x07, 0x19, 0xE0,
                                      0x29, 0xE7, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02,
                                      0x95, 0x01, 0x75, 0x08, 0x81, 0x01, 0x95, 0x06, 0x75, 0x08, 0x15, 0x00,
                                      0x26, 0xFF, 0x00, 0x19, 0x00, 0x2A, 0xFF, 0x00, 0x81, 0x00, 0xC0, 0x05,
                                      0x0C, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x02, 0x15, 0x00, 0x26, 0xFF, 0x03,
                                      0x19, 0x00, 0x2A, 0xFF, 0x03, 0x75, 0x10, 0x95, 0x01, 0x81, 0x00, 0xC0};

// A press and a release per iteration: the common case of a remote key.
void BM_BootKeyboardPressRelease(benchmark::State& state) {
  auto map = *zx::parse_report_descriptor(kBootKeyboard);
  const std::vector<uint8_t> press = {0x00, 0x00, 0x28, 0x00, 0x00, 0x00, 0x00, 0x00};
  const std::vector<uint8_t> release(8, 0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(zx::decode_input_report(map, press));
    benchmark::DoNotOptimize(zx::decode_input_report(map, release));
  }
  state.SetItemsProcessed(2 * state.iterations());
}
BENCHMARK(BM_BootKeyboardPressRelease);

// A key held down while the remote repeats its report: nothing changes.
void BM_BootKeyboardHeld(benchmark::State& state) {
  auto map = *zx::parse_report_descriptor(kBootKeyboard);
  const std::vector<uint8_t> press = {0x02, 0x00, 0x04, 0x05, 0x06, 0x00, 0x00, 0x00};
  (void)zx::decode_input_report(map, press);
  for (auto _ : state) benchmark::DoNotOptimize(zx::decode_input_report(map, press));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BootKeyboardHeld);

void BM_ConsumerPressRelease(benchmark::State& state) {
  auto map = *zx::parse_report_descriptor(kRemote);
  const std::vector<uint8_t> press = {0x02, 0xE9, 0x00};
  const std::vector<uint8_t> release = {0x02, 0x00, 0x00};
  for (auto _ : state) {
    benchmark::DoNotOptimize(zx::decode_input_report(map, press));
    benchmark::DoNotOptimize(zx::decode_input_report(map, release));
  }
  state.SetItemsProcessed(2 * state.iterations());
}
BENCHMARK(BM_ConsumerPressRelease);

// A hostile map: thousands of 1024-element keyboard arrays on one report, against an 8-byte report.
void BM_ManyFieldsShortReport(benchmark::State& state) {
  std::vector<uint8_t> descriptor = {0x05, 0x07, 0x19, 0x00, 0x2A, 0xFF, 0x00, 0x75, 0x08, 0x96, 0x00, 0x04};
  for (int i = 0; i < 4000; ++i) descriptor.insert(descriptor.end(), {0x81, 0x00});
  auto map = *zx::parse_report_descriptor(descriptor);
  const std::vector<uint8_t> report = {0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00};
  for (auto _ : state) benchmark::DoNotOptimize(zx::decode_input_report(map, report));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ManyFieldsShortReport);

void BM_ParseRemoteDescriptor(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(zx::parse_report_descriptor(kRemote));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseRemoteDescriptor);

}  // namespace
