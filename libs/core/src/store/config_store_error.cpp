/*
 * Builds the store's errors and turns them into the text users see. Io and Json errors get a fixed
 * display prefix, while refusals and conflicts show their text unchanged.
 */
#include "store/config_store_error.hpp"

#include "base/errno_text.hpp"
#include "store/store_messages.hpp"

#include <cstring>
#include <system_error>

namespace zx {

ConfigStoreError ConfigStoreError::message(std::string_view text) {
  return {Kind::Message, std::string(text)};
}
ConfigStoreError ConfigStoreError::io(std::string_view text) {
  return {Kind::Io, std::string(text)};
}
ConfigStoreError ConfigStoreError::json(std::string_view text) {
  return {Kind::Json, std::string(text)};
}

ConfigStoreError ConfigStoreError::conflict(std::string_view text) {
  return {Kind::Conflict, std::string(text)};
}

// The prefix comes first and the system description after it, as in kLockOpenFailed followed by
// the errno text; the kind is always Io.
ConfigStoreError ConfigStoreError::from_errno(int err, std::string_view prefix) {
  std::string text(prefix);
  text += errno_text(err);
  return {Kind::Io, std::move(text)};
}

std::string ConfigStoreError::display() const {
  switch (kind) {
    case Kind::Message:
    case Kind::Conflict:
      return text;
    case Kind::Io:
      return std::string(store_msg::kIoDisplayPrefix) + text;
    case Kind::Json:
      return std::string(store_msg::kJsonDisplayPrefix) + text;
  }
  // Reached only when `kind` holds a value outside the enumeration; the bare text is shown then.
  return text;
}

std::string display_config_store_error(const ConfigStoreError& error) {
  return error.display();
}

// acquire_read_lock treats these as a lock file it cannot open and goes on without a descriptor
// instead of failing.
bool is_permission_error(int err) {
  return err == EACCES || err == EPERM || err == EROFS;
}

}  // namespace zx
