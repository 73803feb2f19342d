// The auto-tag job: gives the working copy of the open PDF a structure tree
// through the engine, written to a new file, without changing how any page
// looks. It asks the engine what the document holds ("inspect"), then takes
// one of four courses: refuse (tagged, every page has digital text), vector
// ("vectorAutoTag"), OCR of every page or of the scanned pages ("ocrTag"), or
// hybrid (untagged with some scanned pages: "vectorAutoTag" with the OCR text
// of those pages). Every course that writes ends with the 150-DPI visual
// safety check; progress goes out as "ocr-progress" events.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/events.h"
#include "common/result.h"
#include "engine/engine_bridge.h"
#include "render/pdfium_renderer.h"

namespace tarvik {

struct OcrAutotagJob {
    EventEmitter emit;  // may be empty: no events
    std::shared_ptr<EngineBridge> engine;
    std::shared_ptr<PdfiumRenderer> renderer;
    std::filesystem::path inputPath;   // never written
    std::filesystem::path outputPath;  // the engine writes the tagged PDF here
    std::string flavour;
    std::optional<std::string> langHint;    // "en-US", "auto", or nothing
    std::optional<std::string> layoutMode;  // "auto", "single_column", "multi_column", ...
    bool rebuildAll = false;
};

// The four values of the "inspect" reply the job reads; a reply that is no
// object, a missing key or a value of another type gives the default.
struct InspectSummary {
    bool hasStructTree = false;
    std::uint64_t pageCount = 0;
    std::string language;                     // trimmed
    std::vector<std::uint64_t> scannedPages;  // 1..pageCount, reply order, repeats kept
};
InspectSummary read_inspect_summary(const nlohmann::json& reply);

// A whole number as the engine's replies count: a JSON integer 0..2^64-1
// written without fraction or exponent.
std::optional<std::uint64_t> json_whole_number(const nlohmann::json& value);

// The language of the vector requests: the hint, trimmed, when it is neither
// empty nor "auto" in any ASCII case; else the inspected language when not
// empty; else "en-US".
std::string precheck_language(const std::optional<std::string>& langHint,
                              const std::string& inspectedLanguage);

// The layout mode of the vector requests: trimmed, "auto" when absent or blank.
std::string request_layout_mode(const std::optional<std::string>& layoutMode);

enum class AutotagCourse { Refuse, Vector, OcrEveryPage, OcrScannedPages, Hybrid };
AutotagCourse choose_autotag_course(const InspectSummary& summary, bool rebuildAll);

// The payload of "ocr-progress"; phase "ocr", "tagging" or "verifying".
struct OcrProgress {
    std::uint64_t currentPage = 0;
    std::string phase;
    std::uint64_t totalPages = 0;
};
// {"currentPage","phase","totalPages"} (sorted keys).
nlohmann::ordered_json ocr_progress_json(const OcrProgress& progress);
// Emits "ocr-progress"; a missing emitter or a failing one is ignored.
void emit_ocr_progress(const EventEmitter& emit, const OcrProgress& progress);

struct OcrAutotagOutcome {
    std::string ocrEngine;
    std::string detectedLanguage;
    std::string detectedLayout;
    std::uint64_t totalLines = 0;
    nlohmann::json ocrTag;  // the tagging request's result, whole
    VisualDiffSummary visualDiff;
};

// Runs the job once, blocking, on the caller's thread.
Result<OcrAutotagOutcome> run_ocr_autotag(const OcrAutotagJob& job);
// The blocking-pool task: owns the job and runs it.
Result<OcrAutotagOutcome> ocr_autotag_worker(OcrAutotagJob job);

inline constexpr const char* kAlreadyTaggedText =
    "All pages in this tagged PDF already contain searchable digital text. Skipped to preserve "
    "existing tables, alt text, forms, and reading order; enable 'Rebuild all pages' if you "
    "explicitly want a full-document tag rebuild.";
inline constexpr const char* kNoReadableTextText =
    "Offline OCR completed, but no readable text was detected on these pages (the scan may be "
    "blank or too low-resolution).";
inline constexpr const char* kVectorEngineLabel = "Native Vector Auto-Tag (0 OCR)";

}  // namespace tarvik
