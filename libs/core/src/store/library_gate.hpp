#pragma once

// The save-time gate of the library: the checks of the document as a whole and the serialisation of
// "remotes.json" with its size limit.

#include "model/library.hpp"
#include "store/config_store_error.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zx {

// The library checks, first failure returned: version 2, at most 24 remotes, each remote's validation
// (with the platform name, e.g. "darwin"; loading passes none), distinct remote ids, and an `active`
// naming one of the remotes when there are any.
std::expected<void, ConfigStoreError> check_library(const RemoteLibrary& library,
                                                    std::optional<std::string_view> platform = std::nullopt);

// The bytes of "remotes.json": the checks, then pretty JSON, refused above 30,000,000 bytes.
std::expected<std::string, ConfigStoreError> serialize_library(
    const RemoteLibrary& library, std::optional<std::string_view> platform = std::nullopt);

// The first remote whose id equals `active` byte for byte; nullptr when none (no fallback).
const Remote* active_remote(const RemoteLibrary& library);
Remote* active_remote(RemoteLibrary& library);

// Most remotes a library holds.
inline constexpr std::size_t kMaxRemotes = 24;

}  // namespace zx
