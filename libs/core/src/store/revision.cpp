#include "store/revision.hpp"

#include "store/atomic_file.hpp"
#include "store/config_files.hpp"

#include <openssl/evp.h>

#include <array>

namespace zx {

std::string sha256_hex(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0x0f]);
  }
  return out;
}

std::expected<std::string, ConfigStoreError> file_revision(const std::filesystem::path& path) {
  auto content = read_file_if_exists(path);
  if (!content) return std::unexpected(content.error());
  if (!*content) return std::string(kMissingRevision);
  return sha256_hex(**content);
}

std::expected<std::string, ConfigStoreError> remotes_revision(const std::filesystem::path& config_dir) {
  return file_revision(config_dir / kRemotesFile);
}

std::expected<std::string, ConfigStoreError> chat_focus_revision(const std::filesystem::path& config_dir) {
  return file_revision(config_dir / kChatFocusFile);
}

}  // namespace zx
