#pragma once

// User-facing texts of photo rectification, kept together so they can be compared byte for byte.
namespace zx::photo_messages {

inline constexpr const char* kBadDimensions = "image dimensions must be positive";
inline constexpr const char* kCornersOutside = "corners must stay inside image bounds";
inline constexpr const char* kNotConvex = "corners must form a clockwise convex quadrilateral";
inline constexpr const char* kTooSmall = "selected region is too small";
inline constexpr const char* kSingular = "singular perspective matrix";

}  // namespace zx::photo_messages
