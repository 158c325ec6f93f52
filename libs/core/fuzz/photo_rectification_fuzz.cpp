// Random sizes, byte counts and corners through the rectification checks and sampler, plus the
// command's argument reading on arbitrary JSON.
#include <cstdint>
#include <cstring>
#include <vector>

#include "photo/photo_rectification.hpp"

namespace {

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos = 0;
  template <typename T>
  T take() {
    T value{};
    const std::size_t n = std::min(sizeof(T), size - pos);
    std::memcpy(&value, data + pos, n);
    pos += n;
    return value;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 0 && data[0] == '{') {
    const auto args = nlohmann::json::parse(data, data + size, nullptr, false);
    if (!args.is_discarded()) (void)zx::rectify_remote_photo(args);
    return 0;
  }
  Reader in{data, size};
  // Small images keep each run fast; the sides still reach the cap sometimes through the corner checks.
  const std::uint32_t width = in.take<std::uint8_t>() % 65;
  const std::uint32_t height = in.take<std::uint8_t>() % 65;
  const std::uint8_t slack = in.take<std::uint8_t>();
  std::size_t bytes = static_cast<std::size_t>(width) * height * 4;
  if (slack == 1) bytes += 1;
  if (slack == 2 && bytes > 0) bytes -= 1;
  std::vector<std::uint8_t> rgba(bytes);
  for (auto& b : rgba) b = in.take<std::uint8_t>();
  std::array<zx::Point2, 4> corners{};
  const bool raw = in.take<std::uint8_t>() & 1;
  for (auto& c : corners) {
    if (raw) {
      c.x = in.take<double>();
      c.y = in.take<double>();
    } else {
      c.x = in.take<std::uint16_t>() / 512.0;
      c.y = in.take<std::uint16_t>() / 512.0;
    }
  }
  auto result = zx::rectify_photo(rgba, width, height, corners);
  if (result && result->rgba.size() != static_cast<std::size_t>(result->width) * result->height * 4)
    __builtin_trap();
  // Huge claimed sizes must be refused, never trusted.
  (void)zx::rectify_photo(rgba, 0xFFFFFFFFu - width, 0xFFFFFFFFu - height, corners);
  return 0;
}
