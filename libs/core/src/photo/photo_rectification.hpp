#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zx {

// One marked corner in pixel units of the input image: origin top-left, y growing downwards.
struct Point2 {
  double x = 0.0;
  double y = 0.0;
};

// A straightened picture: RGBA rows from the top, 4 bytes per pixel.
struct RectifiedPhoto {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Longest side of a rectified picture; pictures are never enlarged.
inline constexpr double kRectifiedMaxSide = 1600.0;
// Largest input side accepted. Larger images are refused with the dimension message, which also keeps
// width × height × 4 far from overflowing.
inline constexpr std::uint32_t kRectifyMaxInputSide = 8192;

// The corners are top-left, top-right, bottom-right, bottom-left of the remote (clockwise on screen).
// Maps the upright output rectangle onto the quadrilateral with a homography and samples bilinearly.
std::expected<RectifiedPhoto, std::string> rectify_photo(std::span<const std::uint8_t> rgba,
                                                         std::uint32_t width, std::uint32_t height,
                                                         const std::array<Point2, 4>& corners);

// The homography of the output rectangle (0,0),(w,0),(w,h),(0,h) onto the corners, as h0..h7 (h8 = 1),
// solved by Gauss-Jordan elimination with partial pivoting. Exposed for the tests.
std::expected<std::array<double, 8>, std::string> solve_rectification_homography(
    double out_width, double out_height, const std::array<Point2, 4>& corners);

// Front-end command body. Arguments: "rgba" (array of numbers 0-255), "width", "height" (unsigned
// 32-bit), "corners" (four points, each {"x","y"} or [x, y]). Answers {"width","height","rgba"}
// with the keys in that order.
std::expected<nlohmann::ordered_json, std::string> rectify_remote_photo(const nlohmann::json& args);

}  // namespace zx
