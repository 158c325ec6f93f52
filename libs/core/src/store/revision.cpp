#include "store/revision.hpp"

#include "store/atomic_file.hpp"
#include "store/config_files.hpp"

#include "base/file_read.hpp"

namespace zx {

std::expected<std::string, ConfigStoreError> file_revision(const std::filesystem::path& path) {
  // Hashed while streaming: an oversized file still has a revision, and memory stays bounded.
  auto digest = regular_file_sha256_hex(path);
  if (!digest) return std::unexpected(config_read_error(digest.error()));
  if (!*digest) return std::string(kMissingRevision);
  return std::move(**digest);
}

std::expected<std::string, ConfigStoreError> remotes_revision(const std::filesystem::path& config_dir) {
  return file_revision(config_dir / kRemotesFile);
}

std::expected<std::string, ConfigStoreError> chat_focus_revision(const std::filesystem::path& config_dir) {
  return file_revision(config_dir / kChatFocusFile);
}

}  // namespace zx
