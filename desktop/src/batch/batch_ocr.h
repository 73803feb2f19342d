// Batch OCR and auto-tag: every failing row of a folder audit that is
// scanned or untagged gets a tagged copy in the output folder. The engine's
// "inspect" decides the course: a tagged file whose pages all carry text is
// left alone with a note; an untagged file with digital text is tagged from
// its vector content ("vectorAutoTag"); scanned pages are recognised offline
// and tagged from the text ("ocrTag"), or both for a partly scanned untagged
// file (hybrid). Every copy passes the 150-DPI visual safety check before it
// is saved under a name that never overwrites a file; inputs are never
// written.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "batch/batch_jobs.h"
#include "batch/batch_records.h"
#include "common/result.h"

namespace tarvik {

struct BatchOcrOptions {
    std::optional<std::string> langHint;    // absent, blank or "auto": detect
    std::optional<std::string> layoutMode;  // absent or blank: "auto"
};

// The job: fails only with "Failed creating output directory {dir}: {e}";
// everything else that goes wrong for a file goes into its row.
Result<BatchScanReport> run_batch_ocr(BatchScanReport report, const std::filesystem::path& outputDir,
                                      const BatchOcrOptions& options, EngineBridge& engine,
                                      const PdfiumRenderer& renderer, const BatchCancelFlag& cancel,
                                      const EventEmitter& emit);

// The command: clears the cancel flag and runs the job on the blocking pool
// ("Batch OCR worker failed: {e}" when it ends abnormally).
Result<BatchScanReport> batch_ocr_folder(const BatchServices& services, BatchScanReport report,
                                         const std::string& outputDir, const BatchOcrOptions& options);

}  // namespace tarvik
