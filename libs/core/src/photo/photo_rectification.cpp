/*
 * Straightens a four-cornered region of an RGBA image into an upright rectangle, and wraps this as
 * a command that takes and returns JSON. rectify_photo checks the size, the corners, convexity and
 * edge lengths, then picks the output size from the mean lengths of opposite edges.
 * solve_rectification_homography then gives a map from output positions to input coordinates, and
 * every output pixel is sampled bilinearly from the input. rectify_remote_photo reads and checks
 * every argument, calls rectify_photo, and copies the result into an ordered JSON reply. Every
 * failure travels as a string inside std::expected.
 */
#include "photo/photo_rectification.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "json/json_bytes.hpp"
#include "photo/photo_messages.hpp"

namespace zx {
namespace {

namespace msg = photo_messages;

// With y growing downwards, the result is positive when b turns clockwise from a, e.g. (10,0) then
// (0,10) gives 100; step 3 relies on this sign.
double cross(Point2 a, Point2 b) {
  return a.x * b.y - a.y * b.x;
}

Point2 minus(Point2 a, Point2 b) {
  return {a.x - b.x, a.y - b.y};
}

// Keeps a blended sample inside 0..255, e.g. 254.6 gives 255, -0.4 gives 0 and 300 clamps to 255.
std::uint8_t to_byte(double value) {
  const double rounded = std::round(value);  // halves away from zero
  if (!(rounded >= 0.0)) return 0;           // also catches NaN
  if (rounded >= 255.0) return 255;
  return static_cast<std::uint8_t>(rounded);
}

// Clamps a mapped coordinate into [0, limit]; a non-finite position (only possible on the numerical
// edge of a nearly degenerate selection) samples the first pixel instead of reaching a bad index.
double clamp_coordinate(double value, double limit) {
  if (!std::isfinite(value)) return 0.0;
  return std::clamp(value, 0.0, limit);
}

}  // namespace

std::expected<std::array<double, 8>, std::string> solve_rectification_homography(
    double out_width, double out_height, const std::array<Point2, 4>& corners) {
  const std::array<Point2, 4> rect = {Point2{0.0, 0.0}, Point2{out_width, 0.0}, Point2{out_width, out_height},
                                      Point2{0.0, out_height}};
  // Each output corner (u,v) must land on its marked corner (x,y) through x = (h0 u + h1 v +
  // h2)/(h6 u + h7 v + 1), and y likewise with h3..h5; multiplying out gives two linear rows per
  // corner, 8 equations in 8 unknowns, with the right-hand side in column 8.
  double m[8][9] = {};
  for (int k = 0; k < 4; ++k) {
    const double u = rect[k].x, v = rect[k].y, x = corners[k].x, y = corners[k].y;
    double* rx = m[2 * k];
    double* ry = m[2 * k + 1];
    rx[0] = u, rx[1] = v, rx[2] = 1, rx[3] = 0, rx[4] = 0, rx[5] = 0, rx[6] = -x * u, rx[7] = -x * v,
    rx[8] = x;
    ry[0] = 0, ry[1] = 0, ry[2] = 0, ry[3] = u, ry[4] = v, ry[5] = 1, ry[6] = -y * u, ry[7] = -y * v,
    ry[8] = y;
  }
  // Gauss-Jordan elimination: for column p take the row at or below p with the largest absolute
  // entry, swap it up, scale it to a leading 1 and clear column p in every other row, which leaves
  // the identity and the solution in column 8.
  for (int p = 0; p < 8; ++p) {
    int best = p;
    double best_abs = std::fabs(m[p][p]);
    for (int r = p + 1; r < 8; ++r) {
      const double a = std::fabs(m[r][p]);
      if (a > best_abs) best = r, best_abs = a;
    }
    // `!(>=)` also refuses a NaN pivot.
    if (!(best_abs >= 1e-12)) return std::unexpected(std::string(msg::kSingular));
    if (best != p) std::swap(m[best], m[p]);
    const double pivot = m[p][p];
    // Starting at column p is enough because earlier passes have already zeroed this row's columns
    // before p.
    for (int c = p; c < 9; ++c) m[p][c] /= pivot;
    for (int r = 0; r < 8; ++r) {
      if (r == p) continue;
      const double factor = m[r][p];
      if (factor == 0.0) continue;
      for (int c = p; c < 9; ++c) m[r][c] -= factor * m[p][c];
    }
  }
  std::array<double, 8> h{};
  // After elimination, row i reads 1 · h_i = m[i][8].
  for (int i = 0; i < 8; ++i) h[i] = m[i][8];
  return h;
}

std::expected<RectifiedPhoto, std::string> rectify_photo(std::span<const std::uint8_t> rgba,
                                                         std::uint32_t width, std::uint32_t height,
                                                         const std::array<Point2, 4>& corners) {
  // 1. Dimensions. The side cap keeps width × height × 4 well inside size_t; the multiplication is
  // checked all the same.
  if (width == 0 || height == 0 || width > kRectifyMaxInputSide || height > kRectifyMaxInputSide) {
    return std::unexpected(std::string(msg::kBadDimensions));
  }
  std::size_t expected_bytes = 0;
  // Example: an 8192 × 8192 input needs exactly 268,435,456 bytes; a buffer even one byte longer
  // or shorter is refused.
  if (__builtin_mul_overflow(static_cast<std::size_t>(width), static_cast<std::size_t>(height),
                             &expected_bytes) ||
      __builtin_mul_overflow(expected_bytes, std::size_t{4}, &expected_bytes) ||
      rgba.size() != expected_bytes) {
    return std::unexpected(std::string(msg::kBadDimensions));
  }

  // 2. Corners inside the image, far edges included.
  for (const Point2& c : corners) {
    // A corner may sit exactly on the far edge (x == width); the sampler later clamps such
    // positions to width - 1.
    if (!std::isfinite(c.x) || !std::isfinite(c.y) || c.x < 0.0 || c.y < 0.0 ||
        c.x > static_cast<double>(width) || c.y > static_cast<double>(height)) {
      return std::unexpected(std::string(msg::kCornersOutside));
    }
  }

  // 3. Clockwise and convex, with a margin that also refuses nearly collinear corners.
  const std::array<Point2, 4> edges = {minus(corners[1], corners[0]), minus(corners[2], corners[1]),
                                       minus(corners[3], corners[2]), minus(corners[0], corners[3])};
  for (int i = 0; i < 4; ++i) {
    // Every pair of neighbouring edges must turn clockwise by more than one square pixel of cross
    // product, so a counter-clockwise order or a nearly straight corner fails with the same
    // message.
    if (!(cross(edges[i], edges[(i + 1) % 4]) > 1.0)) {
      return std::unexpected(std::string(msg::kNotConvex));
    }
  }

  // 4. Edge lengths.
  std::array<double, 4> lengths{};
  for (int i = 0; i < 4; ++i) lengths[i] = std::hypot(edges[i].x, edges[i].y);
  // Any edge shorter than 2 pixels refuses the whole selection.
  if (*std::min_element(lengths.begin(), lengths.end()) < 2.0) {
    return std::unexpected(std::string(msg::kTooSmall));
  }

  // Output size: mean of opposite edges, scaled down to the cap, never up.
  const double natural_w = (lengths[0] + lengths[2]) / 2.0;
  const double natural_h = (lengths[1] + lengths[3]) / 2.0;
  // Example: edges of 2000 and 1800 give natural_w 1900; with natural_h 1000 the scale is
  // 1600/1900 ≈ 0.842, so the output is 1600 × 842. A 300 × 200 region keeps scale 1.
  const double scale = std::min(kRectifiedMaxSide / std::max(natural_w, natural_h), 1.0);
  const auto out_w = static_cast<std::uint32_t>(std::round(natural_w * scale));
  const auto out_h = static_cast<std::uint32_t>(std::round(natural_h * scale));

  RectifiedPhoto out;
  out.width = out_w;
  out.height = out_h;
  // A picture without pixels needs no mapping (its rectangle would make the system singular).
  if (out_w == 0 || out_h == 0) return out;

  // The homography runs from output to input, so each output pixel is looked up in the source
  // rather than each source pixel being pushed forward.
  auto solved = solve_rectification_homography(out_w, out_h, corners);
  if (!solved) return std::unexpected(solved.error());
  const std::array<double, 8>& h = *solved;

  out.rgba.assign(static_cast<std::size_t>(out_w) * out_h * 4, 0);

  // Clamping to width - 1 keeps x0 a valid column; at the edge x1 is clamped as well, so x0 == x1
  // and fx is 0.
  const double max_x = static_cast<double>(width - 1);
  const double max_y = static_cast<double>(height - 1);
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  for (std::uint32_t j = 0; j < out_h; ++j) {
    // Samples are taken at pixel centres, so row j uses v = j + 0.5.
    const double v = j + 0.5;
    for (std::uint32_t i = 0; i < out_w; ++i) {
      const double u = i + 0.5;
      // This is the projective denominator, with h8 fixed at 1; if it is near zero the quotient
      // becomes non-finite, and clamp_coordinate sends that to 0.
      const double d = h[6] * u + h[7] * v + 1.0;
      const double x = clamp_coordinate((h[0] * u + h[1] * v + h[2]) / d, max_x);
      const double y = clamp_coordinate((h[3] * u + h[4] * v + h[5]) / d, max_y);
      const auto x0 = static_cast<std::uint32_t>(std::floor(x));
      const auto y0 = static_cast<std::uint32_t>(std::floor(y));
      // fx and fy lie in [0,1) and are the blend weights, e.g. x = 3.25 takes 75% of column 3 and
      // 25% of column 4.
      const double fx = x - x0;
      const double fy = y - y0;
      const std::uint32_t x1 = std::min(x0 + 1, width - 1);
      const std::uint32_t y1 = std::min(y0 + 1, height - 1);
      const std::uint8_t* p00 = rgba.data() + y0 * stride + static_cast<std::size_t>(x0) * 4;
      const std::uint8_t* p10 = rgba.data() + y0 * stride + static_cast<std::size_t>(x1) * 4;
      const std::uint8_t* p01 = rgba.data() + y1 * stride + static_cast<std::size_t>(x0) * 4;
      const std::uint8_t* p11 = rgba.data() + y1 * stride + static_cast<std::size_t>(x1) * 4;
      std::uint8_t* dst = out.rgba.data() + (static_cast<std::size_t>(j) * out_w + i) * 4;
      // Each of the four channels is blended along x on both rows, then between the two rows along
      // y.
      for (int c = 0; c < 4; ++c) {
        const double top = p00[c] + (static_cast<double>(p10[c]) - p00[c]) * fx;
        const double bottom = p01[c] + (static_cast<double>(p11[c]) - p01[c]) * fx;
        dst[c] = to_byte(top + (bottom - top) * fy);
      }
    }
  }
  return out;
}

namespace {

constexpr const char* kCommand = "rectify_remote_photo";

// For example, key "width" with reason "missing field `width`" gives "invalid args `width` for
// command `rectify_remote_photo`: missing field `width`".
std::string arg_error(const char* key, const std::string& reason) {
  return std::string("invalid args `") + key + "` for command `" + kCommand + "`: " + reason;
}

// Booleans and numbers show their dumped value, e.g. "floating point `1.5`"; strings, arrays and
// objects are named only.
std::string json_kind(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return "boolean `" + v.dump() + "`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return "integer `" + v.dump() + "`";
    case nlohmann::json::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    case nlohmann::json::value_t::string:
      return "a string";
    case nlohmann::json::value_t::array:
      return "a sequence";
    case nlohmann::json::value_t::object:
      return "a map";
    default:
      return "a value";
  }
}

// An integer JSON number within [0, max]; nlohmann keeps non-negative literals as unsigned and
// values built in code as signed, so both are looked at.
std::optional<std::uint64_t> integer_in_range(const nlohmann::json& v, std::uint64_t max) {
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n <= max) return n;
  } else if (v.is_number_integer()) {
    const auto n = v.get<std::int64_t>();
    if (n >= 0 && static_cast<std::uint64_t>(n) <= max) return static_cast<std::uint64_t>(n);
  }
  return std::nullopt;
}

std::expected<std::uint32_t, std::string> read_u32(const nlohmann::json& args, const char* key) {
  const auto it = args.find(key);
  if (it == args.end()) return std::unexpected(arg_error(key, std::string("missing field `") + key + "`"));
  if (auto n = integer_in_range(*it, 0xFFFFFFFFull)) return static_cast<std::uint32_t>(*n);
  // is_number_integer is also true for unsigned numbers, so -1 and 4294967296 give "invalid
  // value", while 2.5 or "3" give "invalid type".
  const char* what = it->is_number_integer() ? "invalid value: " : "invalid type: ";
  return std::unexpected(arg_error(key, what + json_kind(*it) + ", expected u32"));
}

std::expected<double, std::string> read_number(const nlohmann::json& v) {
  if (!v.is_number()) return std::unexpected("invalid type: " + json_kind(v) + ", expected f64");
  // Integers are accepted too and converted to double.
  return v.get<double>();
}

std::expected<Point2, std::string> read_point(const nlohmann::json& v) {
  if (v.is_object()) {
    Point2 p;
    // x is read before y, so a bad x is reported before a missing y; keys other than x and y are
    // ignored.
    for (const char* key : {"x", "y"}) {
      const auto it = v.find(key);
      if (it == v.end()) return std::unexpected(std::string("missing field `") + key + "`");
      auto n = read_number(*it);
      if (!n) return std::unexpected(n.error());
      (key[0] == 'x' ? p.x : p.y) = *n;
    }
    return p;
  }
  // The array form must hold exactly two numbers, x then y.
  if (v.is_array()) {
    if (v.size() != 2) {
      return std::unexpected("invalid length " + std::to_string(v.size()) +
                             ", expected struct Point2 with 2 elements");
    }
    auto x = read_number(v[0]);
    if (!x) return std::unexpected(x.error());
    auto y = read_number(v[1]);
    if (!y) return std::unexpected(y.error());
    return Point2{*x, *y};
  }
  return std::unexpected("invalid type: " + json_kind(v) + ", expected struct Point2");
}

}  // namespace

std::expected<nlohmann::ordered_json, std::string> rectify_remote_photo(const nlohmann::json& args) {
  if (!args.is_object()) {
    return std::unexpected(std::string("invalid args for command `") + kCommand + "`: expected a map");
  }
  // All arguments are read before any work is done.
  std::vector<std::uint8_t> bytes;
  {
    const auto it = args.find("rgba");
    if (it == args.end()) return std::unexpected(arg_error("rgba", "missing field `rgba`"));
    auto read = jsonf::read_bytes(*it);
    // The byte reader's own message is prefixed with the rgba key.
    if (!read) return std::unexpected(arg_error("rgba", read.error()));
    bytes = std::move(*read);
  }
  // Arguments are checked in the order rgba, width, height, corners, and only the first failure is
  // reported.
  auto width = read_u32(args, "width");
  if (!width) return std::unexpected(width.error());
  auto height = read_u32(args, "height");
  if (!height) return std::unexpected(height.error());

  std::array<Point2, 4> corners{};
  {
    const auto it = args.find("corners");
    if (it == args.end()) return std::unexpected(arg_error("corners", "missing field `corners`"));
    if (!it->is_array()) {
      return std::unexpected(
          arg_error("corners", "invalid type: " + json_kind(*it) + ", expected an array of length 4"));
    }
    if (it->size() != 4) {
      return std::unexpected(arg_error(
          "corners", "invalid length " + std::to_string(it->size()) + ", expected an array of length 4"));
    }
    for (std::size_t k = 0; k < 4; ++k) {
      auto p = read_point((*it)[k]);
      // A point error is wrapped under "corners" without saying which of the four points failed.
      if (!p) return std::unexpected(arg_error("corners", p.error()));
      corners[k] = *p;
    }
  }

  auto photo = rectify_photo(bytes, *width, *height, corners);
  // Errors from rectify_photo are passed through unchanged, without the argument prefix.
  if (!photo) return std::unexpected(photo.error());
  // ordered_json keeps insertion order, so the reply's keys come out as width, height, rgba.
  nlohmann::ordered_json reply = nlohmann::ordered_json::object();
  reply["width"] = photo->width;
  reply["height"] = photo->height;
  nlohmann::ordered_json data = nlohmann::ordered_json::array();
  data.get_ref<nlohmann::ordered_json::array_t&>().reserve(photo->rgba.size());
  // Each byte becomes its own JSON number from 0 to 255.
  for (std::uint8_t b : photo->rgba) data.push_back(b);
  reply["rgba"] = std::move(data);
  return reply;
}

}  // namespace zx
