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

// rename() that never replaces an existing entry where the file system can
// say so.
int rename_no_replace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

Result<fs::path> system_temp_dir() {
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
    if (::mkdir(hidden.c_str(), 0700) != 0) return fail(errno);
    // mkdir applies the umask; the folder is private whatever it is.
    if (::chmod(hidden.c_str(), 0700) != 0) {
        const int e = errno;
        ::rmdir(hidden.c_str());
        return fail(e);
    }
    const int fd = ::open(hidden.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        if (fd >= 0) ::close(fd);
        ::rmdir(hidden.c_str());
        return fail(e);
    }
    if (const int e = rename_no_replace(hidden, final)) {
        ::close(fd);
        ::rmdir(hidden.c_str());
        return fail(e);
    }
    WorkFolder folder;
    folder.path_ = final;
    folder.lockFd_ = fd;
    folder.onShutdown_ = ShutdownAction([final] { remove_tree(final); });
    return folder;
}

WorkFolder::~WorkFolder() { remove(); }

WorkFolder::WorkFolder(WorkFolder&& other) noexcept
    : path_(std::move(other.path_)),
      lockFd_(std::exchange(other.lockFd_, -1)),
      onShutdown_(std::move(other.onShutdown_)) {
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
    onShutdown_.release();
    if (!path_.empty()) remove_tree(path_);
    path_.clear();
    // The lock goes last: until the folder is gone nobody else may take it.
    if (lockFd_ >= 0) ::close(lockFd_);
    lockFd_ = -1;
}

std::vector<fs::path> sweep_stale_work_folders(const fs::path& parent,
                                               const std::vector<std::string>& prefixes) {
    std::vector<fs::path> removed;
    DIR* d = ::opendir(parent.c_str());
    if (d == nullptr) return removed;
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
    ::closedir(d);

    const auto now = std::chrono::system_clock::now();
    for (const std::string& name : names) {
        bool real = false, halfCreated = false;
        for (const std::string& prefix : prefixes) {
            if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0) real = true;
            const std::string hiddenPrefix = "." + prefix;
            if (name.size() > hiddenPrefix.size() + 4 &&
                name.compare(0, hiddenPrefix.size(), hiddenPrefix) == 0 &&
                name.compare(name.size() - 4, 4, ".new") == 0)
                halfCreated = true;
        }
        if (!real && !halfCreated) continue;
        const fs::path p = parent / name;
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
        if (halfCreated) {
            const auto modified = std::chrono::system_clock::from_time_t(st.st_mtime);
            if (now - modified < kHalfCreatedAge) continue;
        }
        const int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        // Taking the lock proves the owner has gone; holding it while the
        // folder goes keeps a second sweeper from racing this one.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            remove_tree(p);
            removed.push_back(p);
        }
        ::close(fd);
    }
    return removed;
}

void sweep_stale_temp_folders() {
    auto tmp = system_temp_dir();
    if (tmp) sweep_stale_work_folders(*tmp, work_folder_prefixes());
}

}  // namespace tarvik
