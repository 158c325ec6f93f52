#include "backup/default_remote_photo.hpp"

#include <cstddef>

#include "util/base64.hpp"

namespace zx {

// Defined by the source the build generates from the PNG.
extern const unsigned char kDefaultRemotePhotoPng[];
extern const std::size_t kDefaultRemotePhotoPngSize;

std::span<const unsigned char> default_remote_photo_png() {
  return {kDefaultRemotePhotoPng, kDefaultRemotePhotoPngSize};
}

std::string default_remote_photo_base64() {
  return encode_base64(default_remote_photo_png());
}

}  // namespace zx
