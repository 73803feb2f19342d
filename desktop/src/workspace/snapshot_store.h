// The open document as a history of snapshot files in a private session
// folder. Every state of the document is a PDF of its own; a cursor marks the
// current one, undo and redo move it, a commit appends after it. Two guards keep
// slow operations from clobbering newer state: the open token (the newest open
// wins) and the snapshot token (a change applies only to the snapshot it was
// computed from). The store also keeps the analyses made of its snapshots
// (analysis_cache.h) for as long as a snapshot stays in the history.
//
// A snapshot is the document only while its file holds what the store took:
// the store notes each file's identity when it takes it (device, inode, size,
// change and modification times), and a file changed since (another program
// wrote over it) is never handed out as the current document; nothing of the
// history is dropped for it.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "common/work_folder.h"
#include "workspace/analysis_cache.h"

namespace tarvik {

struct Snapshot {
    std::string id;  // 32 lower-case hex digits, independent of the file name
    std::filesystem::path path;
    // The engine's page count of the file, once an analysis reported it: the
    // visual safety check must compare that many pages.
    std::optional<std::uint64_t> enginePages;
};

// What a change was computed from.
struct SnapshotToken {
    std::string id;
    std::filesystem::path path;
    std::uint64_t generation = 0;
    std::optional<std::uint64_t> enginePages;
};

struct HistoryState {
    std::uint64_t cursor = 0;
    bool canUndo = false;
    bool canRedo = false;
    std::string snapshotId;
};

// An analysis the engine could make of the current snapshot while the user
// is idle: after an undo or redo answered from a kept analysis, the engine
// still holds the document it read last, so the next edit would read this
// snapshot afresh. Wanted only while nothing moved in the history and no
// engine request went out since (see warm_engine in document_session.h).
struct EngineWarmup {
    std::uint64_t moves = 0;        // the store's moves() when it was wanted
    std::uint64_t nextRequest = 0;  // the number the engine's next request carried then
    std::string snapshotId;
    std::filesystem::path path;
    std::string flavour;
};

// The history as it stands: the file the document was opened from, its
// snapshots in order and the cursor (kept on disk so that a later start can
// bring the document back after the program ended unexpectedly).
struct SavedHistory {
    std::optional<std::filesystem::path> originalPath;
    std::vector<Snapshot> snapshots;
    std::size_t cursor = 0;
};

// Path and history of the snapshot an undo or redo made current.
struct SnapshotMove {
    std::filesystem::path path;
    HistoryState history;
};

inline constexpr const char* kNoDocumentOpen = "No PDF document is currently open";
inline constexpr const char* kSnapshotPoisoned = "Snapshot mutex poisoned";
inline constexpr const char* kStaleSession =
    "STALE_SESSION: Active document or snapshot changed while this operation was running; "
    "stale output was discarded.";
inline constexpr const char* kStaleOpen =
    "STALE_OPEN: A newer document open request superseded this one; stale open was discarded.";

// Why an export refuses a destination in the session folder (or another
// name of one of its files), or in any other work folder of the program.
inline constexpr const char* kSessionFileDestination =
    "the destination belongs to this session's own work folder, where the open document's snapshots and "
    "history are kept; choose another place";

// Why a command refuses the snapshot at `revision` (the history's cursor):
// its file no longer holds what the store took.
std::string snapshot_changed_text(std::size_t revision);

class SnapshotStore {
public:
    // Takes over a new, empty session folder.
    explicit SnapshotStore(WorkFolder sessionDir);
    // Moving is only meant for hand-over right after creation.
    SnapshotStore(SnapshotStore&& other) noexcept;
    SnapshotStore& operator=(SnapshotStore&&) = delete;
    SnapshotStore(const SnapshotStore&) = delete;
    // Removes the session folder unless it was disposed of already.
    ~SnapshotStore();

    const std::filesystem::path& sessionDir() const { return sessionDir_; }

    Result<std::filesystem::path> copy_into_session(const std::filesystem::path& source) const;
    // The current snapshot; refused (snapshot_changed_text) when its file was
    // changed since the store took it.
    Result<SnapshotToken> current_snapshot() const;
    std::optional<std::filesystem::path> original_path() const;
    // Copies the current snapshot to `destination`; a file of the session
    // folder, or of any work folder (keeps_file), is refused with
    // kSessionFileDestination.
    Result<std::string> export_current(const std::filesystem::path& destination) const;
    // Whether `path` is, or would be, a file of the session folder or another
    // name of one (lies_within), or lies in any work folder of the program,
    // another document's session folder included (lies_in_work_folder): what
    // no export may write over.
    bool keeps_file(const std::filesystem::path& path) const;
    // Appends `output` after the cursor when `token` is still current and the
    // file it was computed from is unchanged (else the output is removed and
    // kStaleSession, or snapshot_changed_text, answered).
    Result<HistoryState> commit_snapshot(const SnapshotToken& token,
                                         const std::filesystem::path& output);
    HistoryState history_state() const;
    // Adds 1 to the open counter and answers the value after the addition.
    std::uint64_t take_open_token();
    Result<std::string> reset_session(std::uint64_t openToken,
                                      const std::filesystem::path& source,
                                      const std::filesystem::path& workingCopy);
    Result<std::filesystem::path> open_snapshot(const std::filesystem::path& source);
    // Records the engine's page count of a snapshot (by id; nothing when it
    // is no longer in the history).
    void note_engine_pages(const std::string& snapshotId, std::uint64_t pages);
    Result<SnapshotMove> undo_snapshot();
    Result<SnapshotMove> redo_snapshot();

    // The history now (empty while no document is open or the lock is broken).
    SavedHistory saved_history() const;
    // Replaces the history by `history`, as an open does (an open or a change
    // still running is refused as stale): its snapshot files must lie in this
    // store's session folder, and are taken as they are now. A history
    // without snapshots or whose cursor lies outside it is refused.
    Status restore_history(SavedHistory history);

    // The engine's analysis of snapshot `snapshotId` under `flavour`, kept
    // for undo and redo. Kept only while that snapshot is in the history: a
    // commit drops the analyses of the snapshots it cuts off (the redo
    // branch), an open drops them all. Nothing is kept or found while the
    // store lock is broken.
    void keep_analysis(const std::string& snapshotId, const std::string& flavour, SharedAnalysis analysis);
    std::optional<SharedAnalysis> kept_analysis(const std::string& snapshotId, const std::string& flavour);
    // The kept analyses' byte budget (kAnalysisCacheBudget unless set).
    void set_analysis_budget(std::size_t bytes);
    // How many analyses are kept, under every profile, and their bytes as
    // the budget counts them.
    struct KeptAnalyses {
        std::size_t count = 0;
        std::size_t bytes = 0;
    };
    KeptAnalyses kept_analyses() const;
    // Counts every move of the history: open, commit, undo and redo.
    std::uint64_t moves() const;
    // Records the warm-up of snapshot `snapshotId` (when it is still the
    // current one), replacing any earlier one; take_engine_warmup hands it
    // out once (not when its file was changed since the store took it).
    // Every move of the history drops a warm-up not yet taken.
    void want_engine_warmup(const std::string& snapshotId, const std::string& flavour,
                            std::uint64_t nextRequest);
    std::optional<EngineWarmup> take_engine_warmup();

    // Removes the session folder with everything in it (errors ignored).
    void dispose();
    // Disposal at an end the user did not choose (a termination signal): a
    // session folder holding work to recover (kRecoverableWorkFile) stays for
    // the next start to offer back; any other is removed as by dispose().
    void dispose_keeping_recoverable_work();

    // Marks the store lock as broken, as a holder that failed would.
    void poison_lock_for_testing();

private:
    // A lock that remembers a holder that left it by an exception.
    class Guard;

    // What the store took of a snapshot's file (stat): a file that differs in
    // any of these was written over or replaced. The change time, which no
    // writer can set, counts unless the number of links changed (a recovery
    // links and unlinks the files it brings back, which changes it too).
    struct FileIdentity {
        std::uint64_t device = 0, inode = 0, links = 0;
        std::int64_t size = 0, modifiedNs = 0, changedNs = 0;
    };
    static std::optional<FileIdentity> identity_of(const std::filesystem::path& path);
    // Notes the file of a snapshot as it is now (under the lock).
    void take_file(const Snapshot& s);
    // Whether the file of a snapshot still holds what the store took (under
    // the lock); a file the store could not look at when it took it passes.
    bool holds_taken_file(const Snapshot& s) const;

    // The current snapshot changed: a warm-up wanted for the old one is void.
    void moved() {
        ++moves_;
        warmup_.reset();
    }

    std::filesystem::path sessionDir_;
    WorkFolder folder_;  // owns sessionDir_ until disposal
    mutable std::mutex mutex_;
    bool poisoned_ = false;
    std::vector<Snapshot> snapshots_;
    std::map<std::string, FileIdentity> taken_;  // by snapshot id
    AnalysisCache analyses_;
    std::optional<std::filesystem::path> originalPath_;
    std::uint64_t generation_ = 0;
    std::size_t cursor_ = 0;
    std::uint64_t moves_ = 0;
    std::optional<EngineWarmup> warmup_;
    std::atomic<std::uint64_t> openCounter_{0};
    bool disposed_ = false;
};

// A new store in "<tmp>/tarvik-session-<uuid>", created private (0700),
// never reusing a folder that exists already, and owned by this process (a
// later start removes it once this process has gone, see work_folder.h).
Result<SnapshotStore> create_snapshot_store();
// Same, under a given parent folder (tests).
Result<SnapshotStore> create_snapshot_store_in(const std::filesystem::path& parent);
void dispose_snapshot_store(SnapshotStore& store);

// Copies `source` to `destination` through a temporary file beside it that is
// renamed over the destination when complete, so a failure never leaves a
// truncated file or destroys the previous one. The copy takes the source's
// permission bits. Answers the system's error text.
Status copy_file_atomically(const std::filesystem::path& source,
                            const std::filesystem::path& destination);

}  // namespace tarvik
