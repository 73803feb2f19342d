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
Result<VisualDiffSummary> visual_diff(const std::filesystem::path& dir,
                                      const std::filesystem::path& before,
                                      const std::filesystem::path& after, const Progress& progress);

}  // namespace tarvik::pdfium_frame
