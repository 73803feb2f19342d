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
#include "common/result.h"

namespace tarvik {

// Whether `tag` is a well-formed BCP 47 language tag, by the same grammar the
// engine checks a fix's "language" option with (ASCII letters in any case, at
// most 128 characters).
bool is_well_formed_language_tag(std::string_view tag);

// The language a row's fix asks for: the row's own language, trimmed, when it
// is a well-formed tag; otherwise (none, or a /Lang such as "portugues-pt"
// that the engine would refuse, failing the whole fix) "en-US", as the
// single-document fix sends for a document without one.
std::string autofix_language(const std::string& rowLanguage);

// The job: fails only with "Failed creating output directory {dir}: {e}";
// each row's failure (engine, visual check, save) goes into the row.
Result<BatchScanReport> run_batch_autofix(BatchScanReport report, const std::filesystem::path& outputDir,
                                          EngineBridge& engine, const PdfiumRenderer& renderer,
                                          const BatchCancelFlag& cancel, const EventEmitter& emit);

// The command: clears the cancel flag and runs the job on the blocking pool.
Result<BatchScanReport> batch_autofix_folder(const BatchServices& services, BatchScanReport report,
                                             const std::string& outputDir);

}  // namespace tarvik
