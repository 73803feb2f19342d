#include "workspace/snapshot_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <limits>
#include <system_error>

#include "common/paths.h"
#include "common/uuid.h"

namespace fs = std::filesystem;

namespace tarvik {

class SnapshotStore::Guard {
public:
    explicit Guard(const SnapshotStore& store)
        : store_(const_cast<SnapshotStore&>(store)), lock_(store_.mutex_),
          exceptions_(std::uncaught_exceptions()) {}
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

void remove_quietly(const fs::path& p) {
    std::error_code ec;
    fs::remove(p, ec);
}

HistoryState history_of(const std::vector<Snapshot>& list, std::size_t cursor) {
    HistoryState h;
    h.cursor = cursor;
    h.canUndo = cursor > 0;
    h.canRedo = cursor + 1 < list.size();
    h.snapshotId = cursor < list.size() ? list[cursor].id : std::string();
    return h;
}

}  // namespace

SnapshotStore::SnapshotStore(fs::path sessionDir) : sessionDir_(std::move(sessionDir)) {}

SnapshotStore::SnapshotStore(SnapshotStore&& other) noexcept
    : sessionDir_(std::move(other.sessionDir_)),
      poisoned_(other.poisoned_),
      snapshots_(std::move(other.snapshots_)),
      originalPath_(std::move(other.originalPath_)),
      generation_(other.generation_),
      cursor_(other.cursor_),
      openCounter_(other.openCounter_.load()),
      disposed_(other.disposed_) {
    other.sessionDir_.clear();
    other.disposed_ = true;
}

SnapshotStore::~SnapshotStore() { dispose(); }

void SnapshotStore::dispose() {
    if (disposed_) return;
    disposed_ = true;
    if (sessionDir_.empty()) return;
    std::error_code ec;
    fs::remove_all(sessionDir_, ec);
}

void SnapshotStore::poison_lock_for_testing() {
    std::lock_guard<std::mutex> lock(mutex_);
    poisoned_ = true;
}

Result<fs::path> SnapshotStore::copy_into_session(const fs::path& source) const {
    if (!passes_file_test(source)) {
        return err("PDF file does not exist: " + path_to_string(source));
    }
    fs::path dest = sessionDir_ / ("orig-" + random_hex32() + ".pdf");
    std::error_code ec;
    // Written under a temporary name and renamed when complete, so that no
    // half-copied working copy ever carries a snapshot name.
    fs::path part = dest;
    part += ".part";
    fs::copy_file(source, part, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::rename(part, dest, ec);
    if (ec) {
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
        return SnapshotToken{s.id, s.path, generation_};
    }
    return err(kNoDocumentOpen);
}

std::optional<fs::path> SnapshotStore::original_path() const {
    Guard g(*this);
    if (g.broken()) return std::nullopt;
    return originalPath_;
}

Result<std::string> SnapshotStore::export_current(const fs::path& destination) const {
    auto token = current_snapshot();
    if (!token) return err(token.error());
    Status copied = copy_file_atomically(token->path, destination);
    if (!copied) {
        return err("Failed exporting PDF to " + path_to_string(destination) + ": " +
                   copied.error());
    }
    return path_to_string(destination);
}

Result<HistoryState> SnapshotStore::commit_snapshot(const SnapshotToken& token,
                                                    const fs::path& output) {
    Guard g(*this);
    if (g.broken()) return err(kSnapshotPoisoned);
    bool accepted = cursor_ < snapshots_.size() && generation_ == token.generation &&
                    snapshots_[cursor_].id == token.id;
    if (!accepted) {
        remove_quietly(output);
        return err(kStaleSession);
    }
    snapshots_.resize(cursor_ + 1);
    snapshots_.push_back(Snapshot{random_hex32(), output});
    cursor_ = snapshots_.size() - 1;
    return history_of(snapshots_, cursor_);
}

HistoryState SnapshotStore::history_state() const {
    Guard g(*this);
    if (g.broken()) return HistoryState{};
    return history_of(snapshots_, cursor_);
}

std::uint64_t SnapshotStore::take_open_token() {
    return openCounter_.fetch_add(1, std::memory_order_seq_cst) + 1;
}

Result<std::string> SnapshotStore::reset_session(std::uint64_t openToken, const fs::path& source,
                                                 const fs::path& workingCopy) {
    Guard g(*this);
    if (g.broken()) return err(kSnapshotPoisoned);
    if (openToken != openCounter_.load(std::memory_order_seq_cst)) {
        remove_quietly(workingCopy);
        return err(kStaleOpen);
    }
    if (generation_ < std::numeric_limits<std::uint64_t>::max()) ++generation_;
    originalPath_ = source;
    snapshots_.clear();
    std::string id = random_hex32();
    snapshots_.push_back(Snapshot{id, workingCopy});
    cursor_ = 0;
    return id;
}

Result<fs::path> SnapshotStore::open_snapshot(const fs::path& source) {
    auto copy = copy_into_session(source);
    if (!copy) return err(copy.error());
    std::uint64_t token = take_open_token();
    auto reset = reset_session(token, source, *copy);
    if (!reset) return err(reset.error());
    return *copy;
}

Result<SnapshotMove> SnapshotStore::undo_snapshot() {
    Guard g(*this);
    if (g.broken()) return err(kSnapshotPoisoned);
    if (cursor_ == 0 || snapshots_.empty()) return err("Nothing to undo");
    --cursor_;
    return SnapshotMove{snapshots_[cursor_].path, history_of(snapshots_, cursor_)};
}

Result<SnapshotMove> SnapshotStore::redo_snapshot() {
    Guard g(*this);
    if (g.broken()) return err(kSnapshotPoisoned);
    if (cursor_ + 1 >= snapshots_.size()) return err("Nothing to redo");
    ++cursor_;
    return SnapshotMove{snapshots_[cursor_].path, history_of(snapshots_, cursor_)};
}

Result<SnapshotStore> create_snapshot_store_in(const fs::path& parent) {
    fs::path dir = parent / ("tarvik-session-" + new_uuid_v4());
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return err("Failed creating temp session dir: " + ec.message());
    // Private, and never a folder that exists already (someone else's, or a
    // link planted at that name).
    if (Status made = create_private_dir(dir); !made) {
        return err("Failed creating temp session dir: " + made.error());
    }
    return SnapshotStore(dir);
}

Result<SnapshotStore> create_snapshot_store() {
    std::error_code ec;
    fs::path tmp = fs::temp_directory_path(ec);
    if (ec) return err("Failed creating temp session dir: " + ec.message());
    return create_snapshot_store_in(strip_verbatim_prefix(tmp));
}

void dispose_snapshot_store(SnapshotStore& store) { store.dispose(); }

Status copy_file_atomically(const fs::path& source, const fs::path& destination) {
    fs::path dir = destination.parent_path();
    if (dir.empty()) dir = ".";
    // A short name of its own: a destination name near the file-name limit
    // must not make the temporary name too long.
    fs::path tmp = dir / (".tarvik-" + random_hex32() + ".tmp");
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return err(os_error_text(errno));
    struct stat st {};
    if (::fstat(in, &st) != 0) {
        int e = errno;
        ::close(in);
        return err(os_error_text(e));
    }
    int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        int e = errno;
        ::close(in);
        return err(os_error_text(e));
    }
    auto fail = [&](int e) {
        ::close(in);
        ::close(out);
        remove_quietly(tmp);
        return err(os_error_text(e));
    };
    // Like the system's file copy, the copy takes the source's permission
    // bits (a private document stays private).
    if (::fchmod(out, st.st_mode & 0777) != 0) return fail(errno);
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        if (n == 0) break;
        ssize_t off = 0;
        while (off < n) {
            ssize_t w = ::write(out, buf + off, static_cast<size_t>(n - off));
            if (w < 0) {
                if (errno == EINTR) continue;
                return fail(errno);
            }
            off += w;
        }
    }
    if (::fsync(out) != 0) return fail(errno);
    ::close(in);
    if (::close(out) != 0) {
        int e = errno;
        remove_quietly(tmp);
        return err(os_error_text(e));
    }
    if (::rename(tmp.c_str(), destination.c_str()) != 0) {
        int e = errno;
        remove_quietly(tmp);
        return err(os_error_text(e));
    }
    return ok_status();
}

}  // namespace tarvik
