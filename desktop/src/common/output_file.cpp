#include "common/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "common/paths.h"
#include "common/shutdown.h"
#include "common/uuid.h"

namespace fs = std::filesystem;

namespace tarvik {

namespace {

constexpr const char* kTempPrefix = ".tarvik-";
constexpr const char* kTempSuffix = ".tmp";
constexpr auto kStaleTempAge = std::chrono::minutes(1);

bool all_of(std::string_view s, bool (*pred)(char)) {
    if (s.empty()) return false;
    for (char c : s) {
        if (!pred(c)) return false;
    }
    return true;
}
bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }

// Whether a process with this id runs (in our view of the system).
bool process_runs(std::string_view digits) {
    if (digits.size() > 9) return true;  // not a pid we can test: keep the file
    const pid_t pid = static_cast<pid_t>(std::stol(std::string(digits)));
    return pid <= 0 || ::kill(pid, 0) == 0 || errno != ESRCH;
}

}  // namespace

TemporaryKind temporary_kind(std::string_view name) {
    const std::string_view prefix = kTempPrefix;
    if (name.substr(0, prefix.size()) != prefix) return TemporaryKind::None;
    name.remove_prefix(prefix.size());
    const auto ends_with = [&](std::string_view suffix) {
        return name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
    };
    // ".tarvik-<32 hex>.tmp": write_file_atomically.
    if (name.size() == 36 && ends_with(kTempSuffix) && all_of(name.substr(0, 32), is_hex)) {
        return TemporaryKind::Writer;
    }
    // ".tarvik-<kind>-<32 hex>.tmp.pdf": a batch job's output before it is saved.
    if (ends_with(".tmp.pdf")) {
        const std::string_view body = name.substr(0, name.size() - 8);
        const std::size_t dash = body.find('-');
        if (dash != std::string_view::npos && body.size() - dash - 1 == 32 && all_of(body.substr(0, dash), is_lower) &&
            all_of(body.substr(dash + 1), is_hex))
            return TemporaryKind::Writer;
    }
    // ".tarvik-<engine pid>-<12 hex>.tmp" or ".pdf": the engine's own.
    if (ends_with(kTempSuffix) || ends_with(".pdf")) {
        const std::string_view body = name.substr(0, name.size() - 4);
        const std::size_t dash = body.find('-');
        if (dash != std::string_view::npos && body.size() - dash - 1 == 12 && all_of(body.substr(0, dash), is_digit) &&
            all_of(body.substr(dash + 1), is_hex))
            return TemporaryKind::Engine;
    }
    return TemporaryKind::None;
}

void remove_stale_temporaries(const fs::path& dir) {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return;
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d)) {
        if (temporary_kind(e->d_name) != TemporaryKind::None) names.emplace_back(e->d_name);
    }
    ::closedir(d);
    const auto now = std::chrono::system_clock::now();
    for (const auto& name : names) {
        // An engine's file while that engine runs is never touched, however
        // long it has been since it last wrote (it may be reading it back).
        if (temporary_kind(name) == TemporaryKind::Engine &&
            process_runs(std::string_view(name).substr(8, name.find('-', 8) - 8)))
            continue;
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

HeldTemporary::HeldTemporary(fs::path path)
    : path_(std::move(path)), onShutdown_([p = path_] { ::unlink(p.c_str()); }) {}

HeldTemporary::~HeldTemporary() {
    onShutdown_.release();
    if (fd_ >= 0) ::close(fd_);
}

void HeldTemporary::lock() {
    if (fd_ >= 0) return;
    fd_ = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd_ >= 0) ::flock(fd_, LOCK_SH | LOCK_NB);
}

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
    if (destination.native().find('\0') != std::string::npos) return err(kNulInPath);
    auto problem = not_a_regular_file(destination);
    if (!problem || *problem == "does not exist") return ok_status();
    return err(path_to_string(destination) + " " + *problem + ", not a regular file");
}

Status write_file_atomically(const fs::path& destination, mode_t mode,
                             const std::function<int(int fd)>& fill) {
    if (auto ok = check_output_destination(destination); !ok) return ok;
    fs::path dir = destination.parent_path();
    if (dir.empty()) dir = ".";
    remove_stale_temporaries(dir);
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
