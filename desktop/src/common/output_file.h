// Writing a file at a path someone chose (an exported PDF, a report): the
// content goes to a temporary file beside the destination, which is renamed
// over the destination only when complete. A failure, a full disk or a stop
// by a signal never leaves a truncated destination or a stray temporary
// file, and a destination that is not a regular file (a device, a FIFO, a
// folder, a socket) is refused instead of being replaced by the rename.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string_view>
#include <string>

#include "common/result.h"
#include "common/shutdown.h"

namespace tarvik {

// Refuses a destination that exists and is not a regular file (links
// followed): "{path} is a FIFO (named pipe), not a regular file", and one
// that holds a NUL character (kNulInPath). A missing destination, or a
// regular file that will be replaced, passes.
Status check_output_destination(const std::filesystem::path& destination);

// Writes `destination` through ".tarvik-<32 hex>.tmp" in its folder.
// `fill` writes the whole content to the open descriptor and answers 0, or
// an errno value to give up with. The file gets the permission bits `mode`.
// The destination is checked before the write and again right before the
// rename. Temporary files of writers that died (their lock is free and they
// have not changed for a minute) in the same folder are removed on the way.
// The error is check_output_destination's text or the system's text.
Status write_file_atomically(const std::filesystem::path& destination, mode_t mode,
                             const std::function<int(int fd)>& fill);

// The same for content already in memory, with permission bits 0644.
Status write_file_atomically(const std::filesystem::path& destination, std::string_view bytes);

// Writes all of `size` bytes; 0 or the errno of the failed write.
int write_all_fd(int fd, const void* data, std::size_t size);

// Temporary files that this program's processes leave beside their outputs
// while they work, by name:
//   Writer: ".tarvik-<32 hex>.tmp" (write_file_atomically) and
//           ".tarvik-<kind>-<32 hex>.tmp.pdf" (a batch job's output before it
//           is saved); locked while their writer holds them.
//   Engine: ".tarvik-<engine process id>-<12 hex>.tmp" or ".pdf", written by
//           the analysis engine; the engine is killed, not asked, to stop, so
//           it cannot remove them itself.
enum class TemporaryKind { None, Writer, Engine };
TemporaryKind temporary_kind(std::string_view name);

// Removes the temporary files in `dir` whose writer has gone: ours (this
// user's), unchanged for a minute, not locked, and for an engine's file,
// made by an engine process that no longer runs. Files of live writers are
// never touched. Run before writing into a folder.
void remove_stale_temporaries(const std::filesystem::path& dir);

// A temporary file that another process (the engine) writes for this one:
// deleted when a termination signal stops this process before it is done
// with it, and, once lock() was called after the file was written, locked
// against the sweeps of other processes. Letting it go neither deletes nor
// moves the file: its holder does.
class HeldTemporary {
public:
    explicit HeldTemporary(std::filesystem::path path);
    ~HeldTemporary();
    HeldTemporary(const HeldTemporary&) = delete;
    HeldTemporary& operator=(const HeldTemporary&) = delete;

    const std::filesystem::path& path() const { return path_; }
    void lock();

private:
    std::filesystem::path path_;
    int fd_ = -1;
    ShutdownAction onShutdown_;
};

}  // namespace tarvik
