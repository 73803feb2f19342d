/*
 * Each command turns its optional width into the width actually used, asks the snapshot store for
 * the current snapshot token, then runs a worker on the blocking pool and waits for its answer. A
 * refused snapshot (no document open, a broken store lock, a file changed on disk) ends the
 * command before any rendering. The worker gets its own copies of the renderer pointer, the
 * snapshot path and the arguments, never the context itself. The renderer's own Result passes
 * through unchanged; only a failure of the pool run gets the command's prefix.
 */
#include "workspace/render_commands.h"

#include <algorithm>

#include "common/task_pool.h"

namespace fs = std::filesystem;

namespace tarvik {

std::uint16_t page_render_width(const std::optional<std::uint16_t>& width) {
    // No width asked gives 960; a given one is clamped, so 100 becomes 160, 3000 becomes 2200 and
    // 1200 stays 1200.
    if (!width) return 960;
    return std::clamp<std::uint16_t>(*width, 160, 2200);
}

std::uint16_t thumbnail_render_width(const std::optional<std::uint16_t>& width) {
    // No width gives 180; 50 becomes 100 and 400 becomes 320.
    if (!width) return 180;
    return std::clamp<std::uint16_t>(*width, 100, 320);
}

Result<RenderedPage> render_page_worker(std::shared_ptr<PdfiumRenderer> renderer, fs::path path,
                                        std::uint64_t page, std::uint16_t width) {
    return render_page_png(*renderer, path, page, width);
}

Result<std::vector<RenderedPage>> render_thumbnails_worker(std::shared_ptr<PdfiumRenderer> renderer,
                                                           fs::path path,
                                                           std::vector<std::uint64_t> pages,
                                                           std::uint16_t width) {
    return render_thumbnail_batch(*renderer, path, pages, width);
}

Result<std::string> render_figure_crop_worker(std::shared_ptr<PdfiumRenderer> renderer,
                                              fs::path path, std::uint64_t page,
                                              std::array<double, 4> box) {
    return render_figure_crop_png(*renderer, path, page, box);
}

Result<RenderedPage> render_page(DocumentContext& state, std::uint64_t page,
                                 const std::optional<std::uint16_t>& width) {
    std::uint16_t w = page_render_width(width);
    auto token = state.snapshots.current_snapshot();
    if (!token) return err(token.error());
    // Captured by value, so the worker holds its own shared_ptr to the renderer and its own path,
    // and does not read the context while it runs.
    auto joined = run_blocking([renderer = state.renderer, path = token->path, page, w] {
        return render_page_worker(renderer, path, page, w);
    });
    // A failed join (the pool run itself) is told apart from a render error, which comes back
    // inside the joined value unchanged.
    if (!joined) return err("Page render worker failed: " + joined.error());
    return std::move(*joined);
}

Result<std::vector<RenderedPage>> render_thumbnails(DocumentContext& state,
                                                    const std::vector<std::uint64_t>& pages,
                                                    const std::optional<std::uint16_t>& width) {
    std::uint16_t w = thumbnail_render_width(width);
    auto token = state.snapshots.current_snapshot();
    if (!token) return err(token.error());
    // The page list is copied into the closure, so the caller's vector is not read on the pool.
    auto joined = run_blocking([renderer = state.renderer, path = token->path, pages, w] {
        return render_thumbnails_worker(renderer, path, pages, w);
    });
    if (!joined) return err("Thumbnail render worker failed: " + joined.error());
    return std::move(*joined);
}

Result<std::string> render_figure_crop(DocumentContext& state, std::uint64_t page,
                                       const std::array<double, 4>& normBox) {
    // No width clamp here: the normalised box goes to the renderer exactly as given.
    auto token = state.snapshots.current_snapshot();
    if (!token) return err(token.error());
    auto joined = run_blocking([renderer = state.renderer, path = token->path, page, normBox] {
        return render_figure_crop_worker(renderer, path, page, normBox);
    });
    if (!joined) return err("Figure crop worker failed: " + joined.error());
    return std::move(*joined);
}

}  // namespace tarvik
