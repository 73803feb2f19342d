#include "batch/folder_scan.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <utility>

#include "batch/analysis_rows.h"
#include "common/paths.h"
#include "common/task_pool.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace tarvik {

namespace {

using FolderId = std::pair<dev_t, ino_t>;

bool has_pdf_extension(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    const std::string ext = name.substr(dot + 1);
    if (ext.size() != 3) return false;
    return (ext[0] == 'p' || ext[0] == 'P') && (ext[1] == 'd' || ext[1] == 'D') &&
           (ext[2] == 'f' || ext[2] == 'F');
}

void walk(const fs::path& folder, bool recursive, std::vector<fs::path>& out, std::size_t cap,
          std::set<FolderId>& entered) {
    if (out.size() >= cap) return;
    std::vector<fs::path> entries;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        entries.push_back(it->path());
    }
    std::sort(entries.begin(), entries.end(),
              [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
    for (const auto& entry : entries) {
        if (out.size() >= cap) return;
        struct stat st {};
        if (::stat(entry.c_str(), &st) != 0) continue;  // a broken link, a vanished entry
        if (S_ISDIR(st.st_mode)) {
            if (recursive && entered.insert({st.st_dev, st.st_ino}).second) {
                walk(entry, recursive, out, cap, entered);
            }
            continue;
        }
        if (!S_ISREG(st.st_mode)) continue;
        const std::string name = entry.filename().native();
        if (name.empty() || name == "..") continue;
        if (has_pdf_extension(name)) out.push_back(entry);
    }
}

std::string rel_path_text(const fs::path& file, const fs::path& folder) {
    fs::path rel = file.lexically_relative(folder);
    if (rel.empty() || *rel.begin() == "..") return path_to_string(file);
    return path_to_string(rel);
}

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

void collect_pdf_files(const fs::path& folder, bool recursive, std::vector<fs::path>& out,
                       std::size_t cap) {
    std::set<FolderId> entered;
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) entered.insert({st.st_dev, st.st_ino});
    walk(folder, recursive, out, cap, entered);
}

Result<BatchScanReport> run_batch_scan(EngineBridge& engine, const BatchCancelFlag& cancel,
                                       const EventEmitter& emit, const fs::path& folder,
                                       const std::string& flavour, bool recursive) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        return err("Selected path is not a directory: " + path_to_string(folder));
    }
    const auto start = std::chrono::steady_clock::now();
    std::vector<fs::path> files;
    collect_pdf_files(folder, recursive, files, kMaxScanFiles);

    BatchScanReport report;
    report.folderPath = path_to_string(folder);
    report.flavour = flavour;
    report.files.reserve(files.size());
    BatchJobLoop loop("scan", files.size(), cancel, emit);
    for (const auto& file : files) {
        const std::string relPath = rel_path_text(file, folder);
        const fs::path name = file.filename();
        const std::string fileName = name.empty() ? relPath : path_to_string(name);
        if (!loop.start_file(fileName)) break;
        const std::string filePath = path_to_string(file);
        auto analysis = send_engine_request(engine, "analyze", json{{"flavour", flavour}, {"path", filePath}});
        BatchFileSummary row;
        if (!analysis) {
            row = error_row(analysis.error(), flavour);
            ++report.errorFiles;
        } else {
            row = row_from_analysis(*analysis, flavour, 4);
            if (row.compliant) {
                ++report.compliantFiles;
            } else {
                ++report.failingFiles;
            }
            if (scanned_or_untagged(row)) ++report.scannedFiles;
            report.totalFailedChecks += row.failedChecks;
            report.totalAutoFixableChecks += row.autoFixableChecks;
        }
        row.filePath = filePath;
        row.relPath = relPath;
        row.fileName = fileName;
        report.files.push_back(std::move(row));
    }
    report.totalFiles = report.files.size();
    report.cancelled = loop.cancelled();
    report.elapsedMs = elapsed_ms_since(start);
    return report;
}

Result<BatchScanReport> batch_scan_folder(const BatchServices& services, const std::string& folderPath,
                                          const std::optional<std::string>& flavour,
                                          std::optional<bool> recursive) {
    const fs::path folder = strip_verbatim_prefix(fs::path(folderPath));
    const std::string profile = flavour.value_or("ua1");
    services.cancel->store(false, std::memory_order_relaxed);
    auto joined = run_blocking([s = services, folder, profile, rec = recursive.value_or(true)]() {
        return run_batch_scan(*s.engine, *s.cancel, s.emit, folder, profile, rec);
    });
    if (!joined) return err("Batch scan worker failed: " + joined.error());
    return std::move(*joined);
}

}  // namespace tarvik
