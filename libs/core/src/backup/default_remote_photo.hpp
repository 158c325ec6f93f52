#pragma once

// The default photo of the built-in receiver's remote: a PNG drawing (793 x 1983, 8-bit RGBA with
// transparency) carried inside the program, rendered from resources/default-remote.svg.

#include <span>
#include <string>

namespace zx {

inline constexpr unsigned kDefaultRemotePhotoWidth = 793;
inline constexpr unsigned kDefaultRemotePhotoHeight = 1983;

std::span<const unsigned char> default_remote_photo_png();

// Its standard Base64 text with "=" padding and no prefix, as profiles carry it.
std::string default_remote_photo_base64();

}  // namespace zx
