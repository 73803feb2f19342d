// The open document kept on disk while it has changes not yet exported, so
// that they survive the program ending unexpectedly (the web toolkit ends
// the whole process when a web process dies while it is being started): the
// session folder then stays behind with its snapshots and a journal of the
// history, no sweep removes it, and the next start offers the document back
// as it was, with its undo history, its last export and its profile.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "common/result.h"
#include "common/work_folder.h"
#include "shell/session_record.h"
#include "workspace/snapshot_store.h"

namespace tarvik {

// Writes the journal (kRecoverableWorkFile in the session folder) while the
// current snapshot is not the one last exported or opened, and removes it
// otherwise. Calls may come from any thread; each writes the state at its
// time, so the last one leaves the newest. Errors are ignored: the journal
// is a safety net, never a reason for a command to fail.
void save_recovery_journal(const SnapshotStore& store, const SessionRecord& record);

// What a journal holds.
struct RecoveryJournal {
    SavedHistory history;  // snapshot paths inside the journal's folder
    std::optional<std::string> exported;
    std::string flavour;
};

// Reads the journal of session folder `dir`: a history whose snapshot files
// exist in it, with changes not yet exported. Anything else is an error
// saying why.
Result<RecoveryJournal> read_recovery_journal(const std::filesystem::path& dir);

// The work a session folder left behind, taken over by this process.
struct RecoverableSession {
    AbandonedFolder folder;
    RecoveryJournal journal;
};

// Takes over the newest session folder under `parent` whose owner has gone
// and that holds work to recover. Folders whose journal cannot be used are
// removed; other recoverable ones are left for a later start.
std::optional<RecoverableSession> take_recoverable_session(const std::filesystem::path& parent);

// Makes the recovered document the open one: its snapshot files move into
// the store's session folder, the history, the last export and the profile
// are restored, the journal is written anew there, and the old folder is
// removed. On failure the old folder stays as it was (for a later start).
Status recover_session(SnapshotStore& store, SessionRecord& record, RecoverableSession& found);

}  // namespace tarvik
