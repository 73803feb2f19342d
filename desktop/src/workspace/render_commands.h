// The rendering commands: the page canvas, the page rail's thumbnails and the
// alternative-text editor's figure preview. Each renders the current
// snapshot on the blocking pool and waits for it there.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "workspace/document_context.h"
#include "render/pdfium_renderer.h"
#include "common/result.h"

namespace tarvik {

// Width actually used: the given one limited to 160..2200, else 960.
std::uint16_t page_render_width(const std::optional<std::uint16_t>& width);
// Width actually used: the given one limited to 100..320, else 180.
std::uint16_t thumbnail_render_width(const std::optional<std::uint16_t>& width);

// Workers: call the renderer with what the command captured, result unchanged.
Result<RenderedPage> render_page_worker(std::shared_ptr<PdfiumRenderer> renderer,
                                        std::filesystem::path path, std::uint64_t page,
                                        std::uint16_t width);
Result<std::vector<RenderedPage>> render_thumbnails_worker(
    std::shared_ptr<PdfiumRenderer> renderer, std::filesystem::path path,
    std::vector<std::uint64_t> pages, std::uint16_t width);
Result<std::string> render_figure_crop_worker(std::shared_ptr<PdfiumRenderer> renderer,
                                              std::filesystem::path path, std::uint64_t page,
                                              std::array<double, 4> box);

Result<RenderedPage> render_page(DocumentContext& state, std::uint64_t page,
                                 const std::optional<std::uint16_t>& width);
Result<std::vector<RenderedPage>> render_thumbnails(DocumentContext& state,
                                                    const std::vector<std::uint64_t>& pages,
                                                    const std::optional<std::uint16_t>& width);
Result<std::string> render_figure_crop(DocumentContext& state, std::uint64_t page,
                                       const std::array<double, 4>& normBox);

}  // namespace tarvik
