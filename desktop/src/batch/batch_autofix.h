// Batch auto-fix: for every failing row of a folder audit, the engine's
// automatic fix into a temporary file, the 150-DPI visual safety check, and a
// safe save as "{stem}_PDFUA_Fixed.pdf" under the output folder, in the row's
// own sub-folder. Inputs are never written; no file is ever overwritten.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "batch/batch_jobs.h"
#include "batch/batch_records.h"
#include "common/language_tag.h"
#include "common/result.h"

namespace tarvik {

// The job: fails only with "Failed creating output directory {dir}: {e}";
// each row's failure (engine, visual check, save) goes into the row.
Result<BatchScanReport> run_batch_autofix(BatchScanReport report, const std::filesystem::path& outputDir,
                                          EngineBridge& engine, const PdfiumRenderer& renderer,
                                          const BatchCancelFlag& cancel, const EventEmitter& emit);

// The command: clears the cancel flag and runs the job on the blocking pool.
Result<BatchScanReport> batch_autofix_folder(const BatchServices& services, BatchScanReport report,
                                             const std::string& outputDir);

}  // namespace tarvik
