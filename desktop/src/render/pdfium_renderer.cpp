// The public rendering operations. Each takes the renderer's lock and hands
// the work to the render worker process (render_worker.h), which runs the
// PDFium frame of pdfium_frame.cpp under the renderer's budget.
#include "render/pdfium_renderer.h"

#include <cstdlib>
#include <system_error>
#include <utility>

#include "common/build_info.h"
#include "common/paths.h"
#include "common/utf8_text.h"
#include "render/image_codec.h"
#include "render/render_worker.h"

namespace tarvik {

namespace fs = std::filesystem;
using nlohmann::json;

// ---------------------------------------------------------------------------
// The renderer's lock. A holder left by an exception breaks it for good.

class PdfiumLockGuard {
public:
    explicit PdfiumLockGuard(const PdfiumRenderer& r)
        : r_(r), lock_(r.lock_), exceptionsOnEntry_(std::uncaught_exceptions()),
          brokenOnEntry_(r.poisoned_) {}
    ~PdfiumLockGuard() {
        if (std::uncaught_exceptions() > exceptionsOnEntry_) r_.poisoned_ = true;
    }
    PdfiumLockGuard(const PdfiumLockGuard&) = delete;
    PdfiumLockGuard& operator=(const PdfiumLockGuard&) = delete;
    bool broken() const { return brokenOnEntry_; }

private:
    const PdfiumRenderer& r_;
    std::lock_guard<std::mutex> lock_;
    int exceptionsOnEntry_;
    bool brokenOnEntry_;
};

PdfiumRenderer::PdfiumRenderer(fs::path pdfium_dir, RenderBudget budget)
    : pdfium_dir_(std::move(pdfium_dir)), budget_(budget) {}

PdfiumRenderer::~PdfiumRenderer() = default;

bool PdfiumRenderer::poisoned() const {
    std::lock_guard<std::mutex> g(lock_);
    return poisoned_;
}

PdfiumRendererPtr new_pdfium_renderer(fs::path pdfium_dir) {
    return new_pdfium_renderer(std::move(pdfium_dir), render_budget_from_environment());
}

PdfiumRendererPtr new_pdfium_renderer(fs::path pdfium_dir, RenderBudget budget) {
    return std::make_shared<PdfiumRenderer>(strip_verbatim_prefix(pdfium_dir), budget);
}

WorkerReply PdfiumRenderer::run_in_worker(const nlohmann::json& request) const {
    PdfiumLockGuard guard(*this);
    if (guard.broken()) {
        WorkerReply r;
        r.kind = WorkerReply::Kind::kNotStarted;
        r.error = "PDFium mutex poisoned";
        return r;
    }
    if (!worker_) worker_ = std::make_unique<RenderWorker>(budget_);
    nlohmann::json req = request;
    req["dir"] = path_bytes(pdfium_dir_);
    return worker_->call(req);
}

std::optional<pid_t> PdfiumRenderer::worker_pid_for_test() const {
    PdfiumLockGuard guard(*this);
    if (!worker_) return std::nullopt;
    return worker_->pid();
}

void hold_pdfium_lock_for_test(const PdfiumRenderer& renderer, const std::function<void()>& fn) {
    PdfiumLockGuard guard(renderer);
    fn();
}

// ---------------------------------------------------------------------------
// Location of the library.

std::vector<fs::path> pdfium_dir_candidates(const std::optional<fs::path>& resource_dir) {
    std::vector<fs::path> out;
    if (const char* env = std::getenv("TARVIK_PDFIUM_DIR")) {
        const std::string value = env;
        // An empty value is treated as unset: it would name the working folder.
        if (!value.empty() && is_valid_utf8(value)) out.push_back(strip_verbatim_prefix(fs::path(value)));
    }
    if (resource_dir) {
        const fs::path r = strip_verbatim_prefix(*resource_dir);
        out.push_back(r / "pdfium");
        out.push_back(r / "resources" / "pdfium");
        out.push_back(r / "libs/pdfium/lib");
    }
    const fs::path p = strip_verbatim_prefix(project_dir());
    out.push_back(p / "libs/pdfium/lib");
    out.push_back(p / "libs/pdfium/bin");
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    if (!ec) {
        const fs::path c = strip_verbatim_prefix(cwd);
        fs::path name = p.filename();
        if (name.empty()) name = p.parent_path().filename();  // a trailing slash
        out.push_back(c / name / "libs/pdfium/lib");
        out.push_back(c / "libs/pdfium/lib");
    }
    return out;
}

Result<fs::path> locate_pdfium_dir(const std::optional<fs::path>& resource_dir) {
    const auto candidates = pdfium_dir_candidates(resource_dir);
    for (const auto& dir : candidates) {
        if (passes_file_test(dir / kPdfiumLibraryName)) return strip_verbatim_prefix(dir);
    }
    return err(render_detail::pdfium_not_found_text(candidates));
}

std::string render_detail::pdfium_not_found_text(const std::vector<fs::path>& candidates) {
    return std::string("Could not find ") + kPdfiumLibraryName +
           " in any candidate directory: " + debug_path_list(candidates);
}


// ---------------------------------------------------------------------------
// Operations.

namespace {

std::string shown(const fs::path& p) { return path_to_string(strip_verbatim_prefix(p)); }

// The error text of a request the worker did not answer with a result.
// `onPage` words a stop on a page the way the operation words its render
// failures; a stop while a document was being opened is an open failure of
// that document.
std::string failure_text(const WorkerReply& r, const std::function<std::string(const std::string&)>& onPage,
                         const std::function<fs::path(const std::string&)>& pathOf) {
    if (r.kind != WorkerReply::Kind::kStopped) return r.error;
    if (r.page > 0) return onPage(r.error);
    if (!r.opening.empty()) {
        return "PDFium failed to open " + r.opening + " (" + shown(pathOf(r.opening)) + "): " + r.error;
    }
    return r.error;
}

std::vector<std::uint8_t> image_bytes(const json& answer) {
    auto it = answer.find("image");
    if (it == answer.end() || !it->is_binary()) return {};
    return std::vector<std::uint8_t>(it->get_binary().begin(), it->get_binary().end());
}

std::uint32_t u32_of(const json& answer, const char* key) {
    auto it = answer.find(key);
    return it != answer.end() && it->is_number_unsigned() ? it->get<std::uint32_t>() : 0;
}

std::string render_failed(const std::string& e) { return "PDFium render failed: " + e; }

}  // namespace

Result<std::uint16_t> count_pdf_pages(const PdfiumRenderer& renderer, const fs::path& path) {
    const WorkerReply r = renderer.run_in_worker(json{{"op", "count"}, {"path", path_bytes(path)}});
    if (r.kind != WorkerReply::Kind::kAnswer) {
        return err(failure_text(r, render_failed, [&](const std::string&) { return path; }));
    }
    return r.answer.value("count", std::uint16_t(0));
}

nlohmann::ordered_json rendered_page_json(const RenderedPage& page) {
    nlohmann::ordered_json j;
    j["page"] = page.page;
    j["width"] = page.width;
    j["height"] = page.height;
    j["dataUrl"] = page.dataUrl;
    return j;
}

void to_json(nlohmann::ordered_json& j, const RenderedPage& page) { j = rendered_page_json(page); }

namespace {

Result<RenderedPage> page_image(const PdfiumRenderer& renderer, const fs::path& path, std::uint64_t page,
                                std::uint16_t width, bool forOcr, std::vector<std::uint8_t>& png) {
    const WorkerReply r = renderer.run_in_worker(json{
        {"op", forOcr ? "ocr" : "page"}, {"path", path_bytes(path)}, {"page", page}, {"width", width}});
    if (r.kind != WorkerReply::Kind::kAnswer) {
        return err(failure_text(r, render_failed, [&](const std::string&) { return path; }));
    }
    png = image_bytes(r.answer);
    return RenderedPage{page, u32_of(r.answer, "width"), u32_of(r.answer, "height"), std::string()};
}

}  // namespace

Result<RenderedPage> render_page_png(const PdfiumRenderer& renderer, const fs::path& path,
                                     std::uint64_t page, std::uint16_t width) {
    std::vector<std::uint8_t> png;
    auto out = page_image(renderer, path, page, width, false, png);
    if (!out) return err(out.error());
    out->dataUrl = make_data_url("image/png", png);
    return std::move(*out);
}

Result<OcrRaster> render_ocr_raster(const PdfiumRenderer& renderer, const fs::path& path,
                                    std::uint64_t page, std::uint16_t width) {
    std::vector<std::uint8_t> png;
    auto out = page_image(renderer, path, page, width, true, png);
    if (!out) return err(out.error());
    return OcrRaster{std::move(png), out->width, out->height};
}

Result<std::vector<RenderedPage>> render_thumbnail_batch(const PdfiumRenderer& renderer,
                                                         const fs::path& path,
                                                         const std::vector<std::uint64_t>& pages,
                                                         std::uint16_t width) {
    // Only the entries the batch looks at travel to the worker.
    const std::vector<std::uint64_t> looked(pages.begin(), pages.begin() + std::min<std::size_t>(pages.size(), 48));
    const WorkerReply r = renderer.run_in_worker(
        json{{"op", "thumbnails"}, {"path", path_bytes(path)}, {"pages", looked}, {"width", width}});
    if (r.kind != WorkerReply::Kind::kAnswer) {
        return err(failure_text(
            r,
            [&](const std::string& e) {
                return "PDFium thumbnail render failed on p." + std::to_string(r.page) + ": " + e;
            },
            [&](const std::string&) { return path; }));
    }
    std::vector<RenderedPage> out;
    for (const json& t : r.answer.value("thumbnails", json::array())) {
        out.push_back(RenderedPage{t.value("page", std::uint64_t(0)), u32_of(t, "width"), u32_of(t, "height"),
                                   make_data_url("image/jpeg", image_bytes(t))});
    }
    return out;
}

Result<std::string> render_figure_crop_png(const PdfiumRenderer& renderer, const fs::path& path,
                                           std::uint64_t page, const std::array<double, 4>& box) {
    const WorkerReply r = renderer.run_in_worker(
        json{{"op", "crop"}, {"path", path_bytes(path)}, {"page", page}, {"box", box}});
    if (r.kind != WorkerReply::Kind::kAnswer) {
        return err(failure_text(r, render_failed, [&](const std::string&) { return path; }));
    }
    return make_data_url("image/png", image_bytes(r.answer));
}

// ---------------------------------------------------------------------------
// Visual safety check.

Result<VisualDiffSummary> compute_visual_diff(const PdfiumRenderer& renderer, const fs::path& before,
                                              const fs::path& after) {
    const WorkerReply r = renderer.run_in_worker(
        json{{"op", "diff"}, {"path", path_bytes(before)}, {"after", path_bytes(after)}});
    if (r.kind != WorkerReply::Kind::kAnswer) {
        return err(failure_text(
            r, [](const std::string& e) { return e; },
            [&](const std::string& purpose) { return purpose == "after" ? after : before; }));
    }
    const json& a = r.answer;
    VisualDiffSummary s;
    s.pagesCompared = a.value("pagesCompared", std::uint64_t(0));
    s.totalChangedPixels = a.value("totalChangedPixels", std::uint64_t(0));
    s.maxPageRmse = a.value("maxPageRmse", 0.0);
    s.zeroPixelDiff = a.value("zeroPixelDiff", false);
    return s;
}

std::optional<std::string> pages_left_out(const VisualDiffSummary& summary,
                                          std::optional<std::uint64_t> documentPages) {
    if (summary.totalChangedPixels == kPageCountChanged) return std::nullopt;
    if (documentPages && summary.pagesCompared < *documentPages) {
        return "PDFium compared " + std::to_string(summary.pagesCompared) + " of the document's " +
               std::to_string(*documentPages) + " pages";
    }
    if (summary.pagesCompared == 0) return std::string("PDFium found no page to compare");
    return std::nullopt;
}

Result<VisualDiffSummary> verify_visual_safety(const PdfiumRenderer& renderer, const fs::path& source,
                                               const fs::path& output, const std::string& op,
                                               std::optional<std::uint64_t> documentPages) {
    auto discard = [&] {
        std::error_code ec;
        fs::remove(output, ec);  // a failure to delete is ignored
    };
    Result<VisualDiffSummary> diff = err("");
    try {
        diff = compute_visual_diff(renderer, source, output);
    } catch (const std::exception& e) {
        // The renderer's lock is broken now; the output must go all the same.
        discard();
        diff = err(std::string("the comparison failed unexpectedly: ") + e.what());
    } catch (...) {
        discard();
        diff = err("the comparison failed unexpectedly");
    }
    if (diff) {
        if (auto missing = pages_left_out(*diff, documentPages)) diff = err(*missing);
    }
    if (!diff) {
        discard();
        return err(op + " aborted: 150 DPI visual safety verification failed (" + diff.error() +
                   "). Output was discarded and original document was preserved.");
    }
    if (diff->totalChangedPixels == kPageCountChanged) {
        discard();
        return err(op + " aborted: output page count changed compared to the original PDF. "
                        "Original document was preserved untouched.");
    }
    if (diff->totalChangedPixels != 0) {
        discard();
        return err(op + " aborted: 150 DPI visual safety check detected " +
                   std::to_string(diff->totalChangedPixels) + " changed pixel(s) (max RMSE " +
                   render_detail::format_rmse(diff->maxPageRmse) +
                   "). Output was discarded to preserve visual fidelity.");
    }
    return *diff;
}

nlohmann::ordered_json serialize_visual_diff(const VisualDiffSummary& s) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["pagesCompared"] = s.pagesCompared;
    j["totalChangedPixels"] = s.totalChangedPixels;
    j["maxPageRmse"] = s.maxPageRmse;
    j["zeroPixelDiff"] = s.zeroPixelDiff;
    return j;
}

void serialize_visual_diff(nlohmann::ordered_json& answer, const VisualDiffSummary& s) {
    answer["visualDiff"] = serialize_visual_diff(s);
}

}  // namespace tarvik
