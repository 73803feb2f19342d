/*
 * Gives a finished temporary output its final name without replacing any file. output_path_key
 * makes the comparison form held in the reserved set. save_unique_output tries numbered names,
 * skipping reserved keys, and calls move_into_new_file. That function flushes the file and renames
 * it without replacing; when the file system cannot, it falls back to copy_into_new_file. Failures
 * travel as errno values until save_unique_output turns them into a message.
 */
#include "batch/safe_save.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "batch/batch_jobs.h"
#include "batch/unicode_case.h"
#include "common/display_name.h"
#include "common/paths.h"
#include "common/uuid.h"

namespace fs = std::filesystem;

namespace tarvik {

std::string output_path_key(const fs::path& path) {
    fs::path plain = strip_verbatim_prefix(path);
    std::error_code ec;
    // canonical succeeds only for a path that exists, so a name not yet taken keys from its path
    // as given and the same name after the move may key from its canonical path.
    fs::path canonical = fs::canonical(plain, ec);
    if (!ec) plain = strip_verbatim_prefix(canonical);
    std::string text = path_to_string(plain);
    for (char& c : text) {
        if (c == '\\') c = '/';
    }
    return unicode_lower(text);
}

ReservedPathSet reserve_input_paths(const std::vector<BatchFileSummary>& rows) {
    ReservedPathSet set;
    set.reserve(rows.size());
    for (const auto& row : rows) set.insert(output_path_key(path_from_string(row.filePath)));
    return set;
}

int copy_into_new_file(const fs::path& source, const fs::path& destination) {
    // O_EXCL makes creation fail with EEXIST on a taken name, so the copy never writes into an
    // existing file.
    const int out = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out < 0) return errno;
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        const int e = errno;
        ::close(out);
        remove_quietly(destination);
        return e;
    }
    auto fail = [&](int e) {
        ::close(in);
        ::close(out);
        remove_quietly(destination);
        return e;
    };
    char buf[8192];
    for (;;) {
        // EINTR retries the call; a short write loops on the rest of the buffer; a zero-byte write
        // is taken as EIO so the loop cannot spin.
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        if (n == 0) break;
        ssize_t off = 0;
        while (off < n) {
            const ssize_t w = ::write(out, buf + off, static_cast<std::size_t>(n - off));
            if (w < 0) {
                if (errno == EINTR) continue;
                return fail(errno);
            }
            if (w == 0) return fail(EIO);
            off += w;
        }
    }
    // Flushed before close and before the source is removed, so a complete copy is on disk first.
    if (::fsync(out) != 0) return fail(errno);
    ::close(in);
    if (::close(out) != 0) {
        const int e = errno;
        remove_quietly(destination);
        return e;
    }
    // The source goes only after the destination is complete and closed.
    remove_quietly(source);
    return 0;
}

int move_into_new_file(const fs::path& source, const fs::path& destination) {
    // The data reach the disk before the name does, so that a crash cannot
    // leave an empty file under the final name.
    const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    if (::fsync(fd) != 0) {
        const int e = errno;
        ::close(fd);
        return e;
    }
    ::close(fd);
    // RENAME_NOREPLACE fails with EEXIST instead of replacing, which the naming loop treats as a
    // taken name.
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    const int e = errno;
    // Another file system, or one that cannot rename without replacing.
    if (e == EXDEV || e == EINVAL || e == ENOSYS || e == ENOTSUP) {
        return copy_into_new_file(source, destination);
    }
    return e;
}

Result<SavedOutput> save_unique_output(const fs::path& source, const fs::path& folder,
                                       const std::string& stem, const std::string& suffix,
                                       ReservedPathSet& reserved) {
    auto failed = [](const fs::path& dest, int e) {
        return err("Failed saving fixed copy to " + shown_name(dest) + ": " + os_error_text(e));
    };
    const std::string base = stem + suffix;
    // Stem "report" with suffix "_fixed" tries "report_fixed.pdf", then "report_fixed_2.pdf" up to
    // "report_fixed_9999.pdf".
    for (unsigned n = 1; n <= 9999; ++n) {
        const std::string name = n == 1 ? base + ".pdf" : base + "_" + std::to_string(n) + ".pdf";
        const fs::path dest = folder / name;
        std::string key = output_path_key(dest);
        // A reserved key is skipped without touching the disk, so an input of the job is passed
        // over even when it no longer exists.
        if (reserved.count(key)) continue;
        const int e = move_into_new_file(source, dest);
        if (e == 0) {
            // The key of the new file, now that it exists.
            reserved.insert(output_path_key(dest));
            // The key built before the move is kept too, so a later name given in that same form
            // still matches.
            reserved.insert(std::move(key));
            return SavedOutput{dest, n != 1};
        }
        // Only a taken name moves on to the next number; any other error ends the loop at once.
        if (e == EEXIST) continue;
        return failed(dest, e);
    }
    // After 9999 numbered names, one random name is tried; any failure there, EEXIST included, is
    // returned.
    const fs::path dest = folder / (base + "_" + random_hex32() + ".pdf");
    const int e = move_into_new_file(source, dest);
    if (e != 0) return failed(dest, e);
    reserved.insert(output_path_key(dest));
    return SavedOutput{dest, true};
}

}  // namespace tarvik
