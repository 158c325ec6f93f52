#pragma once

#include <cerrno>
#include <string>
#include <string_view>

namespace zx {

// The store's error: one text and the kind that decides how it is shown to the user, and whether a caller
// may try again on the file as it is now.
struct ConfigStoreError {
  enum class Kind {
    Message,   // a refusal: the library checks, limits, format errors
    Io,        // the file system failed
    Json,      // the JSON reader or writer failed
    Conflict,  // a file is no longer the revision its writer started from; shown as its text
  };

  Kind kind = Kind::Message;
  std::string text;

  static ConfigStoreError message(std::string_view text);
  static ConfigStoreError io(std::string_view text);
  static ConfigStoreError json(std::string_view text);
  static ConfigStoreError conflict(std::string_view text);
  // An io error carrying the description of the system error number `err`, after an optional prefix.
  static ConfigStoreError from_errno(int err, std::string_view prefix = {});

  // The form in which every caller shows the error.
  std::string display() const;

  bool is_conflict() const { return kind == Kind::Conflict; }

  bool operator==(const ConfigStoreError&) const = default;
};

std::string display_config_store_error(const ConfigStoreError& error);

// True for permission-denied failures (EACCES, EPERM) and a read-only file system (EROFS).
bool is_permission_error(int err);

}  // namespace zx
