// Page rendering with PDFium: page images, thumbnails, figure crops, OCR
// rasters and the 150-DPI visual safety check that guards every automatic
// rewrite.
//
// libpdfium.so is loaded at run time, in a separate worker process that runs
// under a memory and time budget (render_worker.h): a hostile page ends that
// process, never this one, and the operation answers a clear error. Every
// operation takes the renderer's lock and sends one request to the worker,
// which loads and binds the library, initialises it, opens the document(s)
// from memory, does the work, closes everything and unloads the library
// again. No PDFium state survives from one operation to the next, and at
// most one PDFium operation runs at any time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "render/render_worker.h"

namespace tarvik {

// File name of the PDFium library inside its folder.
inline constexpr const char* kPdfiumLibraryName = "libpdfium.so";

// Renders refuse bitmaps above this many pixels (hostile page sizes).
inline constexpr std::uint64_t kMaxRenderPixels = 100'000'000;

// The one rendering service of the process, shared by reference counting.
// It keeps no library handle, no document and no cache: only the folder that
// is expected to hold libpdfium.so and the lock that serialises all PDFium
// work. Building it cannot fail and does not touch the library.
class PdfiumRenderer {
public:
    PdfiumRenderer(std::filesystem::path pdfium_dir, RenderBudget budget);
    ~PdfiumRenderer();  // stops the worker
    PdfiumRenderer(const PdfiumRenderer&) = delete;
    PdfiumRenderer& operator=(const PdfiumRenderer&) = delete;

    // The folder in display form.
    const std::filesystem::path& pdfium_dir() const { return pdfium_dir_; }
    const RenderBudget& budget() const { return budget_; }

    // One operation: takes the lock and hands the request to the worker
    // (started when none runs). A broken lock answers "PDFium mutex
    // poisoned" without a request.
    WorkerReply run_in_worker(const nlohmann::json& request) const;

    // Called as each request of run_in_workers ends (one at a time, in the
    // order they end) with its index and reply; answers the last page the
    // workers still running may take on, when the reply decides that.
    using WorkerEnded = std::function<std::optional<std::uint64_t>(std::size_t, const WorkerReply&)>;

    // Requests side by side under the lock, each in a worker of its own under
    // the budget: the first in the renderer's worker, the others in workers
    // started for them and stopped when all have ended. Answers the replies
    // in request order.
    std::vector<WorkerReply> run_in_workers(const std::vector<nlohmann::json>& requests,
                                            const WorkerEnded& ended) const;

    // The running worker's process id (takes the lock).
    std::optional<pid_t> worker_pid_for_test() const;

    // True once an operation ended abnormally (an exception escaped) while
    // holding the lock; every later operation then fails with
    // "PDFium mutex poisoned".
    bool poisoned() const;

private:
    friend class PdfiumLockGuard;
    friend void hold_pdfium_lock_for_test(const PdfiumRenderer&, const std::function<void()>&);
    std::filesystem::path pdfium_dir_;
    RenderBudget budget_;
    mutable std::mutex lock_;
    mutable bool poisoned_ = false;                 // guarded by lock_
    mutable std::unique_ptr<RenderWorker> worker_;  // guarded by lock_
};

using PdfiumRendererPtr = std::shared_ptr<PdfiumRenderer>;

// Builds a renderer for the folder (passed through strip_verbatim_prefix)
// with the budget of render_budget_from_environment(), or the one given.
PdfiumRendererPtr new_pdfium_renderer(std::filesystem::path pdfium_dir);
PdfiumRendererPtr new_pdfium_renderer(std::filesystem::path pdfium_dir, RenderBudget budget);

// Candidate folders for libpdfium.so, in the order they are tried:
// TARVIK_PDFIUM_DIR; with a resource folder R: R/pdfium, R/resources/pdfium,
// R/libs/pdfium/lib; project folder P: P/libs/pdfium/lib, P/libs/pdfium/bin;
// working folder C: C/<name of P>/libs/pdfium/lib, C/libs/pdfium/lib.
std::vector<std::filesystem::path> pdfium_dir_candidates(
    const std::optional<std::filesystem::path>& resource_dir);

// The first candidate folder that holds libpdfium.so as a regular file, or
// "Could not find libpdfium.so in any candidate directory: [...]". Loads
// nothing.
Result<std::filesystem::path> locate_pdfium_dir(
    const std::optional<std::filesystem::path>& resource_dir);

// Page count of the document (purpose "for page count").
Result<std::uint16_t> count_pdf_pages(const PdfiumRenderer& renderer,
                                      const std::filesystem::path& path);

// One rendered page. JSON keys in order: "page", "width", "height", "dataUrl".
struct RenderedPage {
    std::uint64_t page = 0;    // as the caller asked for it (0 stays 0)
    std::uint32_t width = 0;   // bitmap size in pixels
    std::uint32_t height = 0;
    std::string dataUrl;       // "data:image/png;base64,..." or "data:image/jpeg;base64,..."
};

// A page rendered for the OCR engine: raw PNG bytes (8-bit RGB) and size.
struct OcrRaster {
    std::vector<std::uint8_t> png;
    std::uint32_t widthPx = 0;
    std::uint32_t heightPx = 0;
};

// The JSON form, keys in the order above. Only an ordered_json keeps that
// order, so there is deliberately no conversion to nlohmann::json (whose
// objects sort their keys).
nlohmann::ordered_json rendered_page_json(const RenderedPage& page);
void to_json(nlohmann::ordered_json& j, const RenderedPage& page);

// Page `page` (1-based; 0 renders the first page) at `width` pixels as an RGB
// PNG data URL (purpose "for page render").
Result<RenderedPage> render_page_png(const PdfiumRenderer& renderer,
                                     const std::filesystem::path& path,
                                     std::uint64_t page, std::uint16_t width);

// Thumbnails as JPEG data URLs (purpose "for thumbnails"): width limited to
// 100..320, height at most 520; pages in request order, repeats, page 0 and
// pages beyond the document skipped, at most the first 48 entries looked at.
Result<std::vector<RenderedPage>> render_thumbnail_batch(
    const PdfiumRenderer& renderer, const std::filesystem::path& path,
    const std::vector<std::uint64_t>& pages, std::uint16_t width);

// A figure region, given as a normBox {x, y, w, h} (fractions of the page,
// origin top left), cut with a margin out of a 1100-pixel-wide rendering, as
// an RGBA PNG data URL (purpose "for figure crop").
Result<std::string> render_figure_crop_png(const PdfiumRenderer& renderer,
                                           const std::filesystem::path& path,
                                           std::uint64_t page,
                                           const std::array<double, 4>& box);

// One page for OCR at `width` pixels, height at most 2400, annotations other
// than form fields not drawn (purpose "for OCR").
Result<OcrRaster> render_ocr_raster(const PdfiumRenderer& renderer,
                                    const std::filesystem::path& path,
                                    std::uint64_t page, std::uint16_t width);

// Outcome of a 150-DPI comparison of two documents.
struct VisualDiffSummary {
    std::uint64_t pagesCompared = 0;       // common (or smaller) page count
    std::uint64_t totalChangedPixels = 0;  // UINT64_MAX: page count changed
    double maxPageRmse = 0.0;              // rounded to three decimals
    bool zeroPixelDiff = true;             // totalChangedPixels == 0
};

inline constexpr std::uint64_t kPageCountChanged = UINT64_MAX;

struct VisualDiffOptions {
    // The document's page count when the caller knows it: it sizes the
    // number of workers before the documents are opened.
    std::optional<std::uint64_t> expectedPages;
    // End at the first page that differs: the summary then counts the
    // changed pixels and the RMSE of that page alone. Otherwise every page
    // is compared and counted.
    bool stopAtFirstDifference = false;
};

// Renders every page of both documents at 150 DPI (width taken from the
// document before, 300..2400 pixels) and compares them pixel by pixel
// (purposes "before" and "after"). The pages are spread over several
// workers (visual_check_workers), each under the renderer's budget; the
// answer is the one a single worker comparing the pages in order would give:
// a page that cannot be loaded or rendered answers its error unless an
// earlier page decided the check (a difference, when stopping at the first
// one), and of several such pages the first counts.
Result<VisualDiffSummary> compute_visual_diff(const PdfiumRenderer& renderer,
                                              const std::filesystem::path& before,
                                              const std::filesystem::path& after,
                                              const VisualDiffOptions& options = {});

// Why a comparison that passed compared too little, or nothing when it
// covered the document: it compared fewer pages than `documentPages` (the
// engine's count, when the caller knows it), or no page at all.
std::optional<std::string> pages_left_out(const VisualDiffSummary& summary,
                                          std::optional<std::uint64_t> documentPages);

// The zero-tolerance guard: answers the summary only when no pixel changed
// and every page of the document was compared (pages_left_out). The check
// ends at the first page that differs, so a refusal counts the changed
// pixels of that page. On every other outcome (an exception inside the
// comparison included) the output file is deleted and one error text names
// `operation_label` ("Auto-Fix", "Mark Untagged as Artifact",
// "Batch Auto-Fix", "Vector Auto-Tag", "Offline OCR & Auto-Tag",
// "Hybrid Vector + Offline OCR Auto-Tag", "Batch Offline OCR",
// "Batch Vector Auto-Tag", "Batch Hybrid Auto-Tag").
Result<VisualDiffSummary> verify_visual_safety(const PdfiumRenderer& renderer,
                                               const std::filesystem::path& source,
                                               const std::filesystem::path& output,
                                               const std::string& operation_label,
                                               std::optional<std::uint64_t> documentPages = std::nullopt);

// The value of the "visualDiff" member: {"pagesCompared", "totalChangedPixels",
// "maxPageRmse", "zeroPixelDiff"} in this order.
nlohmann::ordered_json serialize_visual_diff(const VisualDiffSummary& summary);
// Adds the member "visualDiff" to an answer being built (an ordered_json, so
// that the members keep the order above; nlohmann::json would sort them).
void serialize_visual_diff(nlohmann::ordered_json& answer, const VisualDiffSummary& summary);

// Runs fn while holding the renderer's lock. When fn throws, the lock becomes
// broken and the exception propagates. For tests of the broken-lock path.
void hold_pdfium_lock_for_test(const PdfiumRenderer& renderer, const std::function<void()>& fn);

// The size rules of the renderings, exposed for their tests.
namespace render_detail {

struct BitmapSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// Bitmap size for a page of pw × ph points at target width W and optional
// maximum height M, in single precision: s = W / pw, or M / ph when ph × s
// exceeds M; each side rounded half away from zero and saturated to int32.
BitmapSize bitmap_size(float pw, float ph, std::int32_t targetWidth,
                       std::optional<std::int32_t> maxHeight);

// Pixel width of the visual safety check for a page pw points wide:
// pw / 72 × 150 rounded, limited to 300..2400.
std::int32_t visual_check_width(float pw);

// Resolution of a raster `widthPx` pixels across a page `widthPt` points
// wide, in pixels per metre as PNG writes it (rounded); 0 (none) when the
// width is not a positive finite number or the result leaves 1..UINT32_MAX.
std::uint32_t raster_pixels_per_metre(std::uint32_t widthPx, double widthPt);

struct CropRect {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
// The figure crop rectangle of a normBox {x, y, w, h} in an image W × H.
CropRect figure_crop_rect(std::uint32_t imageWidth, std::uint32_t imageHeight,
                          const std::array<double, 4>& box);

struct PageComparison {
    std::uint64_t changed = 0;  // pixels with any RGBA byte different
    double rmse = 0.0;          // over all pixels, alpha excluded
};
// Compares two RGBA images of the same size (rows of strideA / strideB bytes).
PageComparison compare_rgba(const std::uint8_t* a, std::size_t strideA, const std::uint8_t* b,
                            std::size_t strideB, std::uint32_t width, std::uint32_t height);

// "Could not find libpdfium.so in any candidate directory: [...]", the
// candidates in debug form (quoted, backslashes, quotes and control
// characters escaped).
std::string pdfium_not_found_text(const std::vector<std::filesystem::path>& candidates);

// "{n}" with three decimals, as the refusal texts print the RMSE.
std::string format_rmse(double rmse);

// How many workers a visual check of `pages` pages runs side by side: one
// per processor, with at least 8 pages each, no more than `setting` when it
// is not 0, and no more than fit three quarters of the machine's memory at
// the per-worker budget of `memoryMiB`; never fewer than one.
std::uint32_t visual_check_workers(std::uint64_t pages, std::uint32_t processors, std::uint64_t physicalMiB,
                                   std::uint64_t memoryMiB, std::uint32_t setting);

}  // namespace render_detail

}  // namespace tarvik
