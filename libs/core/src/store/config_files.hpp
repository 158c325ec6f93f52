#pragma once

// Names of the files the store keeps in a configuration directory.

#include <cstddef>

namespace zx {

inline constexpr const char* kRemotesFile = "remotes.json";
inline constexpr const char* kChatFocusFile = "chat-focus.json";
inline constexpr const char* kCommitLockFile = ".zentravox-commit.lock";
inline constexpr const char* kCommitJournalFile = ".zentravox-commit.journal";
inline constexpr const char* kRemotesPendingFile = ".remotes.json.pending";
inline constexpr const char* kChatFocusPendingFile = ".chat-focus.json.pending";
inline constexpr const char* kLegacyProfilesFile = "profiles.json";
inline constexpr const char* kLegacyLearnedRemotesFile = "learned-remotes.json";

// The journal's first form, which named nothing: a directory left by an older version may still hold one,
// and its commit is completed as that version did. Journals written now name the revisions of their commit.
inline constexpr const char* kCommitJournalContent = "{\"v\":1}";

// Largest configuration document, in bytes, that is written or read.
inline constexpr std::size_t kMaxConfigBytes = 30'000'000;

}  // namespace zx
