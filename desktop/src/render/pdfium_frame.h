// The PDFium work itself, as the render worker process runs it: load and
// bind the library, open the document(s), render, encode, close everything
// and unload the library again. One call is one operation; nothing survives
// from one call to the next.
//
// Only the render worker calls these (render_worker.cpp): a hostile page can
// make PDFium take unbounded memory or time, so in the programs it runs in a
// separate process under a budget. The results are raw image bytes; the
// caller makes data URLs of them.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/result.h"
#include "render/pdfium_renderer.h"

namespace tarvik::pdfium_frame {

// Told before each document is opened (its purpose phrase) and before each
// page is loaded (the 1-based page number), so that a stop in between can be
// put down to the right place.
struct Progress {
    std::function<void(const std::string& purpose)> opening = [](const std::string&) {};
    std::function<void(std::uint64_t page)> page = [](std::uint64_t) {};
};

struct Image {
    std::vector<std::uint8_t> bytes;  // an encoded PNG or JPEG file
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct Thumbnail {
    std::uint64_t page = 0;  // the entry as requested
    Image jpeg;
};

// The operations of pdfium_renderer.h, with the same error texts, on the
// library in `dir`.
Result<std::uint16_t> count_pages(const std::filesystem::path& dir,
                                  const std::filesystem::path& path, const Progress& progress);
// An RGB PNG of the page at `width` ("for page render"), or for OCR ("for
// OCR": height at most 2400, annotations other than form fields not drawn).
Result<Image> page_png(const std::filesystem::path& dir, const std::filesystem::path& path,
                       std::uint64_t page, std::uint16_t width, bool forOcr, const Progress& progress);
Result<std::vector<Thumbnail>> thumbnails(const std::filesystem::path& dir,
                                          const std::filesystem::path& path,
                                          const std::vector<std::uint64_t>& pages,
                                          std::uint16_t width, const Progress& progress);
Result<std::vector<std::uint8_t>> figure_crop_png(const std::filesystem::path& dir,
                                                  const std::filesystem::path& path,
                                                  std::uint64_t page,
                                                  const std::array<double, 4>& box,
                                                  const Progress& progress);
// The pages one worker of a visual check compares: the 1-based pages p with
// (p - 1) % of == index, in order. A check spreads the pages of a document
// over several workers this way.
struct DiffShare {
    std::uint32_t index = 0;
    std::uint32_t of = 1;
    // End the share at its first page that differs.
    bool stopAtDifference = false;
    // Asked before each page; false ends the share there (another worker
    // found a page that decides the check).
    std::function<bool(std::uint64_t page)> wanted = [](std::uint64_t) { return true; };
};

// A page whose two renderings differ: its changed pixels and unrounded RMSE
// (1,000,000 and 255.0 when their sizes differ).
struct PageDifference {
    std::uint64_t page = 0;
    std::uint64_t changed = 0;
    double rmse = 0.0;
};

// What one share found. When the page counts differ no page is compared.
struct DiffPart {
    std::uint16_t pagesBefore = 0;
    std::uint16_t pagesAfter = 0;
    std::uint64_t compared = 0;                // pages of the share compared
    std::vector<PageDifference> differing;     // in page order
};

// Opens both documents ("before", "after") and compares the share's pages
// at 150 DPI; a page that cannot be loaded or rendered ends it with the
// error text of the whole check.
Result<DiffPart> visual_diff_part(const std::filesystem::path& dir, const std::filesystem::path& before,
                                  const std::filesystem::path& after, const DiffShare& share,
                                  const Progress& progress);

}  // namespace tarvik::pdfium_frame
