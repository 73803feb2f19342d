// Private working folders in the temporary folder ("tarvik-session-<uuid>",
// "tarvik-corpus-<uuid>", ...) that a later start can tell from the folders
// of running instances.
//
// Ownership is a lock: the creating process holds flock() on the folder for
// as long as it owns it. The kernel drops the lock when the process ends,
// however it ends (kill -9 included), so a folder whose lock can be taken
// belongs to nobody. A folder is created under a hidden temporary name,
// locked, and only then renamed to its real name: a folder under the real
// name is always locked while its owner lives.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"
#include "common/shutdown.h"

namespace tarvik {

// The system temporary folder ($TMPDIR, $TMP, $TEMP or $TEMPDIR, else /tmp),
// or a text that names it: "the temporary folder /x (from TMPDIR) does not
// exist" / "... is not a folder".
Result<std::filesystem::path> system_temp_dir();

// A work folder that holds this file keeps work its owner could not finish
// (the open document of a desktop program that ended unexpectedly or by a
// termination signal, with changes not yet exported): no sweep removes it,
// nor the clean-up a termination signal runs; the next start of that program
// offers the work back and then removes the folder.
inline constexpr const char* kRecoverableWorkFile = "recoverable.json";

class WorkFolder {
public:
    // Creates "<parent>/<prefix><uuid>" private to this user (mode 0700),
    // never reusing an existing folder, and takes ownership of it. The error
    // is the system's text, naming the folder.
    static Result<WorkFolder> create(const std::filesystem::path& parent, const std::string& prefix);

    WorkFolder() = default;
    ~WorkFolder();  // remove()
    WorkFolder(WorkFolder&& other) noexcept;
    WorkFolder& operator=(WorkFolder&& other) noexcept;
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Removes the folder with everything in it (errors ignored) and gives up
    // ownership. A termination signal that stops the process does the same
    // (run_shutdown_actions), except that a folder holding
    // kRecoverableWorkFile then stays for the next start.
    void remove();

    // Gives up ownership as an end the user did not choose does: a folder
    // holding kRecoverableWorkFile stays, unlocked, for the next start to
    // offer back; any other is removed as remove() does.
    void remove_unless_recoverable();

private:
    std::filesystem::path path_;
    int lockFd_ = -1;
    ShutdownAction onShutdown_;
};

// A folder "<parent>/<prefix>..." of this user whose owner has gone, taken
// over by this process: its lock is held, so that nobody else removes or
// takes it while it is looked at. Letting it go (destruction) keeps the
// folder for a later start; remove() deletes it.
class AbandonedFolder {
public:
    AbandonedFolder(std::filesystem::path path, int lockFd) : path_(std::move(path)), lockFd_(lockFd) {}
    ~AbandonedFolder();
    AbandonedFolder(AbandonedFolder&& other) noexcept;
    AbandonedFolder& operator=(AbandonedFolder&& other) noexcept;
    AbandonedFolder(const AbandonedFolder&) = delete;
    AbandonedFolder& operator=(const AbandonedFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Removes the folder with everything in it (errors ignored), then lets
    // its lock go.
    void remove();

private:
    void release();

    std::filesystem::path path_;
    int lockFd_ = -1;
};

// Takes over every folder "<parent>/<prefix>..." of this user whose owner
// has gone and that holds kRecoverableWorkFile.
std::vector<AbandonedFolder> take_recoverable_work_folders(const std::filesystem::path& parent,
                                                           const std::string& prefix);

// Removes every folder "<parent>/<prefix>..." of this user whose owner has
// gone (its lock is free), and hidden half-created ones older than a minute.
// Folders of running owners, folders holding recoverable work, other users'
// folders and links are left alone.
// Answers the folders removed. Run at start by the programs that make such
// folders. (A folder made by a program that does not lock it looks
// abandoned: every maker of a swept prefix must use WorkFolder.)
std::vector<std::filesystem::path> sweep_stale_work_folders(const std::filesystem::path& parent,
                                                            const std::vector<std::string>& prefixes);

// The prefixes of the folders this program's processes make in the
// temporary folder.
inline const std::vector<std::string>& work_folder_prefixes() {
    static const std::vector<std::string> prefixes = {"tarvik-session-", "tarvik-corpus-", "tarvik-selftest-"};
    return prefixes;
}

// Whether `name` is that of a work folder of this program: one of
// work_folder_prefixes() followed by a UUID, or such a folder half created.
bool is_work_folder_name(const std::string& name);

// Whether `path` is or lies in a work folder of this program (another
// running instance's session folder included, whatever temporary folder it
// was made in): the path, or one of the folders on its way, is so named once
// links and ".." are resolved (resolved_path), whether it exists or not.
bool lies_in_work_folder(const std::filesystem::path& path);

// sweep_stale_work_folders over system_temp_dir() with work_folder_prefixes();
// nothing when the temporary folder cannot be found.
void sweep_stale_temp_folders();

}  // namespace tarvik
