#include "common/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "common/paths.h"
#include "common/shutdown.h"
#include "common/uuid.h"

namespace fs = std::filesystem;

namespace tarvik {

namespace {

constexpr const char* kTempPrefix = ".tarvik-";
constexpr const char* kTempSuffix = ".tmp";
constexpr std::size_t kTempNameLength = 8 + 32 + 4;  // ".tarvik-" 32 hex ".tmp"
constexpr auto kStaleTempAge = std::chrono::minutes(1);

bool is_temp_name(const std::string& name) {
    if (name.size() != kTempNameLength || name.rfind(kTempPrefix, 0) != 0 ||
        name.compare(name.size() - 4, 4, kTempSuffix) != 0)
        return false;
    for (std::size_t i = 8; i < 40; ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// Temporary files left by a writer that was killed: unlocked, ours, and
// untouched for a while (a live writer locks its file right after creating
// it and keeps writing to it).
void remove_stale_temps(const fs::path& dir) {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return;
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d)) {
        if (is_temp_name(e->d_name)) names.emplace_back(e->d_name);
    }
    ::closedir(d);
    const auto now = std::chrono::system_clock::now();
    for (const auto& name : names) {
        const fs::path p = dir / name;
        const int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            now - std::chrono::system_clock::from_time_t(st.st_mtime) >= kStaleTempAge &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            ::unlink(p.c_str());
        }
        ::close(fd);
    }
}

}  // namespace

int write_all_fd(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

Status check_output_destination(const fs::path& destination) {
    auto problem = not_a_regular_file(destination);
    if (!problem || *problem == "does not exist") return ok_status();
    return err(path_to_string(destination) + " " + *problem + ", not a regular file");
}

Status write_file_atomically(const fs::path& destination, mode_t mode,
                             const std::function<int(int fd)>& fill) {
    if (auto ok = check_output_destination(destination); !ok) return ok;
    fs::path dir = destination.parent_path();
    if (dir.empty()) dir = ".";
    remove_stale_temps(dir);
    // A short name of its own: a destination name near the file-name limit
    // must not make the temporary name too long.
    const fs::path tmp = dir / (kTempPrefix + random_hex32() + kTempSuffix);
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return err(os_error_text(errno));
    // Locked while it is written: a sweep by another writer leaves it alone.
    ::flock(fd, LOCK_EX | LOCK_NB);
    ShutdownAction onShutdown([tmp] { ::unlink(tmp.c_str()); });
    auto fail = [&](int e) {
        ::close(fd);
        ::unlink(tmp.c_str());
        return err(os_error_text(e));
    };
    if (::fchmod(fd, mode) != 0) return fail(errno);
    if (const int e = fill(fd)) return fail(e);
    if (::fsync(fd) != 0) return fail(errno);
    if (auto ok = check_output_destination(destination); !ok) {
        ::close(fd);
        ::unlink(tmp.c_str());
        return ok;
    }
    if (::rename(tmp.c_str(), destination.c_str()) != 0) return fail(errno);
    // Closed only now: the lock covers the file until it has its real name.
    // The data is on disk (fsync), so a late close error changes nothing.
    ::close(fd);
    return ok_status();
}

Status write_file_atomically(const fs::path& destination, std::string_view bytes) {
    return write_file_atomically(destination, 0644, [bytes](int fd) {
        return write_all_fd(fd, bytes.data(), bytes.size());
    });
}

}  // namespace tarvik
