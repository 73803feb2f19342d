/*
 * Creates private, uniquely named work folders and finds or removes those a dead process left
 * behind. A folder is made under a hidden half-created name and locked with flock; only then is it
 * renamed to its real name. So a real-named folder whose lock can be taken has lost its owner.
 * WorkFolder holds that lock and a shutdown action for its lifetime, and AbandonedFolder holds the
 * lock of a leftover with recoverable work. The sweep removes unlocked leftovers but never one
 * holding the recoverable-work file.
 */
#include "common/work_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <system_error>
#include <string_view>
#include <utility>

#include "common/paths.h"
#include "common/uuid.h"

namespace fs = std::filesystem;

namespace tarvik {

namespace {

// Hidden folders older than this that never got their real name are
// leftovers of a process that died while creating one.
constexpr auto kHalfCreatedAge = std::chrono::minutes(1);

std::string half_created_name(const std::string& name) { return "." + name + ".new"; }

void remove_tree(const fs::path& p) {
    std::error_code ec;
    fs::remove_all(p, ec);
}

// lstat with S_ISREG means only a regular file counts, not a link or a folder by that name.
bool holds_recoverable_work(const fs::path& folder) {
    struct stat st {};
    return ::lstat((folder / kRecoverableWorkFile).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// rename() that never replaces an existing entry where the file system can
// say so.
int rename_no_replace(const fs::path& from, const fs::path& to) {
    // EINVAL or ENOSYS means the flag is not supported there, so plain rename is used. The result
    // is 0 or an errno.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

Result<fs::path> system_temp_dir() {
    // The first variable that is set and non-empty decides. If it names no folder, the call fails
    // rather than trying the next. With none set, the result is /tmp.
    for (const char* var : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
        const char* v = std::getenv(var);
        if (v == nullptr || *v == '\0') continue;
        const fs::path p = strip_verbatim_prefix(fs::path(v));
        struct stat st {};
        if (::stat(p.c_str(), &st) != 0) {
            const int e = errno;
            const std::string what = e == ENOENT ? std::string("does not exist") : os_error_text(e);
            return err("the temporary folder " + path_to_string(p) + " (from " + var + ") " + what);
        }
        if (!S_ISDIR(st.st_mode)) {
            return err("the temporary folder " + path_to_string(p) + " (from " + var + ") is not a folder");
        }
        return p;
    }
    return fs::path("/tmp");
}

Result<WorkFolder> WorkFolder::create(const fs::path& parent, const std::string& prefix) {
    const std::string name = prefix + new_uuid_v4();
    const fs::path final = parent / name;
    const fs::path hidden = parent / half_created_name(name);
    auto fail = [&](int e) { return err(path_to_string(final) + ": " + os_error_text(e)); };
    // The folder is created hidden and locked before it gets its real name. So a sweeper that
    // finds the real name can take the lock only once the owner has gone.
    if (::mkdir(hidden.c_str(), 0700) != 0) return fail(errno);
    // mkdir applies the umask; the folder is private whatever it is.
    if (::chmod(hidden.c_str(), 0700) != 0) {
        const int e = errno;
        ::rmdir(hidden.c_str());
        return fail(e);
    }
    const int fd = ::open(hidden.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Each failure undoes what was done, removing the hidden folder, and reports the error against
    // the final path.
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        if (fd >= 0) ::close(fd);
        ::rmdir(hidden.c_str());
        return fail(e);
    }
    // With no replacement, a name collision cannot take over an existing folder. The descriptor,
    // and the lock on it, stay with the renamed folder.
    if (const int e = rename_no_replace(hidden, final)) {
        ::close(fd);
        ::rmdir(hidden.c_str());
        return fail(e);
    }
    WorkFolder folder;
    folder.path_ = final;
    folder.lockFd_ = fd;
    // Work not yet exported outlives a stop by a signal, as it outlives an
    // abort: the program cannot ask then, so it keeps what it cannot redo.
    folder.onShutdown_ = ShutdownAction([final] {
        if (!holds_recoverable_work(final)) remove_tree(final);
    });
    return folder;
}

WorkFolder::~WorkFolder() { remove(); }

WorkFolder::WorkFolder(WorkFolder&& other) noexcept
    : path_(std::move(other.path_)),
      lockFd_(std::exchange(other.lockFd_, -1)),
      onShutdown_(std::move(other.onShutdown_)) {
    // Cleared so that the moved-from object's destructor finds no folder to remove.
    other.path_.clear();
}

WorkFolder& WorkFolder::operator=(WorkFolder&& other) noexcept {
    if (this != &other) {
        remove();
        path_ = std::move(other.path_);
        other.path_.clear();
        lockFd_ = std::exchange(other.lockFd_, -1);
        onShutdown_ = std::move(other.onShutdown_);
    }
    return *this;
}

void WorkFolder::remove() {
    // Unregistered first so that the action cannot remove the folder a second time. If the
    // shutdown thread is running actions, this waits for it on the registry lock.
    onShutdown_.release();
    if (!path_.empty()) remove_tree(path_);
    path_.clear();
    // The lock goes last: until the folder is gone nobody else may take it.
    if (lockFd_ >= 0) ::close(lockFd_);
    lockFd_ = -1;
}

void WorkFolder::remove_unless_recoverable() {
    // With the path cleared, remove only drops the action and closes the lock, leaving the folder
    // for take_recoverable_work_folders.
    if (!path_.empty() && holds_recoverable_work(path_)) path_.clear();  // kept: only the lock goes
    remove();
}

namespace {

bool has_prefix(const std::string& name, const std::string& prefix) {
    return name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0;
}

bool is_half_created(const std::string& name, const std::string& prefix) {
    const std::string hiddenPrefix = "." + prefix;
    // For prefix "p-" this accepts ".p-x.new" but not ".p-.new", which is not longer than ".p-"
    // plus four.
    return name.size() > hiddenPrefix.size() + 4 && has_prefix(name, hiddenPrefix) &&
           name.compare(name.size() - 4, 4, ".new") == 0;
}

std::vector<std::string> entry_names(const fs::path& parent) {
    std::vector<std::string> names;
    DIR* d = ::opendir(parent.c_str());
    // An unreadable parent yields no names, so the callers find nothing.
    if (d == nullptr) return names;
    while (const dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
    ::closedir(d);
    return names;
}

// A real folder of this user (not a link); `st` tells about it.
bool is_own_folder(const fs::path& p, struct stat& st) {
    // lstat, so a symbolic link is judged as a link and skipped, not followed.
    return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// The lock of folder `p` when its owner has gone, else -1. Taking the lock
// proves the owner has gone; holding it keeps a second sweeper or a second
// start from racing this one.
int lock_if_abandoned(const fs::path& p) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    // Non-blocking: a live owner's lock makes it fail at once, and the descriptor is then closed.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    ::close(fd);
    return -1;
}

}  // namespace

AbandonedFolder::~AbandonedFolder() { release(); }

AbandonedFolder::AbandonedFolder(AbandonedFolder&& other) noexcept
    : path_(std::move(other.path_)), lockFd_(std::exchange(other.lockFd_, -1)) {
    other.path_.clear();
}

AbandonedFolder& AbandonedFolder::operator=(AbandonedFolder&& other) noexcept {
    if (this != &other) {
        release();
        path_ = std::move(other.path_);
        other.path_.clear();
        lockFd_ = std::exchange(other.lockFd_, -1);
    }
    return *this;
}

void AbandonedFolder::release() {
    if (lockFd_ >= 0) ::close(lockFd_);
    lockFd_ = -1;
}

void AbandonedFolder::remove() {
    // Removed only while the lock is held, which shows that no owner uses it.
    if (!path_.empty() && lockFd_ >= 0) remove_tree(path_);
    path_.clear();
    release();
}

std::vector<AbandonedFolder> take_recoverable_work_folders(const fs::path& parent, const std::string& prefix) {
    std::vector<AbandonedFolder> taken;
    for (const std::string& name : entry_names(parent)) {
        if (!has_prefix(name, prefix)) continue;
        const fs::path p = parent / name;
        struct stat st {};
        if (!is_own_folder(p, st)) continue;
        const int fd = lock_if_abandoned(p);
        if (fd < 0) continue;
        // Abandoned folders without the recoverable-work file are left in place, unlocked, for the
        // sweep.
        if (holds_recoverable_work(p)) {
            taken.emplace_back(p, fd);
        } else {
            ::close(fd);
        }
    }
    return taken;
}

std::vector<fs::path> sweep_stale_work_folders(const fs::path& parent,
                                               const std::vector<std::string>& prefixes) {
    std::vector<fs::path> removed;
    const auto now = std::chrono::system_clock::now();
    for (const std::string& name : entry_names(parent)) {
        bool real = false, halfCreated = false;
        for (const std::string& prefix : prefixes) {
            if (has_prefix(name, prefix)) real = true;
            if (is_half_created(name, prefix)) halfCreated = true;
        }
        if (!real && !halfCreated) continue;
        const fs::path p = parent / name;
        struct stat st {};
        if (!is_own_folder(p, st)) continue;
        // A young half-created folder may belong to a process that has made it but not yet locked
        // it. So it is left alone until it is kHalfCreatedAge old.
        if (halfCreated && now - std::chrono::system_clock::from_time_t(st.st_mtime) < kHalfCreatedAge) continue;
        const int fd = lock_if_abandoned(p);
        if (fd < 0) continue;
        // Folders holding recoverable work are kept even when abandoned. The lock is closed only
        // after removal, so no other sweeper enters meanwhile.
        if (!holds_recoverable_work(p)) {
            remove_tree(p);
            removed.push_back(p);
        }
        ::close(fd);
    }
    return removed;
}

namespace {

// Whether `text` is a UUID as new_uuid_v4 writes them: 8-4-4-4-12 hexadecimal digits.
bool is_uuid(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool is_work_folder_name(const std::string& name) {
    for (const std::string& prefix : work_folder_prefixes()) {
        if (has_prefix(name, prefix) && is_uuid(std::string_view(name).substr(prefix.size()))) return true;
        const std::string hidden = "." + prefix;
        // The UUID sits between "." + prefix and the ".new" suffix. For prefix "w-", the name
        // ".w-<36 digits>.new" yields the 36 characters from index 3.
        if (is_half_created(name, prefix) && is_uuid(std::string_view(name).substr(hidden.size(), name.size() - hidden.size() - 4))) {
            return true;
        }
    }
    return false;
}

bool lies_in_work_folder(const fs::path& path) {
    // Tests the name of each folder from the path itself up to the root.
    for (fs::path p = resolved_path(path); !p.empty(); p = p.parent_path()) {
        if (is_work_folder_name(p.filename().string())) return true;
        // The root's parent path is the root itself, so without this check the walk would never
        // end.
        if (p == p.root_path()) break;
    }
    return false;
}

void sweep_stale_temp_folders() {
    auto tmp = system_temp_dir();
    // When the temporary folder is unusable, nothing is swept and its error is dropped.
    if (tmp) sweep_stale_work_folders(*tmp, work_folder_prefixes());
}

}  // namespace tarvik
