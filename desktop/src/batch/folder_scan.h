// The folder scan: finds the PDFs under a folder, has the engine analyse
// each where it lies (nothing is copied or written) and answers one report
// row per file with its triage, plus the folder's totals.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "batch/batch_jobs.h"
#include "batch/batch_records.h"
#include "common/result.h"

namespace tarvik {

inline constexpr std::size_t kMaxScanFiles = 500;

// One entry of the walk: a PDF to analyse, or something under the folder that
// is reported instead of analysed.
struct ScanEntry {
    std::filesystem::path path;
    // Why the entry is not analysed: a link that leads outside the chosen
    // folder, a folder that cannot be read. Nothing for a PDF to analyse.
    std::optional<std::string> problem;
};

// Appends the PDFs under `folder` to `out` until it holds `cap` entries:
// entries sorted by name (bytes), depth first, a sub-folder's PDFs at its
// place among its siblings. The walk stays inside `folder`: links to files
// or folders inside it are followed (each folder, by device and inode, is
// entered once, so a link back to an ancestor ends nothing but itself); a
// link to a PDF or (when recursive) a folder outside it, and a folder that
// cannot be listed, become entries with their problem. Only regular files
// count (a FIFO named x.pdf is passed over); the extension is "pdf" in any
// ASCII case. Broken links and entries that vanish are passed over.
void collect_pdf_files(const std::filesystem::path& folder, bool recursive, std::vector<ScanEntry>& out,
                       std::size_t cap);

// The job: fails only with "Selected path is not a directory: {folder}";
// every file the engine cannot analyse becomes an error row, and so does
// every problem entry of the walk (without an engine request).
Result<BatchScanReport> run_batch_scan(EngineBridge& engine, const BatchCancelFlag& cancel,
                                       const EventEmitter& emit, const std::filesystem::path& folder,
                                       const std::string& flavour, bool recursive);

// The command: flavour "ua1" and recursive true when not given; clears the
// cancel flag and runs the job on the blocking pool.
Result<BatchScanReport> batch_scan_folder(const BatchServices& services, const std::string& folderPath,
                                          const std::optional<std::string>& flavour,
                                          std::optional<bool> recursive);

}  // namespace tarvik
