#pragma once

// Fault seam of the two-file commit and of journal replay. Tests install a hook that, at a chosen step,
// makes the step fail or ends the process (as a crash or power cut would) before, during or after it.
// Without a hook (the normal case) nothing changes.

#include <cstdint>

namespace zx {

enum class CommitStep : uint8_t {
  ReadPrevious,         // keeping the old "remotes.json" for a rollback
  WriteRemotesPending,  // ".remotes.json.pending"
  WriteChatPending,     // ".chat-focus.json.pending"
  WriteJournal,         // ".zentravox-commit.journal"
  WriteRemotes,         // "remotes.json"
  WriteChat,            // "chat-focus.json"
  RemoveJournal,        // clean-up after success
  RemoveRemotesPending,
  RemoveChatPending,
  RollbackRemotes,     // restoring "remotes.json" after "chat-focus.json" failed
  ReplayWriteRemotes,  // journal replay copying ".remotes.json.pending"
  ReplayWriteChat,     // journal replay copying ".chat-focus.json.pending"
  ReplayRemoveJournal,
  // Clearing the commit files after a failed commit, in this order.
  AbandonJournal,       // removing the journal
  AbandonEmptyJournal,  // emptying it in place when it cannot be removed
  AbandonRemotesPending,
  AbandonChatPending,
};

enum class CommitFault : uint8_t {
  None,
  Fail,              // the step fails with an io error
  ExitBefore,        // the process ends before the step
  ExitBeforeRename,  // writes: the temporary file is complete, the process ends before the rename
  ExitAfter,         // the process ends right after the step
  Skip,              // the step is left out but reported as done (as if another process undid it)
};

using CommitFaultHook = CommitFault (*)(CommitStep step);

// Status with which a process ended by the seam exits.
inline constexpr int kCommitFaultExitStatus = 86;

// Text of the io error of a step made to fail.
inline constexpr const char* kInjectedFaultText = "injected fault";

// Installs (or, with nullptr, removes) the hook. Process-wide; meant for tests only.
void set_commit_fault_hook(CommitFaultHook hook);

}  // namespace zx
