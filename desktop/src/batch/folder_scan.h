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

// Appends the PDFs under `folder` to `out` until it holds `cap` paths:
// entries sorted by name (bytes), depth first, a sub-folder's PDFs at its
// place among its siblings. Links are followed, but each folder (device and
// inode) is entered once, so a link back to an ancestor ends nothing but
// itself. Only regular files count (a FIFO named x.pdf is passed over); the
// extension is "pdf" in any ASCII case. Folders that cannot be listed and
// entries that cannot be read are passed over without a trace.
void collect_pdf_files(const std::filesystem::path& folder, bool recursive,
                       std::vector<std::filesystem::path>& out, std::size_t cap);

// The job: fails only with "Selected path is not a directory: {folder}";
// every file the engine cannot analyse becomes an error row.
Result<BatchScanReport> run_batch_scan(EngineBridge& engine, const BatchCancelFlag& cancel,
                                       const EventEmitter& emit, const std::filesystem::path& folder,
                                       const std::string& flavour, bool recursive);

// The command: flavour "ua1" and recursive true when not given; clears the
// cancel flag and runs the job on the blocking pool.
Result<BatchScanReport> batch_scan_folder(const BatchServices& services, const std::string& folderPath,
                                          const std::optional<std::string>& flavour,
                                          std::optional<bool> recursive);

}  // namespace tarvik
