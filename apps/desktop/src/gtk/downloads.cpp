// Downloads of the shell's pages, written into the user's download folder.

#include "gtk/downloads.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/file_read.hpp"
#include "base/unique_fd.hpp"
#include "bridge/download_target.hpp"

namespace zx {
namespace {

// The most bytes read_regular_file may take from user-dirs.dirs.
constexpr std::size_t kUserDirsLimit = 64 * 1024;

// The user's download folder, read afresh for every download (the environment may change under tests).
std::filesystem::path user_download_folder() {
  const char* home = std::getenv("HOME");
  // Without HOME no folder is named, and the empty path goes on to create_download_file.
  if (home == nullptr) return {};
  // Only an absolute XDG_CONFIG_HOME is used; a relative or unset one falls back to $HOME/.config,
  // as the XDG base directory rules ask.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const std::filesystem::path config_dir = config != nullptr && config[0] == '/'
                                               ? std::filesystem::path(config)
                                               : std::filesystem::path(home) / ".config";
  auto text = read_regular_file(config_dir / "user-dirs.dirs", kUserDirsLimit);
  // A missing, oversized or unreadable user-dirs.dirs leaves `dirs` empty, so download_folder is
  // given no lines to read.
  const std::string dirs = text && *text ? **text : std::string();
  return download_folder(home, dirs);
}

// One download on its way: WebKit writes into a private folder; the finished bytes are copied into the
// destination, created exclusively when the download began.
struct PendingDownload {
  // The file made exclusively in the download folder when the download began; `fd` stays open on
  // it until the copy is done.
  std::filesystem::path destination;
  UniqueFd fd;
  // The private folder from g_dir_make_tmp into which WebKit writes "part"; `failed` is set by the
  // "failed" signal, which comes before "finished".
  std::filesystem::path scratch;
  bool failed = false;

  // Runs when the object data is cleared in download_finished_cb or when the download object goes,
  // so WebKit's partial file is removed either way.
  ~PendingDownload() {
    std::error_code ignored;
    if (!scratch.empty()) std::filesystem::remove_all(scratch, ignored);
  }
};

constexpr const char* kPendingKey = "zx-pending-download";

bool copy_into(const std::filesystem::path& from, int to) {
  // O_NOFOLLOW refuses a symbolic link put in place of "part"; `to` is not closed here.
  const int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return false;
  UniqueFd source(in);
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(source.get(), buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // Short writes are resumed from `done`, and EINTR retries the same call; any other read or
    // write error gives false.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(to, buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      done += w;
    }
  }
}

gboolean decide_destination_cb(WebKitDownload* download, gchar* suggested, gpointer data) {
  const auto* mode = static_cast<const std::function<mode_t()>*>(data);
  // A null or empty mode function gives 0644.
  auto created = create_download_file(user_download_folder(), suggested != nullptr ? suggested : "",
                                      mode != nullptr && *mode ? (*mode)() : 0644);
  gchar* scratch = created ? g_dir_make_tmp("zentravox-download-XXXXXX", nullptr) : nullptr;
  // If either the destination or the scratch folder cannot be made, the name already taken is
  // unlinked and the download cancelled; TRUE tells WebKit the destination question is answered.
  if (!created || scratch == nullptr) {
    if (created) ::unlink(created->path.c_str());
    g_free(scratch);
    webkit_download_cancel(download);
    return TRUE;
  }
  auto* pending = new PendingDownload{created->path, std::move(created->fd), scratch, false};
  g_free(scratch);
  // The destroy function deletes the PendingDownload when the data is replaced or the download is
  // finalized.
  g_object_set_data_full(G_OBJECT(download), kPendingKey, pending,
                         [](gpointer p) { delete static_cast<PendingDownload*>(p); });
  gchar* uri = g_filename_to_uri((pending->scratch / "part").c_str(), nullptr, nullptr);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

void download_failed_cb(WebKitDownload* download, GError*, gpointer) {
  if (auto* pending = static_cast<PendingDownload*>(g_object_get_data(G_OBJECT(download), kPendingKey)))
    pending->failed = true;
}

void download_finished_cb(WebKitDownload* download, gpointer) {
  auto* pending = static_cast<PendingDownload*>(g_object_get_data(G_OBJECT(download), kPendingKey));
  if (pending == nullptr) return;
  // The copy happens only after WebKit has finished writing "part", so the destination never holds
  // a partial file while the download runs.
  const bool ok = !pending->failed && copy_into(pending->scratch / "part", pending->fd.get());
  pending->fd.reset();
  // A failed download leaves nothing behind, not even the name it had taken.
  if (!ok) ::unlink(pending->destination.c_str());
  // Clearing the data runs the destroy function, which deletes `pending` and its scratch folder.
  g_object_set_data(G_OBJECT(download), kPendingKey, nullptr);
}

void download_started_cb(WebKitWebContext*, WebKitDownload* download, gpointer mode) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  if (!own_blob(request != nullptr ? webkit_uri_request_get_uri(request) : nullptr)) {
    webkit_download_cancel(download);
    return;
  }
  // Keeps WebKit from replacing an existing "part".
  webkit_download_set_allow_overwrite(download, FALSE);
  g_signal_connect(download, "decide-destination", G_CALLBACK(decide_destination_cb), mode);
  g_signal_connect(download, "failed", G_CALLBACK(download_failed_cb), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(download_finished_cb), nullptr);
}

}  // namespace

bool own_blob(const char* uri) {
  // Null gives false rather than building a string_view from it.
  return uri != nullptr && std::string_view(uri).starts_with("blob:zentravox:");
}

void accept_own_downloads(WebKitWebContext* context, const std::function<mode_t()>* mode) {
  // The const_cast only fits the gpointer slot; decide_destination_cb reads the function through a
  // const pointer.
  g_signal_connect(context, "download-started", G_CALLBACK(download_started_cb),
                   const_cast<std::function<mode_t()>*>(mode));
}

}  // namespace zx
