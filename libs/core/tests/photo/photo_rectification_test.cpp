/*
 * Tests photo rectification, which takes an RGBA buffer, its size and four corners, and returns an
 * upright RGBA image or an error message. A parameter table fixes which check refuses first:
 * dimensions, then corner bounds, then shape, then region size. Other tests fix the output size
 * and the sampling. The size is the mean of opposite edge lengths, scaled down so the longer side
 * is at most 1600. Sampling is bilinear with clamped edges. A perspective case is compared against
 * an independent closed-form square-to-quadrilateral mapping. The JSON command wrapper is checked
 * for field order and argument errors.
 */
#include "photo/photo_rectification.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using zx::Point2;

// Builds w*h RGBA pixels all set to value. The size_t cast keeps w*h*4 from wrapping in 32 bits
// for the large test images.
std::vector<std::uint8_t> solid(std::uint32_t w, std::uint32_t h, std::uint8_t value = 0) {
  return std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4, value);
}

// Gives the image's own corners in clockwise order for y-down coordinates: top-left, top-right,
// bottom-right, bottom-left. The counter-clockwise case reverses this order.
std::array<Point2, 4> whole(double w, double h) {
  return {Point2{0, 0}, {w, 0}, {w, h}, {0, h}};
}

// Each case is one input that must be refused: claimed size, actual buffer length, corners and the
// exact error text.
struct CheckCase {
  const char* name;
  std::uint32_t width;
  std::uint32_t height;
  std::size_t bytes;
  std::array<Point2, 4> corners;
  const char* message;
};

// gtest calls this to print the parameter in failure output, so only the readable case name
// appears there.
void PrintTo(const CheckCase& c, std::ostream* os) {
  *os << c.name;
}

class RectifyChecks : public ::testing::TestWithParam<CheckCase> {};

TEST_P(RectifyChecks, RefusesWithTheFirstFailingCheck) {
  const CheckCase& c = GetParam();
  // The buffer length comes from the case, not from width*height, so mismatched lengths can be
  // tried.
  std::vector<std::uint8_t> bytes(c.bytes, 7);
  auto result = zx::rectify_photo(bytes, c.width, c.height, c.corners);
  ASSERT_FALSE(result.has_value()) << c.name;
  EXPECT_EQ(result.error(), c.message) << c.name;
}

const double kNan = std::nan("");

// Cases worth noting: for 10×10 the buffer must be exactly 400 bytes, so 399 and 401 are both
// refused. A side of 8193 is refused even with a matching buffer. 0xFFFFFFFF squared times 4
// exceeds 64 bits and must still be refused. The x = 10.1 case refused here, together with x = 10
// accepted elsewhere, makes the bound inclusive. In the last case the edge from (300,300) to
// (298.1,300) is 1.9 long, which counts as too small.
INSTANTIATE_TEST_SUITE_P(
    Table, RectifyChecks,
    ::testing::Values(CheckCase{"zero width", 0, 10, 0, whole(10, 10), "image dimensions must be positive"},
                      CheckCase{"zero height", 10, 0, 0, whole(10, 10), "image dimensions must be positive"},
                      CheckCase{"399 bytes", 10, 10, 399, whole(10, 10), "image dimensions must be positive"},
                      CheckCase{"401 bytes", 10, 10, 401, whole(10, 10), "image dimensions must be positive"},
                      // Dimension checks come before the corner checks.
                      CheckCase{"bad bytes and bad corners",
                                10,
                                10,
                                3,
                                {Point2{-5, 0}, {10, 0}, {10, 10}, {0, 10}},
                                "image dimensions must be positive"},
                      CheckCase{"over the side cap", 8193, 1, 8193 * 4, whole(8193, 1),
                                "image dimensions must be positive"},
                      CheckCase{"huge claimed size", 0xFFFFFFFFu, 0xFFFFFFFFu, 16, whole(10, 10),
                                "image dimensions must be positive"},
                      CheckCase{"beyond far edge",
                                10,
                                10,
                                400,
                                {Point2{0, 0}, {10.1, 0}, {10, 10}, {0, 10}},
                                "corners must stay inside image bounds"},
                      CheckCase{"below far edge",
                                10,
                                10,
                                400,
                                {Point2{0, 0}, {10, 0}, {10, 10.1}, {0, 10}},
                                "corners must stay inside image bounds"},
                      CheckCase{"negative",
                                10,
                                10,
                                400,
                                {Point2{-0.1, 0}, {10, 0}, {10, 10}, {0, 10}},
                                "corners must stay inside image bounds"},
                      CheckCase{"not finite",
                                10,
                                10,
                                400,
                                {Point2{kNan, 0}, {10, 0}, {10, 10}, {0, 10}},
                                "corners must stay inside image bounds"},
                      CheckCase{"counter-clockwise",
                                10,
                                10,
                                400,
                                {Point2{0, 0}, {0, 10}, {10, 10}, {10, 0}},
                                "corners must form a clockwise convex quadrilateral"},
                      CheckCase{"self-crossing",
                                10,
                                10,
                                400,
                                {Point2{0, 0}, {10, 10}, {10, 0}, {0, 10}},
                                "corners must form a clockwise convex quadrilateral"},
                      CheckCase{"collinear",
                                10,
                                10,
                                400,
                                {Point2{0, 0}, {5, 0}, {10, 0}, {0, 10}},
                                "corners must form a clockwise convex quadrilateral"},
                      CheckCase{"all the same point",
                                10,
                                10,
                                400,
                                {Point2{3, 3}, {3, 3}, {3, 3}, {3, 3}},
                                "corners must form a clockwise convex quadrilateral"},
                      CheckCase{"short edge 1.9",
                                400,
                                400,
                                400 * 400 * 4,
                                {Point2{0, 0}, {300, 0}, {300, 300}, {298.1, 300}},
                                "selected region is too small"}),
    [](const auto& info) {
      // Parameter names may contain only letters, digits and underscores, so for example "short
      // edge 1.9" becomes "short_edge_1_9".
      std::string n = info.param.name;
      for (char& ch : n) {
        // The unsigned char cast is needed because passing a negative char to isalnum is
        // undefined.
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return n;
    });

// Corners lying exactly on x = width and y = height are accepted, and the output keeps the 10×10
// size.
TEST(RectifyPhoto, FarEdgesAreAccepted) {
  auto bytes = solid(10, 10, 9);
  auto result = zx::rectify_photo(bytes, 10, 10, whole(10, 10));
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->width, 10u);
  EXPECT_EQ(result->height, 10u);
  EXPECT_EQ(result->rgba.size(), 400u);
}

// The mean edges here are 4000 and 3000. Scaling by 1600/4000 = 0.4 gives 1600×1200, so the aspect
// ratio is kept.
TEST(RectifyPhoto, LargeWholeImageIsScaledTo1600) {
  auto bytes = solid(4000, 3000, 0);
  auto result = zx::rectify_photo(bytes, 4000, 3000, whole(4000, 3000));
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->width, 1600u);
  EXPECT_EQ(result->height, 1200u);
  EXPECT_EQ(result->rgba.size(), 1600u * 1200u * 4u);
}

// With the whole image as the quadrilateral, output pixel i has its centre at source i + 0.5.
// Bilinear weights of 0.5 each then make it the plain mean of the pixels (i,j), (i+1,j), (i,j+1)
// and (i+1,j+1), with the +1 neighbours clamped to the last column and row.
TEST(RectifyPhoto, WholeImageBlendsFourNeighboursAndRepeatsEdges) {
  const std::uint32_t w = 800, h = 600;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w) * h * 4);
  auto at = [&](std::uint32_t x, std::uint32_t y) {
    return bytes.data() + (static_cast<std::size_t>(y) * w + x) * 4;
  };
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = at(x, y);
      // Each channel varies differently with x and y, so a sample taken from the wrong position
      // changes the expected mean.
      p[0] = static_cast<std::uint8_t>((x * 7 + y * 3) % 256);
      p[1] = static_cast<std::uint8_t>((x * x + y) % 256);
      p[2] = static_cast<std::uint8_t>((x ^ y) & 0xFF);
      p[3] = 255;
    }
  }
  auto result = zx::rectify_photo(bytes, w, h, whole(w, h));
  ASSERT_TRUE(result.has_value()) << result.error();
  ASSERT_EQ(result->width, w);
  ASSERT_EQ(result->height, h);
  // Only every 29th column and 37th row is checked, to keep the test fast.
  for (std::uint32_t j = 0; j < h; j += 37) {
    for (std::uint32_t i = 0; i < w; i += 29) {
      const std::uint32_t i1 = std::min(i + 1, w - 1), j1 = std::min(j + 1, h - 1);
      for (int c = 0; c < 4; ++c) {
        const double expected = (at(i, j)[c] + at(i1, j)[c] + at(i, j1)[c] + at(i1, j1)[c]) / 4.0;
        const double got = result->rgba[(static_cast<std::size_t>(j) * w + i) * 4 + c];
        // A tolerance of 1 covers rounding the blend back to a byte.
        EXPECT_NEAR(got, expected, 1.0) << i << "," << j << " channel " << c;
      }
    }
  }
  // The last pixel only sees itself (all clamped neighbours repeat it).
  const std::uint8_t* last = result->rgba.data() + result->rgba.size() - 4;
  // At (w-1, h-1) both +1 neighbours clamp back onto the pixel itself, so the result must match it
  // exactly.
  for (int c = 0; c < 4; ++c) EXPECT_EQ(last[c], at(w - 1, h - 1)[c]);
}

TEST(RectifyPhoto, AlphaIsInterpolatedAndTransparencyKept) {
  // Left half transparent, right half opaque.
  const std::uint32_t w = 8, h = 4;
  // Zero bytes make the left half transparent black; only columns 4 to 7 are painted opaque.
  std::vector<std::uint8_t> bytes(w * h * 4, 0);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 4; x < w; ++x) {
      std::uint8_t* p = bytes.data() + (y * w + x) * 4;
      p[0] = 200, p[1] = 100, p[2] = 50, p[3] = 255;
    }
  }
  auto result = zx::rectify_photo(bytes, w, h, whole(w, h));
  ASSERT_TRUE(result.has_value());
  // Sampling column 2 mixes columns 2 and 3, which are both transparent, so alpha is 0. Column 3
  // mixes 0 and 255.
  auto alpha = [&](std::uint32_t i, std::uint32_t j) { return result->rgba[(j * w + i) * 4 + 3]; };
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(alpha(2, 1), 0);
  EXPECT_EQ(alpha(3, 1), 128);  // halfway between 0 and 255, rounded half away from zero
  EXPECT_EQ(alpha(5, 2), 255);
}

TEST(RectifyPhoto, ElongatedSelectionCanGiveAnEmptyPicture) {
  // 2 px wide, 6402 px tall (width rounds to 0 after scaling to 1600). Corner checks need an image of
  // that height.
  const std::uint32_t w = 4, h = 6402;
  // Width 4 is enough because corners with x up to 2 stay inside the bounds.
  auto bytes = solid(w, h);
  // The mean edges are 2 and 6402, so the scale is 1600/6402. The width becomes 2 × 1600/6402 ≈
  // 0.4998, which rounds to 0. The result is still a success, with empty pixel data.
  auto result = zx::rectify_photo(bytes, w, h, {Point2{0, 0}, {2, 0}, {2, 6402}, {0, 6402}});
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->width, 0u);
  EXPECT_EQ(result->height, 1600u);
  EXPECT_TRUE(result->rgba.empty());
}

TEST(RectifyPhoto, SolverReportsSingularSystem) {
  // A zero-sized output rectangle makes every u and v zero: no pivot in column 0.
  auto solved = zx::solve_rectification_homography(0, 0, whole(10, 10));
  // The solver reports a singular system as an error value, with this exact message.
  ASSERT_FALSE(solved.has_value());
  EXPECT_EQ(solved.error(), "singular perspective matrix");
}

// Independent square-to-quadrilateral mapping (closed form), used to build a perspective image and to
// check the rectified one.
struct QuadMap {
  // These are the eight free entries of a projective 3×3 matrix whose last entry is 1. x = (a s +
  // b t + c)/w and y = (d s + e t + f)/w, where w = g s + h t + 1.
  double a, b, c, d, e, f, g, h;
  // Maps (0,0) to q0, (1,0) to q1, (1,1) to q2 and (0,1) to q3. For s=1, t=0 this gives x = (x1 −
  // x0 + g x1 + x0)/(1 + g) = x1. For a parallelogram sx and sy are 0, so g = h = 0 and the map is
  // affine. If the edges at q2 are parallel, den is 0.
  static QuadMap square_to_quad(const std::array<Point2, 4>& q) {
    const double x0 = q[0].x, y0 = q[0].y, x1 = q[1].x, y1 = q[1].y, x2 = q[2].x, y2 = q[2].y, x3 = q[3].x,
                 y3 = q[3].y;
    const double sx = x0 - x1 + x2 - x3, sy = y0 - y1 + y2 - y3;
    const double dx1 = x1 - x2, dx2 = x3 - x2, dy1 = y1 - y2, dy2 = y3 - y2;
    const double den = dx1 * dy2 - dx2 * dy1;
    const double g = (sx * dy2 - dx2 * sy) / den;
    const double h = (dx1 * sy - sx * dy1) / den;
    return {x1 - x0 + g * x1, x3 - x0 + h * x3, x0, y1 - y0 + g * y1, y3 - y0 + h * y3, y0, g, h};
  }
  // (s, t) in the unit square to the quadrilateral.
  Point2 map(double s, double t) const {
    const double w = g * s + h * t + 1.0;
    return {(a * s + b * t + c) / w, (d * s + e * t + f) / w};
  }
  // Inverse by the adjugate of the 3 × 3 matrix.
  Point2 unmap(double x, double y) const {
    // The adjugate is the inverse times the determinant. That common factor cancels in the
    // division by w, so the determinant is never needed.
    const double A = e - f * h, B = c * h - b, C = b * f - c * e;
    const double D = f * g - d, E = a - c * g, F = c * d - a * f;
    const double G = d * h - e * g, H = b * g - a * h, I = a * e - b * d;
    const double w = G * x + H * y + I;
    return {(A * x + B * y + C) / w, (D * x + E * y + F) / w};
  }
};

// Builds a photo by sending each photo pixel back into the unit square and painting the upright
// pattern there. The photo is then rectified, and the output size and content are checked against
// the closed-form map.
TEST(RectifyPhoto, ReproducesTheUprightImageOfAKnownPerspective) {
  // A smooth upright pattern of 300 × 200, seen in perspective inside a 640 × 480 photo.
  const double up_w = 300, up_h = 200;
  // Red and green are linear ramps in u and v, blue is a smooth wave, and alpha is opaque. All
  // values stay within 0 to 255.
  auto pattern = [&](double u, double v, int c) {
    switch (c) {
      case 0:
        return 20.0 + 200.0 * u / up_w;
      case 1:
        return 30.0 + 180.0 * v / up_h;
      case 2:
        return 128.0 + 60.0 * std::sin(u / 40.0) * std::cos(v / 35.0);
      default:
        return 255.0;
    }
  };
  const std::array<Point2, 4> quad = {Point2{120, 90}, {500, 60}, {560, 420}, {80, 380}};
  const QuadMap m = QuadMap::square_to_quad(quad);
  const std::uint32_t W = 640, H = 480;
  std::vector<std::uint8_t> photo(W * H * 4, 0);
  for (std::uint32_t y = 0; y < H; ++y) {
    for (std::uint32_t x = 0; x < W; ++x) {
      const Point2 st = m.unmap(x, y);
      // The 0.05 margin paints slightly past the quadrilateral. Bilinear lookups near its edges
      // then read pattern values rather than the zero background.
      if (st.x < -0.05 || st.x > 1.05 || st.y < -0.05 || st.y > 1.05) continue;
      for (int c = 0; c < 4; ++c) {
        photo[(y * W + x) * 4 + c] = static_cast<std::uint8_t>(
            std::lround(std::clamp(pattern(st.x * up_w, st.y * up_h, c), 0.0, 255.0)));
      }
    }
  }
  auto result = zx::rectify_photo(photo, W, H, quad);
  ASSERT_TRUE(result.has_value()) << result.error();
  // The output size follows the mean edge lengths.
  const double top = std::hypot(380, -30), bottom = std::hypot(480, 40), right = std::hypot(60, 360),
               left = std::hypot(40, 290);
  EXPECT_EQ(result->width, static_cast<std::uint32_t>(std::round((top + bottom) / 2)));
  EXPECT_EQ(result->height, static_cast<std::uint32_t>(std::round((right + left) / 2)));
  const double ow = result->width, oh = result->height;
  double worst = 0;
  // The outermost output row and column are left out of the comparison.
  for (std::uint32_t j = 1; j + 1 < result->height; ++j) {
    for (std::uint32_t i = 1; i + 1 < result->width; ++i) {
      // Where the independent mapping puts this output pixel's centre, and what the pattern holds there.
      const double s = (i + 0.5) / ow, t = (j + 0.5) / oh;
      const Point2 p = m.map(s, t);
      const double bx = std::floor(p.x), by = std::floor(p.y);
      const double fx = p.x - bx, fy = p.y - by;
      for (int c = 0; c < 4; ++c) {
        auto px = [&](double x, double y) {
          return static_cast<double>(
              photo[(static_cast<std::size_t>(y) * W + static_cast<std::size_t>(x)) * 4 + c]);
        };
        // This is a reference bilinear lookup in the painted photo at the closed-form position. A
        // worst difference of at most 1 shows that the solved homography agrees with the
        // closed-form one.
        const double expected = (px(bx, by) * (1 - fx) + px(bx + 1, by) * fx) * (1 - fy) +
                                (px(bx, by + 1) * (1 - fx) + px(bx + 1, by + 1) * fx) * fy;
        const double got = result->rgba[(static_cast<std::size_t>(j) * result->width + i) * 4 + c];
        worst = std::max(worst, std::fabs(got - expected));
        // And against the pattern itself, which only the perspective warp separates from the output.
        EXPECT_NEAR(got, pattern(s * up_w, t * up_h, c), 4.0) << i << "," << j << " c" << c;
      }
    }
  }
  EXPECT_LE(worst, 1.0);
}

TEST(RectifyRemotePhotoCommand, AnswersWidthHeightRgbaInOrder) {
  nlohmann::json args = {{"rgba", std::vector<int>(2 * 2 * 4, 10)},
                         {"width", 2},
                         {"height", 2},
                         {"corners", {{{"x", 0}, {"y", 0}}, {2, 0}, {{"x", 2}, {"y", 2}}, {0, 2}}}};
  auto reply = zx::rectify_remote_photo(args);
  ASSERT_TRUE(reply.has_value()) << reply.error();
  // The 28 characters are exactly `{"width":2,"height":2,"rgba"`. Alphabetical sorting would put
  // height first, so this prefix fixes the order width, height, rgba.
  EXPECT_EQ(reply->dump().substr(0, 28), R"({"width":2,"height":2,"rgba")");
  EXPECT_EQ((*reply)["rgba"].size(), 16u);
}

// Argument errors name the field and the command. Errors from rectification itself come back as
// the bare message.
TEST(RectifyRemotePhotoCommand, RefusesMalformedArguments) {
  nlohmann::json good = {{"rgba", std::vector<int>(16, 0)},
                         {"width", 2},
                         {"height", 2},
                         {"corners", {{0, 0}, {2, 0}, {2, 2}, {0, 2}}}};
  auto three = good;
  // Erasing index 3 leaves three corners.
  three["corners"].erase(3);
  auto r = zx::rectify_remote_photo(three);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().find("invalid args `corners` for command `rectify_remote_photo`"), std::string::npos);
  EXPECT_NE(r.error().find("an array of length 4"), std::string::npos);

  auto bad_point = good;
  bad_point["corners"][1] = "x";
  r = zx::rectify_remote_photo(bad_point);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().find("struct Point2"), std::string::npos);

  auto big_byte = good;
  // 256 is outside the byte range, so the whole rgba argument is refused.
  big_byte["rgba"][0] = 256;
  r = zx::rectify_remote_photo(big_byte);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().find("invalid args `rgba`"), std::string::npos);

  auto negative = good;
  negative["width"] = -2;
  r = zx::rectify_remote_photo(negative);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().find("invalid args `width`"), std::string::npos);

  auto missing = good;
  missing.erase("height");
  r = zx::rectify_remote_photo(missing);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().find("missing field `height`"), std::string::npos);

  // A body error is the plain message.
  auto wrong_count = good;
  // 15 bytes cannot hold 2×2 RGBA, so the dimension check refuses it, and the message is not
  // wrapped.
  wrong_count["rgba"].erase(0);
  r = zx::rectify_remote_photo(wrong_count);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "image dimensions must be positive");
}

}  // namespace
