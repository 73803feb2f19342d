// The command `run_offline_ocr_and_tag`: tags the open document by vector
// analysis, offline OCR or both (the auto-tag job chooses), commits the
// job's output as the next revision and re-analyses it.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/events.h"
#include "common/result.h"
#include "ocr/autotag_job.h"
#include "workspace/document_context.h"
#include "workspace/document_session.h"

namespace tarvik {

struct OcrAutotagArgs {
    std::optional<std::string> flavour;     // "ua1" when absent
    std::optional<std::string> langHint;    // absent: detect
    std::optional<std::string> layoutMode;  // absent: "auto"
    std::optional<bool> rebuildAll;         // absent: false
};

struct OcrAutotagResult {
    DocumentSession session;
    OcrAutotagOutcome outcome;
};

// {"session", "ocrEngine", "detectedLanguage", "detectedLayout", "totalLines",
// "ocrTag", "visualDiff"} in this order.
JsonText serialize_ocr_autotag_result(const OcrAutotagResult& result);

// Runs a job to its end (on the blocking pool).
using OcrAutotagWorker = std::function<Result<OcrAutotagOutcome>(OcrAutotagJob)>;

// The output is "ocr-{32 hex}.pdf" in the session folder. The job runs on the
// blocking pool; a job that ends abnormally gives
// "Auto-Tag / Offline OCR worker failed: {e}".
Result<OcrAutotagResult> run_offline_ocr_and_tag(DocumentContext& state, const EventEmitter& emit,
                                                 const OcrAutotagArgs& args,
                                                 const OcrAutotagWorker& worker = ocr_autotag_worker);

}  // namespace tarvik
