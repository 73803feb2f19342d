/*
 * Finds the PDFs under a folder and has the engine analyse each one, answering one report row per
 * entry plus the folder's totals. collect_pdf_files sets up a Walk with the canonical root and the
 * set of folders already entered (device, inode). Walk::folder lists, sorts and visits entries,
 * recursing into sub-folders until the output holds its cap. run_batch_scan turns each entry into
 * a row: problem entries and failed analyses become error rows, the rest rows from the analysis,
 * and the totals are counted as rows are added. batch_scan_folder clears the cancel flag and runs
 * the scan on the blocking pool.
 */
#include "batch/folder_scan.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <utility>

#include "batch/analysis_rows.h"
#include "common/display_name.h"
#include "common/paths.h"
#include "common/task_pool.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace tarvik {

namespace {

using FolderId = std::pair<dev_t, ino_t>;

// A dot at position 0 is refused, so a bare ".pdf" is not a PDF; "a.PdF" is (dot 1, extension
// "PdF").
bool has_pdf_extension(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    const std::string ext = name.substr(dot + 1);
    if (ext.size() != 3) return false;
    return (ext[0] == 'p' || ext[0] == 'P') && (ext[1] == 'd' || ext[1] == 'D') &&
           (ext[2] == 'f' || ext[2] == 'F');
}

// Whether `real` (a canonical path) is `root` or lies below it.
bool inside(const fs::path& real, const fs::path& root) {
    // lexically_relative answers an empty path when the two cannot be related, and "." when they
    // are equal, so the root itself counts as inside. Real "/r/sub/x" under root "/r" gives
    // "sub/x"; "/other/x" gives "../other/x", which is outside.
    const fs::path rel = real.lexically_relative(root);
    return !rel.empty() && *rel.begin() != "..";
}

// The state of one walk: `out` is the caller's vector. The cap is checked before each listing and
// before each entry, and each visit adds at most one entry before recursing, so nothing more is
// appended once `out` holds `cap` entries.
struct Walk {
    bool recursive;
    std::vector<ScanEntry>& out;
    std::size_t cap;
    fs::path root;  // the chosen folder, canonical
    // A folder is listed only when its (device, inode) pair is newly inserted here, so a link loop
    // back to an ancestor ends after one listing.
    std::set<FolderId> entered;

    void report(const fs::path& entry, std::string problem) { out.push_back({entry, std::move(problem)}); }

    void folder(const fs::path& dir) {
        if (out.size() >= cap) return;
        std::vector<fs::path> entries;
        std::error_code ec;
        fs::directory_iterator it(dir, ec);
        // An unreadable folder, the chosen folder included, becomes one problem entry instead of a
        // failure.
        if (ec) {
            report(dir, "Not scanned: the folder cannot be read (" + os_error_text(ec.value()) + ")");
            return;
        }
        for (fs::directory_iterator end; it != end; it.increment(ec)) {
            // An error part way through the listing stops it quietly; the entries already read are
            // still visited.
            if (ec) break;
            entries.push_back(it->path());
        }
        // Sorting by the native bytes makes the order independent of the directory's own order.
        // Because visit recurses before the next sibling, a sub-folder's PDFs sit at its place
        // among its siblings.
        std::sort(entries.begin(), entries.end(),
                  [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
        for (const auto& entry : entries) {
            if (out.size() >= cap) return;
            visit(entry);
        }
    }

    void visit(const fs::path& entry) {
        // stat follows links, so `st` describes the target and a link to a folder counts as a
        // folder.
        struct stat st {};
        if (::stat(entry.c_str(), &st) != 0) {
            // A link named as a PDF that leads nowhere (its target gone, or a loop) is a file
            // the user expects in the report; any other entry that vanished is passed over.
            const int error = errno;
            struct stat lst {};
            if (::lstat(entry.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode) &&
                has_pdf_extension(entry.filename().native())) {
                report(entry, "Not scanned: the link leads to nothing that can be read (" + os_error_text(error) + ")");
            }
            return;
        }
        const bool isDir = S_ISDIR(st.st_mode);
        const bool isPdf = S_ISREG(st.st_mode) && has_pdf_extension(entry.filename().native());
        // Plain files that are not PDFs, FIFOs and, when not recursive, folders are dropped here
        // before any link is resolved.
        if (!(isDir && recursive) && !isPdf) return;
        struct stat lst {};
        // Only a link can lead outside the root, so only links are canonicalised; one that cannot
        // be resolved is passed over silently.
        if (::lstat(entry.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
            std::error_code ec;
            const fs::path target = fs::canonical(entry, ec);
            if (ec) return;
            if (!inside(target, root)) {
                report(entry, "Not scanned: the link leads outside the chosen folder, to " + shown_name(target));
                return;
            }
        }
        if (isDir) {
            if (entered.insert({st.st_dev, st.st_ino}).second) folder(entry);
            return;
        }
        out.push_back({entry, std::nullopt});
    }
};

// For file "/d/sub/a.pdf" under folder "/d" this gives "sub/a.pdf"; when the file cannot be
// expressed below the folder the whole path is used.
std::string rel_path_text(const fs::path& file, const fs::path& folder) {
    fs::path rel = file.lexically_relative(folder);
    if (rel.empty() || rel == "." || *rel.begin() == "..") return path_to_string(file);
    return path_to_string(rel);
}

// Tier "error" with score 100, the same as classify_triage gives for an error, so error rows sort
// with the others.
BatchFileSummary error_row(const std::string& message, const std::string& flavour) {
    BatchFileSummary row;
    row.hasStructTree = false;
    row.profileName = flavour;
    row.triageTier = "error";
    row.effortScore = 100;
    row.error = message;
    return row;
}

}  // namespace

void collect_pdf_files(const fs::path& folder, bool recursive, std::vector<ScanEntry>& out, std::size_t cap) {
    std::error_code ec;
    // When the folder cannot be canonicalised, its absolute, normalised form serves as the root
    // for the inside test.
    fs::path root = fs::canonical(folder, ec);
    if (ec) root = fs::absolute(folder, ec).lexically_normal();
    Walk walk{recursive, out, cap, root, {}};
    struct stat st {};
    // The chosen folder is marked entered first, so a link back to it is not listed a second time.
    // The walk itself starts from `folder` as given, so entries keep that prefix for
    // rel_path_text.
    if (::stat(folder.c_str(), &st) == 0) walk.entered.insert({st.st_dev, st.st_ino});
    walk.folder(folder);
}

Result<BatchScanReport> run_batch_scan(EngineBridge& engine, const BatchCancelFlag& cancel,
                                       const EventEmitter& emit, const fs::path& folder,
                                       const std::string& flavour, bool recursive) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        return err("Selected path is not a directory: " + shown_name(folder));
    }
    const auto start = std::chrono::steady_clock::now();
    std::vector<ScanEntry> files;
    collect_pdf_files(folder, recursive, files, kMaxScanFiles);

    BatchScanReport report;
    report.folderPath = path_to_string(folder);
    report.flavour = flavour;
    report.files.reserve(files.size());
    BatchJobLoop loop("scan", files.size(), cancel, emit);
    for (const auto& [file, problem] : files) {
        const std::string relPath = rel_path_text(file, folder);
        const fs::path name = file.filename();
        // When the entry has no file name, the name is taken from its relative path.
        const std::string fileName = display_name(name.empty() ? path_from_string(relPath) : name);
        // When start_file answers false, the remaining entries get no row; loop.cancelled() is
        // reported below.
        if (!loop.start_file(fileName)) break;
        const std::string filePath = path_to_string(file);
        // Problem entries fail with their own text and send no engine request.
        auto analysis = problem ? Result<json>(err(*problem))
                                : send_engine_request(engine, "analyze", json{{"flavour", flavour}, {"path", filePath}});
        BatchFileSummary row;
        if (!analysis) {
            // The engine names the file by the path it was given; the row names it as it is shown.
            row = error_row(with_display_names(analysis.error(), {filePath}), flavour);
            ++report.errorFiles;
        } else {
            row = row_from_analysis(*analysis, flavour, kScanTopIssues);
            if (row.compliant) {
                ++report.compliantFiles;
            } else {
                ++report.failingFiles;
            }
            // Counted beside compliant and failing, not instead of them, so scannedFiles overlaps
            // those totals.
            if (scanned_or_untagged(row)) ++report.scannedFiles;
            report.totalFailedChecks += row.failedChecks;
            report.totalAutoFixableChecks += row.autoFixableChecks;
        }
        row.filePath = filePath;
        row.relPath = relPath;
        row.fileName = fileName;
        report.files.push_back(std::move(row));
    }
    // Counts rows, so error rows are included and a stopped run counts only the rows made before
    // it stopped.
    report.totalFiles = report.files.size();
    report.cancelled = loop.cancelled();
    report.elapsedMs = elapsed_ms_since(start);
    return report;
}

Result<BatchScanReport> batch_scan_folder(const BatchServices& services, const std::string& folderPath,
                                          const std::optional<std::string>& flavour,
                                          std::optional<bool> recursive) {
    const fs::path folder = strip_verbatim_prefix(path_from_string(folderPath));
    const std::string profile = flavour.value_or("ua1");
    services.cancel->store(false, std::memory_order_relaxed);
    // The services are captured by copy, so the pool task does not depend on the caller's object
    // staying alive.
    auto joined = run_blocking([s = services, folder, profile, rec = recursive.value_or(true)]() {
        return run_batch_scan(*s.engine, *s.cancel, s.emit, folder, profile, rec);
    });
    if (!joined) return err("Batch scan worker failed: " + joined.error());
    return std::move(*joined);
}

}  // namespace tarvik
