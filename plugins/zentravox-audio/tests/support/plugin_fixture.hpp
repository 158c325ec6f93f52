#pragma once
// A freshly loaded plug-in per test, with the clock, queues and log reset.
#include <gtest/gtest.h>

#include <memory>

#include "audio_plugin/mach_time.hpp"
#include "audio_plugin/os_log.hpp"
#include "fake_host.hpp"
#include "zentravox_audio.hpp"

namespace zx::audio::testing {

// A four-character code from text chosen at run time ("bcls").
inline UInt32 code(const char* text) {
  return UInt32(UInt8(text[0])) << 24 | UInt32(UInt8(text[1])) << 16 | UInt32(UInt8(text[2])) << 8 |
         UInt32(UInt8(text[3]));
}

// The status of a helper's result: 0 for a value.
template <typename T>
OSStatus status_of(const std::expected<T, OSStatus>& result) {
  return result.has_value() ? 0 : result.error();
}

class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zx::macos_sim::set_mach_timebase(1, 1);
    zx::macos_sim::set_mach_absolute_time(0);
    zx::macos_sim::drain_dispatch_queues(3600 * NSEC_PER_SEC);
    zx::macos_sim::clear_os_log();
    reload();
  }
  void TearDown() override { host_.reset(); }

  // Unloads the module and loads a fresh copy with the same host storage.
  void reload() {
    host_.reset();
    auto loaded = FakeHost::load(ZX_AUDIO_MODULE, storage_);
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    host_ = std::move(*loaded);
  }

  FakeHost& host() { return *host_; }
  AudioServerPlugInDriverRef driver() { return host_->driver(); }
  const AudioServerPlugInDriverInterface& ops() { return host_->ops(); }

  HostStorage storage_;
  std::unique_ptr<FakeHost> host_;
};

}  // namespace zx::audio::testing
