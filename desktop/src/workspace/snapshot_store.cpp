/*
 * Keeps the open document's history of snapshot files behind one mutex, through a guard that marks
 * the store broken when a holder leaves by an exception. Opening copies the source into the
 * session folder without the lock, then takes an open token and resets the history only if no
 * later open took one. A change is committed only when its token's generation and snapshot id
 * still match the cursor. Each snapshot's file identity is noted by stat when taken and compared
 * before the current snapshot is handed out, committed on or warmed up. Exports and other copies
 * write through a temporary file that is renamed into place.
 */
#include "workspace/snapshot_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <limits>
#include <system_error>

#include "common/display_name.h"
#include "common/output_file.h"
#include "common/paths.h"
#include "common/uuid.h"
#include "common/work_folder.h"

namespace fs = std::filesystem;

namespace tarvik {

class SnapshotStore::Guard {
public:
    // The const_cast lets const methods such as current_snapshot set poisoned_, which is not
    // mutable; the uncaught-exception count is noted so that only an exception thrown after this
    // point counts.
    explicit Guard(const SnapshotStore& store)
        : store_(const_cast<SnapshotStore&>(store)), lock_(store_.mutex_),
          exceptions_(std::uncaught_exceptions()) {}
    // Destroyed while an exception thrown in the holder's scope unwinds: every later guard then
    // reports broken() and most methods refuse.
    ~Guard() {
        if (std::uncaught_exceptions() > exceptions_) store_.poisoned_ = true;
    }
    bool broken() const { return store_.poisoned_; }

private:
    SnapshotStore& store_;
    std::lock_guard<std::mutex> lock_;
    int exceptions_;
};

namespace {

// Seconds and nanoseconds in one number, e.g. 2 s and 5 ns give 2000000005.
std::int64_t nanoseconds(const struct timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// With 3 snapshots: cursor 0 gives canUndo false and canRedo true; cursor 2 gives canUndo true and
// canRedo false. An empty list gives an empty snapshotId.
HistoryState history_of(const std::vector<Snapshot>& list, std::size_t cursor) {
    HistoryState h;
    h.cursor = cursor;
    h.canUndo = cursor > 0;
    h.canRedo = cursor + 1 < list.size();
    h.snapshotId = cursor < list.size() ? list[cursor].id : std::string();
    return h;
}

}  // namespace

std::string snapshot_changed_text(std::size_t revision) {
    return "The open document's working copy at revision " + std::to_string(revision) +
           " was changed on disk by another program after Tarvik saved it, so it no longer holds the "
           "document: it is not read, edited or exported. Undo or redo to another revision, or open the "
           "document again; the rest of the history is kept.";
}

std::optional<SnapshotStore::FileIdentity> SnapshotStore::identity_of(const fs::path& path) {
    struct stat st {};
    // stat follows a symbolic link; a missing or unreadable file gives no identity.
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    FileIdentity id;
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.inode = static_cast<std::uint64_t>(st.st_ino);
    id.links = static_cast<std::uint64_t>(st.st_nlink);
    id.size = static_cast<std::int64_t>(st.st_size);
    id.modifiedNs = nanoseconds(st.st_mtim);
    id.changedNs = nanoseconds(st.st_ctim);
    return id;
}

void SnapshotStore::take_file(const Snapshot& s) {
    // With no identity the old entry is erased, so holds_taken_file lets this snapshot pass
    // instead of comparing against stale values.
    if (auto id = identity_of(s.path)) taken_[s.id] = *id;
    else taken_.erase(s.id);
}

bool SnapshotStore::holds_taken_file(const Snapshot& s) const {
    auto taken = taken_.find(s.id);
    if (taken == taken_.end()) return true;
    auto now = identity_of(s.path);
    // Taken once but gone or unreadable now: the file no longer holds the snapshot.
    if (!now) return false;
    const FileIdentity& a = taken->second;
    const FileIdentity& b = *now;
    // Device, inode, size and modification time must all match; the change time counts only when
    // the link count is the same, e.g. links going from 1 to 2 with a new change time still
    // passes.
    return a.device == b.device && a.inode == b.inode && a.size == b.size && a.modifiedNs == b.modifiedNs &&
           (a.changedNs == b.changedNs || a.links != b.links);
}

// sessionDir_ is declared before folder_, so the path is read from sessionDir before it is moved
// into folder_.
SnapshotStore::SnapshotStore(WorkFolder sessionDir)
    : sessionDir_(sessionDir.path()), folder_(std::move(sessionDir)) {}

SnapshotStore::SnapshotStore(SnapshotStore&& other) noexcept
    : sessionDir_(std::move(other.sessionDir_)),
      folder_(std::move(other.folder_)),
      poisoned_(other.poisoned_),
      snapshots_(std::move(other.snapshots_)),
      taken_(std::move(other.taken_)),
      analyses_(std::move(other.analyses_)),
      originalPath_(std::move(other.originalPath_)),
      generation_(other.generation_),
      cursor_(other.cursor_),
      moves_(other.moves_),
      warmup_(std::move(other.warmup_)),
      openCounter_(other.openCounter_.load()),
      disposed_(other.disposed_) {
    other.sessionDir_.clear();
    // The moved-from store is marked disposed, so its destructor does not remove the folder this
    // one now owns.
    other.disposed_ = true;
}

SnapshotStore::~SnapshotStore() { dispose(); }

void SnapshotStore::dispose() {
    if (disposed_) return;
    // Set before removal, so a later destructor call does nothing; this runs without the lock.
    disposed_ = true;
    folder_.remove();
}

void SnapshotStore::dispose_keeping_recoverable_work() {
    if (disposed_) return;
    disposed_ = true;
    folder_.remove_unless_recoverable();
}

void SnapshotStore::poison_lock_for_testing() {
    std::lock_guard<std::mutex> lock(mutex_);
    poisoned_ = true;
}

Result<fs::path> SnapshotStore::copy_into_session(const fs::path& source) const {
    if (auto problem = not_a_regular_file(source)) {
        // A missing file gets its own wording; any other problem reads "Cannot open PDF <name>: it
        // <problem>".
        if (*problem == "does not exist") return err("PDF file does not exist: " + shown_name(source));
        return err("Cannot open PDF " + shown_name(source) + ": it " + *problem);
    }
    // A random name, so two opens copying at once never write the same file.
    fs::path dest = sessionDir_ / ("orig-" + random_hex32() + ".pdf");
    std::error_code ec;
    // Written under a temporary name and renamed when complete, so that no
    // half-copied working copy ever carries a snapshot name.
    fs::path part = dest;
    part += ".part";
    fs::copy_file(source, part, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::rename(part, dest, ec);
    if (ec) {
        // Covers a failed copy and a failed rename alike; the partial file does not stay in the
        // session folder.
        remove_quietly(part);
        return err("Failed copying PDF into working snapshot: " + ec.message());
    }
    return dest;
}

Result<SnapshotToken> SnapshotStore::current_snapshot() const {
    Guard g(*this);
    if (g.broken()) return err(kSnapshotPoisoned);
    if (cursor_ < snapshots_.size()) {
        const Snapshot& s = snapshots_[cursor_];
        if (!holds_taken_file(s)) return err(snapshot_changed_text(cursor_));
        // The generation lets commit_snapshot notice an open or restore that came after this token
        // was taken.
        return SnapshotToken{s.id, s.path, generation_, s.enginePages};
    }
    return err(kNoDocumentOpen);
}

std::optional<fs::path> SnapshotStore::original_path() const {
    Guard g(*this);
    if (g.broken()) return std::nullopt;
    return originalPath_;
}

Result<std::string> SnapshotStore::export_current(const fs::path& destination) const {
    // The lock is released when current_snapshot returns, so the copy itself runs without it.
    auto token = current_snapshot();
    if (!token) return err(token.error());
    Status copied = keeps_file(destination) ? err(kSessionFileDestination) : copy_file_atomically(token->path, destination);
    if (!copied) {
        return err(with_display_names("Failed exporting PDF to " + path_to_string(destination) + ": " + copied.error(),
                                      {path_to_string(destination)}));
    }
    return path_to_string(destination);
}

bool SnapshotStore::keeps_file(const fs::path& path) const {
    // A moved-from store has an empty sessionDir_ and checks only the work folders.
    return lies_in_work_folder(path) || (!sessionDir_.empty() && lies_within(path, sessionDir_));
}

Result<HistoryState> SnapshotStore::commit_snapshot(const SnapshotToken& token,
                                                    const fs::path& output) {
    Guard g(*this);
    if (g.broken()) return err(kSnapshotPoisoned);
    // Example: a token taken at cursor 1, then an undo to 0: the ids differ, so the output is
    // removed and kStaleSession is answered.
    bool accepted = cursor_ < snapshots_.size() && generation_ == token.generation &&
                    snapshots_[cursor_].id == token.id;
    if (!accepted) {
        remove_quietly(output);
        return err(kStaleSession);
    }
    // The change was computed from what the file held when it was read.
    if (!holds_taken_file(snapshots_[cursor_])) {
        remove_quietly(output);
        return err(snapshot_changed_text(cursor_));
    }
    std::vector<std::string> cutOff;
    // With 4 snapshots and cursor 1, the ids at 2 and 3 are dropped from the analyses and
    // identities, the list shrinks to 2, the new one becomes index 2 and the cursor moves to 2.
    for (std::size_t i = cursor_ + 1; i < snapshots_.size(); ++i) cutOff.push_back(snapshots_[i].id);
    analyses_.drop_snapshots(cutOff);
    for (const std::string& id : cutOff) taken_.erase(id);
    snapshots_.resize(cursor_ + 1);
    snapshots_.push_back(Snapshot{random_hex32(), output, std::nullopt});
    take_file(snapshots_.back());
    cursor_ = snapshots_.size() - 1;
    moved();
    return history_of(snapshots_, cursor_);
}

HistoryState SnapshotStore::history_state() const {
    Guard g(*this);
    if (g.broken()) return HistoryState{};
    return history_of(snapshots_, cursor_);
}

std::uint64_t SnapshotStore::take_open_token() {
    // Runs without the lock; answers the counter's value after the increment, which reset_session
    // compares with the counter.
    return openCounter_.fetch_add(1, std::memory_order_seq_cst) + 1;
}

Result<std::string> SnapshotStore::reset_session(std::uint64_t openToken, const fs::path& source,
                                                 const fs::path& workingCopy) {
    Guard g(*this);
    if (g.broken()) return err(kSnapshotPoisoned);
    // Another open (or a restore) took a token since: this open's working copy is deleted and
    // nothing of the history changes.
    if (openToken != openCounter_.load(std::memory_order_seq_cst)) {
        remove_quietly(workingCopy);
        return err(kStaleOpen);
    }
    // The generation stops at the maximum instead of wrapping back to 0.
    if (generation_ < std::numeric_limits<std::uint64_t>::max()) ++generation_;
    originalPath_ = source;
    snapshots_.clear();
    taken_.clear();
    analyses_.clear();
    std::string id = random_hex32();
    snapshots_.push_back(Snapshot{id, workingCopy, std::nullopt});
    take_file(snapshots_.back());
    cursor_ = 0;
    moved();
    return id;
}

Result<fs::path> SnapshotStore::open_snapshot(const fs::path& source) {
    auto copy = copy_into_session(source);
    if (!copy) return err(copy.error());
    // The token is taken only after the slow copy, so of two overlapping opens the one whose copy
    // finished last wins.
    std::uint64_t token = take_open_token();
    auto reset = reset_session(token, source, *copy);
    if (!reset) return err(reset.error());
    return *copy;
}

void SnapshotStore::note_engine_pages(const std::string& snapshotId, std::uint64_t pages) {
    Guard g(*this);
    if (g.broken()) return;
    for (Snapshot& s : snapshots_) {
        // Every snapshot with that id gets the count; an id no longer in the history changes
        // nothing.
        if (s.id == snapshotId) s.enginePages = pages;
    }
}

Result<SnapshotMove> SnapshotStore::undo_snapshot() {
    Guard g(*this);
    if (g.broken()) return err(kSnapshotPoisoned);
    if (cursor_ == 0 || snapshots_.empty()) return err("Nothing to undo");
    --cursor_;
    moved();
    // The file of the new current snapshot is not checked here; current_snapshot refuses it later
    // if it changed.
    return SnapshotMove{snapshots_[cursor_].path, history_of(snapshots_, cursor_)};
}

Result<SnapshotMove> SnapshotStore::redo_snapshot() {
    Guard g(*this);
    if (g.broken()) return err(kSnapshotPoisoned);
    if (cursor_ + 1 >= snapshots_.size()) return err("Nothing to redo");
    ++cursor_;
    moved();
    return SnapshotMove{snapshots_[cursor_].path, history_of(snapshots_, cursor_)};
}

SavedHistory SnapshotStore::saved_history() const {
    Guard g(*this);
    // A broken lock and an empty history both give an empty SavedHistory.
    if (g.broken() || snapshots_.empty()) return SavedHistory{};
    return SavedHistory{originalPath_, snapshots_, cursor_};
}

Status SnapshotStore::restore_history(SavedHistory history) {
    // This also refuses an empty list, since cursor 0 is not below 0.
    if (history.cursor >= history.snapshots.size()) return err("The saved history has no current snapshot");
    for (const Snapshot& s : history.snapshots) {
        // Compared as given: the parent must equal sessionDir_ exactly.
        if (s.path.parent_path() != sessionDir_) {
            return err("Snapshot " + path_to_string(s.path) + " is not in the session folder");
        }
    }
    Guard g(*this);
    if (g.broken()) return err(kSnapshotPoisoned);
    // The counter bump makes an open still running get kStaleOpen; the generation bump makes a
    // running change get kStaleSession.
    openCounter_.fetch_add(1, std::memory_order_seq_cst);
    if (generation_ < std::numeric_limits<std::uint64_t>::max()) ++generation_;
    originalPath_ = std::move(history.originalPath);
    snapshots_ = std::move(history.snapshots);
    taken_.clear();
    // Identities are taken as the files are now, so restored files pass until they change again.
    for (const Snapshot& s : snapshots_) take_file(s);
    cursor_ = history.cursor;
    analyses_.clear();
    moved();
    return ok_status();
}

void SnapshotStore::keep_analysis(const std::string& snapshotId, const std::string& flavour,
                                  SharedAnalysis analysis) {
    Guard g(*this);
    if (g.broken()) return;
    // An analysis that finishes after an open or a commit took its snapshot
    // out of the history is of no use any more.
    for (const Snapshot& s : snapshots_) {
        if (s.id == snapshotId) {
            analyses_.keep(snapshotId, flavour, std::move(analysis));
            return;
        }
    }
}

std::optional<SharedAnalysis> SnapshotStore::kept_analysis(const std::string& snapshotId,
                                                           const std::string& flavour) {
    Guard g(*this);
    if (g.broken()) return std::nullopt;
    // Answered from the cache as it stands, with no check of the snapshot's file.
    return analyses_.find(snapshotId, flavour);
}

void SnapshotStore::set_analysis_budget(std::size_t bytes) {
    Guard g(*this);
    // No broken() check here, so the budget is applied even after the lock was marked broken.
    analyses_.set_budget(bytes);
}

SnapshotStore::KeptAnalyses SnapshotStore::kept_analyses() const {
    Guard g(*this);
    return KeptAnalyses{analyses_.size(), analyses_.bytes()};
}

std::uint64_t SnapshotStore::moves() const {
    Guard g(*this);
    return moves_;
}

void SnapshotStore::want_engine_warmup(const std::string& snapshotId, const std::string& flavour,
                                       std::uint64_t nextRequest) {
    Guard g(*this);
    if (g.broken()) return;
    // Ignored unless the snapshot is still the current one, so a warm-up wanted too late is never
    // recorded.
    if (cursor_ >= snapshots_.size() || snapshots_[cursor_].id != snapshotId) return;
    // moves_ is stored so the warm-up can be matched against later moves.
    warmup_ = EngineWarmup{moves_, nextRequest, snapshotId, snapshots_[cursor_].path, flavour};
}

std::optional<EngineWarmup> SnapshotStore::take_engine_warmup() {
    Guard g(*this);
    if (g.broken()) return std::nullopt;
    std::optional<EngineWarmup> w = std::move(warmup_);
    // Handed out at most once: the next call finds nothing until another warm-up is wanted.
    warmup_.reset();
    // A current snapshot whose file changed since it was taken gives no warm-up.
    if (w && cursor_ < snapshots_.size() && snapshots_[cursor_].id == w->snapshotId && !holds_taken_file(snapshots_[cursor_])) {
        return std::nullopt;
    }
    return w;
}

Result<SnapshotStore> create_snapshot_store_in(const fs::path& parent) {
    std::error_code ec;
    // The parent folder is created first; one that exists already is no error.
    fs::create_directories(parent, ec);
    if (ec) {
        return err("Failed creating temp session dir: " + shown_name(parent) + ": " +
                   os_error_text(ec.value()));
    }
    // Private, and never a folder that exists already (someone else's, or a
    // link planted at that name).
    auto folder = WorkFolder::create(parent, "tarvik-session-");
    if (!folder) return err("Failed creating temp session dir: " + folder.error());
    return SnapshotStore(std::move(*folder));
}

Result<SnapshotStore> create_snapshot_store() {
    auto tmp = system_temp_dir();
    if (!tmp) return err("Failed creating temp session dir: " + tmp.error());
    return create_snapshot_store_in(*tmp);
}

void dispose_snapshot_store(SnapshotStore& store) { store.dispose(); }

Status copy_file_atomically(const fs::path& source, const fs::path& destination) {
    // The permission bits are read by fstat on this same descriptor, so they belong to the file
    // actually opened.
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return err(os_error_text(errno));
    struct stat st {};
    if (::fstat(in, &st) != 0) {
        const int e = errno;
        ::close(in);
        return err(os_error_text(e));
    }
    // Like the system's file copy, the copy takes the source's permission
    // bits (a private document stays private).
    Status written = write_file_atomically(destination, st.st_mode & 0777, [in](int out) {
        // One 64 KiB buffer on the stack, reused for each read.
        char buf[1 << 16];
        for (;;) {
            const ssize_t n = ::read(in, buf, sizeof buf);
            if (n < 0) {
                // A read interrupted by a signal is retried; any other error number goes back to
                // write_file_atomically.
                if (errno == EINTR) continue;
                return errno;
            }
            // End of file: 0 reports a complete copy.
            if (n == 0) return 0;
            // A nonzero answer from write_all_fd is an error number and ends the copy.
            if (const int e = write_all_fd(out, buf, static_cast<std::size_t>(n))) return e;
        }
    });
    ::close(in);
    // The source is closed whether or not the copy succeeded; the result is the writer's status.
    return written;
}

}  // namespace tarvik
