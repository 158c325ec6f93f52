#pragma once

// Reading library documents, current and older: the current form (version 2), the single-receiver
// form and the development list of version 1, and the older "learned-remotes.json" object. Pure
// functions; they take no lock and touch no file.

#include "model/library.hpp"
#include "store/config_store_error.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace zx {

// A whole document text of any accepted form, as a library that passed the library checks (without
// platform name). A document of the current form is read straight from its bytes; anything else, and any
// error, goes through the general reader.
std::expected<RemoteLibrary, ConfigStoreError> parse_library_json(std::string_view text);

// The current form read straight from its bytes: the library, or nullopt when the document needs the
// general reader (another form, a repeated key, any error). A text it accepts is well-formed UTF-8.
std::optional<RemoteLibrary> read_current_form_directly(std::string_view text);

// The general reader alone (a tree first, then the records). parse_library_json gives the same result;
// tests and the fuzz target compare the two.
std::expected<RemoteLibrary, ConfigStoreError> parse_library_json_general(std::string_view text);

// The lenient reader of one stored remote (older key names, missing id, inferred voice protocol).
std::expected<Remote, ConfigStoreError> parse_remote_value(const nlohmann::json& value);

// Converts a development-list object ({"remotes": [learned-remote entries], "active"?}) and appends the
// new remotes to `remotes`; entries of the built-in receiver may instead be merged as profiles into the
// receiver remote already in the list. On failure the list is unchanged apart from merged profiles.
std::expected<void, ConfigStoreError> convert_legacy_remotes(const nlohmann::json& document,
                                                             std::vector<Remote>& remotes);

// prefix + "-" + the first 8 bytes of SHA-256(text) as 16 lower-case hexadecimal digits.
std::string derive_migrated_id(std::string_view prefix, std::string_view text);

// The id of the remote that the single-receiver form becomes.
inline constexpr std::string_view kReceiverRemoteId = "migrated-usb-0416-0602";

}  // namespace zx
