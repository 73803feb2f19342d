// Safe-save of batch outputs: the engine writes each result into a temporary
// file in the target folder, and this gives it its final name. Nothing is
// ever overwritten: an output never replaces an existing file and never takes
// the path of an input of the same job, even when the output folder is the
// audited folder. A taken name gets the next free number.
#pragma once

#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

#include "batch/batch_records.h"
#include "common/result.h"

namespace tarvik {

// The comparison form of a path: the verbatim prefix removed, the canonical
// path when the file exists, "/" for "\", lower-cased (full Unicode mapping).
// Two paths with one key are one file for the naming loop. Never fails.
std::string output_path_key(const std::filesystem::path& path);

// The keys of one job run: every input of its report and every output it
// saved. Owned by that run alone.
using ReservedPathSet = std::unordered_set<std::string>;

// The keys of the `filePath` of every row, whatever its state.
ReservedPathSet reserve_input_paths(const std::vector<BatchFileSummary>& rows);

struct SavedOutput {
    std::filesystem::path path;
    bool firstNameTaken = false;  // the output did not get "{stem}{suffix}.pdf"
};

// Moves the finished temporary PDF into `folder` (which must exist) under
// "{stem}{suffix}.pdf", else "{stem}{suffix}_{n}.pdf" for n = 2..9999, else
// "{stem}{suffix}_{32 hex}.pdf", passing over reserved keys and names that
// exist, and reserves the name taken. Any failure but an existing name ends
// the loop with "Failed saving fixed copy to {path}: {error}"; the source is
// then still there for the caller to delete.
Result<SavedOutput> save_unique_output(const std::filesystem::path& source,
                                       const std::filesystem::path& folder, const std::string& stem,
                                       const std::string& suffix, ReservedPathSet& reserved);

// Gives `source` the new name `destination`, which must not exist: an atomic
// no-replace rename, so the final name never holds a partial file even when
// the process dies; where the file system cannot do that (another file
// system, no support), an exclusive create and a copy through an 8 KiB
// buffer, flushed to disk, the destination deleted again on any failure.
// Returns 0 or the errno of the failure (EEXIST: the name is taken).
int move_into_new_file(const std::filesystem::path& source, const std::filesystem::path& destination);

// The copy half of move_into_new_file, on its own: creates `destination`
// exclusively, copies, flushes; on a failure deletes the destination and
// leaves the source. On success deletes the source (a failure to delete is
// ignored). Returns 0 or the errno.
int copy_into_new_file(const std::filesystem::path& source, const std::filesystem::path& destination);

}  // namespace tarvik
