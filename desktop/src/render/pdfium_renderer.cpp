// The public rendering operations. Each takes the renderer's lock and hands
// the work to the render worker process (render_worker.h), which runs the
// PDFium frame of pdfium_frame.cpp under the renderer's budget.
#include "render/pdfium_renderer.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>
#include <thread>
#include <utility>

#include "common/build_info.h"
#include "common/paths.h"
#include "common/utf8_text.h"
#include "render/image_codec.h"
#include "render/pdfium_frame.h"
#include "render/render_worker.h"

namespace tarvik {

namespace fs = std::filesystem;
using nlohmann::json;

// ---------------------------------------------------------------------------
// The renderer's lock. A holder left by an exception breaks it for good.

class PdfiumLockGuard {
public:
    // Acquires the renderer's mutex, then records the number of exceptions in flight and whether
    // the renderer was already poisoned. Member order matters here: `brokenOnEntry_` is declared
    // after `lock_`, so `poisoned_` is read only once the mutex is held.
    explicit PdfiumLockGuard(const PdfiumRenderer& r)
        : r_(r), lock_(r.lock_), exceptionsOnEntry_(std::uncaught_exceptions()),
          brokenOnEntry_(r.poisoned_) {}
    // More uncaught exceptions now than at entry means the guard is being destroyed during
    // unwinding from an exception thrown while it held the lock, so the renderer is poisoned. The
    // destructor body runs before the `lock_` member is destroyed, so the flag is written while
    // the mutex is still held.
    ~PdfiumLockGuard() {
        if (std::uncaught_exceptions() > exceptionsOnEntry_) r_.poisoned_ = true;
    }
    PdfiumLockGuard(const PdfiumLockGuard&) = delete;
    PdfiumLockGuard& operator=(const PdfiumLockGuard&) = delete;
    // Reports the state at entry only; a poison set by this holder's own exception is seen by the
    // next holder, not by this one.
    bool broken() const { return brokenOnEntry_; }

private:
    const PdfiumRenderer& r_;
    std::lock_guard<std::mutex> lock_;
    // Compared with std::uncaught_exceptions() in the destructor, so an exception already in
    // flight when the guard was made does not poison the lock.
    int exceptionsOnEntry_;
    bool brokenOnEntry_;
};

// The render worker is not started here; `run_in_worker` and `run_in_workers` create it on first
// use.
PdfiumRenderer::PdfiumRenderer(fs::path pdfium_dir, RenderBudget budget)
    : pdfium_dir_(std::move(pdfium_dir)), budget_(budget) {}

PdfiumRenderer::~PdfiumRenderer() = default;

// Takes the same mutex, so this waits while an operation is running.
bool PdfiumRenderer::poisoned() const {
    std::lock_guard<std::mutex> g(lock_);
    return poisoned_;
}

// Uses the budget read from the environment; the overload below takes an explicit one.
PdfiumRendererPtr new_pdfium_renderer(fs::path pdfium_dir) {
    return new_pdfium_renderer(std::move(pdfium_dir), render_budget_from_environment());
}

// The stored directory has its verbatim prefix stripped, so every request later carries it in that
// form.
PdfiumRendererPtr new_pdfium_renderer(fs::path pdfium_dir, RenderBudget budget) {
    return std::make_shared<PdfiumRenderer>(strip_verbatim_prefix(pdfium_dir), budget);
}

// Runs one request at a time under the renderer's lock. The worker is created on the first call
// and reused afterwards. Once the lock is poisoned, no worker is started and a kNotStarted reply
// carrying the poison text comes back instead. The "dir" key is always overwritten with the
// renderer's library folder.
WorkerReply PdfiumRenderer::run_in_worker(const nlohmann::json& request) const {
    PdfiumLockGuard guard(*this);
    if (guard.broken()) {
        WorkerReply r;
        r.kind = WorkerReply::Kind::kNotStarted;
        r.error = "PDFium mutex poisoned";
        return r;
    }
    // Lazy creation under the lock, so concurrent callers never make two persistent workers.
    if (!worker_) worker_ = std::make_unique<RenderWorker>(budget_);
    nlohmann::json req = request;
    req["dir"] = path_bytes(pdfium_dir_);
    return worker_->call(req);
}

// Runs each request on its own worker at the same time and returns the replies in request order.
// Request 0 uses the renderer's persistent worker; the others get helper workers that live only
// for this call. `ended` is told about each reply as it arrives and may return a page at which
// every worker should stop.
std::vector<WorkerReply> PdfiumRenderer::run_in_workers(const std::vector<nlohmann::json>& requests,
                                                        const WorkerEnded& ended) const {
    std::vector<WorkerReply> replies(requests.size());
    // An empty batch returns at once, without taking the lock or starting a worker.
    if (requests.empty()) return replies;
    PdfiumLockGuard guard(*this);
    if (guard.broken()) {
        for (WorkerReply& r : replies) {
            r.kind = WorkerReply::Kind::kNotStarted;
            r.error = "PDFium mutex poisoned";
        }
        return replies;
    }
    if (!worker_) worker_ = std::make_unique<RenderWorker>(budget_);
    // Declared before `threads` and `joiner`, so the helper workers are destroyed only after every
    // thread has been joined.
    std::vector<std::unique_ptr<RenderWorker>> helpers;
    std::vector<RenderWorker*> workers = {worker_.get()};
    for (std::size_t i = 1; i < requests.size(); ++i) {
        helpers.push_back(std::make_unique<RenderWorker>(budget_));
        workers.push_back(helpers.back().get());
    }
    // Clears any page limit the persistent worker kept from an earlier batch before this batch
    // starts.
    for (RenderWorker* w : workers) w->limit_pages(kNoPageLimit);

    std::mutex mutex;
    std::uint64_t limit = kNoPageLimit;
    // Only ever lowers the shared limit. For example, limits of 5 and then 3 leave 3, and a later
    // 7 is ignored.
    auto limit_all = [&](std::uint64_t last) {  // under `mutex`
        if (last >= limit) return;
        limit = last;
        for (RenderWorker* w : workers) w->limit_pages(limit);
    };
    const nlohmann::json dir = path_bytes(pdfium_dir_);
    // `ended` is called and the reply is stored under `mutex`, so callback calls and limit changes
    // never overlap between threads.
    auto run = [&](std::size_t i) {
        nlohmann::json request = requests[i];
        request["dir"] = dir;
        WorkerReply reply = workers[i]->call(request);
        std::lock_guard<std::mutex> lock(mutex);
        if (auto last = ended(i, reply)) limit_all(*last);
        replies[i] = std::move(reply);
    };
    // The other requests on threads of their own; one that cannot get a
    // thread runs on this one afterwards. An exception on a thread becomes
    // that request's error.
    std::vector<std::thread> threads;
    // Indices whose thread could not be started; they run on the calling thread after request 0.
    std::vector<std::size_t> here;
    for (std::size_t i = 1; i < requests.size(); ++i) {
        try {
            // Everything is captured by reference except `i`, which is captured by value so each
            // thread keeps its own index.
            threads.emplace_back([&, i] {
                try {
                    run(i);
                } catch (const std::exception& e) {
                    std::lock_guard<std::mutex> lock(mutex);
                    // A limit of 0 makes the other workers stop at their next page instead of
                    // finishing a comparison whose outcome is already an error.
                    limit_all(0);
                    replies[i].kind = WorkerReply::Kind::kError;
                    replies[i].error = std::string("the comparison failed unexpectedly: ") + e.what();
                }
            });
        } catch (const std::system_error&) {
            // std::thread's constructor throws std::system_error when it cannot start a thread;
            // such a request falls back to the calling thread.
            here.push_back(i);
        }
    }
    // Joins every started thread on any exit, normal or by exception. Without it, a joinable
    // std::thread would call std::terminate when destroyed, and the threads would outlive the
    // `replies`, `mutex` and workers they refer to.
    struct Joiner {
        std::vector<std::thread>& threads;
        ~Joiner() {
            for (std::thread& t : threads) t.join();
        }
    } joiner{threads};
    try {
        // Request 0 runs on this thread, then the requests left without a thread run one after
        // another.
        run(0);
        for (std::size_t i : here) run(i);
    } catch (...) {
        // The threads are joined before the exception leaves (and breaks
        // the lock); they stop at their next page.
        std::lock_guard<std::mutex> lock(mutex);
        limit_all(0);
        // Rethrown after the limit is set; the guard's destructor then sees the uncaught exception
        // and poisons the lock.
        throw;
    }
    return replies;
}

// Takes the lock, so it waits for any running operation. It returns nothing when no operation has
// started a worker yet.
std::optional<pid_t> PdfiumRenderer::worker_pid_for_test() const {
    PdfiumLockGuard guard(*this);
    if (!worker_) return std::nullopt;
    return worker_->pid();
}

// Holds the renderer's lock while `fn` runs; an exception from `fn` poisons the lock like any
// other holder's would.
void hold_pdfium_lock_for_test(const PdfiumRenderer& renderer, const std::function<void()>& fn) {
    PdfiumLockGuard guard(renderer);
    fn();
}

// ---------------------------------------------------------------------------
// Location of the library.

std::vector<fs::path> pdfium_dir_candidates(const std::optional<fs::path>& resource_dir) {
    // Candidates in order of preference: the environment variable, folders under the resource
    // directory, the project's folders, then folders under the working directory.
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
        // The project folder's own name, so that a working directory one level above the project
        // still finds the library.
        fs::path name = p.filename();
        if (name.empty()) name = p.parent_path().filename();  // a trailing slash
        out.push_back(c / name / "libs/pdfium/lib");
        out.push_back(c / "libs/pdfium/lib");
    }
    return out;
}

// The first candidate whose library file passes the file test wins. When none does, the error
// lists every candidate that was tried.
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

// Formats a path for error texts without its verbatim prefix.
std::string shown(const fs::path& p) { return path_to_string(strip_verbatim_prefix(p)); }

// The error text of a request the worker did not answer with a result.
// `onPage` words a stop on a page the way the operation words its render
// failures; a stop while a document was being opened is an open failure of
// that document.
std::string failure_text(const WorkerReply& r, const std::function<std::string(const std::string&)>& onPage,
                         const std::function<fs::path(const std::string&)>& pathOf) {
    // Only kStopped replies are reworded; any other non-answer already carries its full error
    // text. For example, a stop while opening "after" reads "PDFium failed to open after (<path>):
    // <error>", with the path taken from `pathOf("after")`.
    if (r.kind != WorkerReply::Kind::kStopped) return r.error;
    if (r.page > 0) return onPage(r.error);
    if (!r.opening.empty()) {
        return "PDFium failed to open " + r.opening + " (" + shown(pathOf(r.opening)) + "): " + r.error;
    }
    return r.error;
}

// A missing or non-binary "image" entry gives an empty vector, not an error.
std::vector<std::uint8_t> image_bytes(const json& answer) {
    auto it = answer.find("image");
    if (it == answer.end() || !it->is_binary()) return {};
    return std::vector<std::uint8_t>(it->get_binary().begin(), it->get_binary().end());
}

// A missing key, or a value that is not an unsigned number, reads as 0.
std::uint32_t u32_of(const json& answer, const char* key) {
    auto it = answer.find(key);
    return it != answer.end() && it->is_number_unsigned() ? it->get<std::uint32_t>() : 0;
}

std::string render_failed(const std::string& e) { return "PDFium render failed: " + e; }

}  // namespace

// An answer without a "count" key gives 0 pages.
Result<std::uint16_t> count_pdf_pages(const PdfiumRenderer& renderer, const fs::path& path) {
    const WorkerReply r = renderer.run_in_worker(json{{"op", "count"}, {"path", path_bytes(path)}});
    if (r.kind != WorkerReply::Kind::kAnswer) {
        return err(failure_text(r, render_failed, [&](const std::string&) { return path; }));
    }
    return r.answer.value("count", std::uint16_t(0));
}

// ordered_json keeps the keys in the order page, width, height, dataUrl.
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

// Shared by the page and OCR renders. The PNG bytes go out through `png`, and the returned page
// has an empty dataUrl that each caller fills in its own way.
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

// Wraps the PNG in a data URL for display.
Result<RenderedPage> render_page_png(const PdfiumRenderer& renderer, const fs::path& path,
                                     std::uint64_t page, std::uint16_t width) {
    std::vector<std::uint8_t> png;
    auto out = page_image(renderer, path, page, width, false, png);
    if (!out) return err(out.error());
    out->dataUrl = make_data_url("image/png", png);
    return std::move(*out);
}

// Keeps the raw PNG bytes; OCR gets no data URL.
Result<OcrRaster> render_ocr_raster(const PdfiumRenderer& renderer, const fs::path& path,
                                    std::uint64_t page, std::uint16_t width) {
    std::vector<std::uint8_t> png;
    auto out = page_image(renderer, path, page, width, true, png);
    if (!out) return err(out.error());
    return OcrRaster{std::move(png), out->width, out->height};
}

// Sends at most the first 48 requested entries. For example, a request for 60 pages sends entries
// 0 to 47 and returns at most their thumbnails. A failure on a page names the page the worker
// stopped on.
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
    // A reply without "thumbnails" gives an empty list; each entry's missing fields read as 0 or
    // as empty image bytes.
    for (const json& t : r.answer.value("thumbnails", json::array())) {
        out.push_back(RenderedPage{t.value("page", std::uint64_t(0)), u32_of(t, "width"), u32_of(t, "height"),
                                   make_data_url("image/jpeg", image_bytes(t))});
    }
    return out;
}

// An answer without image bytes still yields a data URL, one with an empty payload.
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

namespace {

// Clamps at the maximum instead of wrapping. For example, (max - 1) + 5 gives max.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Processors this process may run on.
std::uint32_t usable_processors() {
    // Counts the processors in this process's affinity mask. If that call fails, it falls back to
    // hardware_concurrency, and the result is never below 1.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<std::uint32_t>(std::max(CPU_COUNT(&set), 1));
    return std::max(std::thread::hardware_concurrency(), 1u);
}

// Pages times page size, shifted right by 20 to give MiB. It returns 0 when either value is
// unavailable.
std::uint64_t physical_memory_mib() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long size = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || size <= 0) return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size) >> 20;
}

// What one worker of a visual check answered.
struct DiffShareReply {
    std::uint64_t pagesBefore = 0;
    std::uint64_t pagesAfter = 0;
    std::uint64_t compared = 0;
    std::vector<pdfium_frame::PageDifference> differing;
};

// Missing keys read as 0. Entries of "differing" that are not 3-element arrays are skipped, and
// nlohmann's get throws if an element has the wrong type.
DiffShareReply read_share_reply(const json& a) {
    DiffShareReply r;
    r.pagesBefore = a.value("pagesBefore", std::uint64_t(0));
    r.pagesAfter = a.value("pagesAfter", std::uint64_t(0));
    r.compared = a.value("compared", std::uint64_t(0));
    for (const json& d : a.value("differing", json::array())) {
        if (!d.is_array() || d.size() != 3) continue;
        r.differing.push_back({d[0].get<std::uint64_t>(), d[1].get<std::uint64_t>(), d[2].get<double>()});
    }
    return r;
}

}  // namespace

// Starts from `setting`, or from `processors` when `setting` is 0. It then caps at one worker per
// 8 pages, and at three quarters of physical memory divided by the per-worker budget. Example: 8
// processors, 20 pages, 16384 MiB physical, 4096 MiB budget gives min(8, 3, 12288/4096 = 3) = 3. A
// memoryMiB of 0 means no memory cap; results of 0 are raised to 1.
std::uint32_t render_detail::visual_check_workers(std::uint64_t pages, std::uint32_t processors,
                                                  std::uint64_t physicalMiB, std::uint64_t memoryMiB,
                                                  std::uint32_t setting) {
    constexpr std::uint64_t kPagesPerWorker = 8;
    std::uint64_t n = setting != 0 ? setting : processors;
    n = std::min(n, (pages + kPagesPerWorker - 1) / kPagesPerWorker);
    if (memoryMiB > 0) n = std::min(n, physicalMiB / 4 * 3 / memoryMiB);
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(n, 1));
}

Result<VisualDiffSummary> compute_visual_diff(const PdfiumRenderer& renderer, const fs::path& before,
                                              const fs::path& after, const VisualDiffOptions& options) {
    // When counting fails, the check plans for 1 page; the failure itself is not reported here,
    // because the workers open the document again and report it.
    std::uint64_t pages = 1;
    if (options.expectedPages) {
        pages = *options.expectedPages;
    } else if (auto counted = count_pdf_pages(renderer, before)) {
        pages = *counted;
    }
    const RenderBudget& budget = renderer.budget();
    const std::uint32_t workers = render_detail::visual_check_workers(
        pages, usable_processors(), physical_memory_mib(), budget.memoryMiB, budget.checkWorkers);
    std::vector<json> requests;
    // Share i of `workers` gets pages i+1, i+1+workers and so on.
    for (std::uint32_t i = 0; i < workers; ++i) {
        requests.push_back(json{{"op", "diff"},
                                {"path", path_bytes(before)},
                                {"after", path_bytes(after)},
                                {"shareIndex", i},
                                {"shareOf", workers},
                                {"stopAtDifference", options.stopAtFirstDifference}});
    }
    // The page at which a reply decides the check: an error on the page it
    // was on (0 before any page), a page count that differs (before any
    // page), or its first difference when the check stops there. Workers
    // still running go no further than that page.
    const auto decides = [&](const WorkerReply& r) -> std::optional<std::uint64_t> {
        // A failed or stopped reply decides at the page it was on (0 before any page). Differing
        // page counts decide at 0, so the other workers stop before their next page.
        if (r.kind != WorkerReply::Kind::kAnswer) return r.page;
        const DiffShareReply part = read_share_reply(r.answer);
        if (part.pagesBefore != part.pagesAfter) return 0;
        if (options.stopAtFirstDifference && !part.differing.empty()) return part.differing.front().page;
        return std::nullopt;
    };
    const std::vector<WorkerReply> replies =
        renderer.run_in_workers(requests, [&](std::size_t, const WorkerReply& r) { return decides(r); });

    // The answer a single worker comparing page after page would give: the
    // first page that decides the check wins; of several workers stopped
    // before any page, the first.
    std::optional<std::pair<std::uint64_t, std::size_t>> failed;  // page, worker
    std::optional<DiffShareReply> counts;
    std::vector<pdfium_frame::PageDifference> differing;
    std::uint64_t compared = 0;
    for (std::size_t i = 0; i < replies.size(); ++i) {
        const WorkerReply& r = replies[i];
        if (r.kind != WorkerReply::Kind::kAnswer) {
            if (!failed || r.page < failed->first) failed = std::make_pair(r.page, i);
            continue;
        }
        DiffShareReply part = read_share_reply(r.answer);
        // The first answering worker sets the page counts; any later answer with other counts
        // means a file changed during the check.
        if (!counts) counts = part;
        if (part.pagesBefore != counts->pagesBefore || part.pagesAfter != counts->pagesAfter) {
            return err("the documents changed while they were compared");
        }
        compared += part.compared;
        differing.insert(differing.end(), part.differing.begin(), part.differing.end());
    }
    const auto error_of = [&](std::size_t i) -> Error {
        const WorkerReply& r = replies[i];
        return err(failure_text(
            r, [](const std::string& e) { return e; },
            [&](const std::string& purpose) { return purpose == "after" ? after : before; }));
    };
    // Index of the first worker that answered, or replies.size() if none did.
    std::size_t firstCounted = replies.size();
    for (std::size_t i = 0; i < replies.size() && firstCounted == replies.size(); ++i) {
        if (replies[i].kind == WorkerReply::Kind::kAnswer) firstCounted = i;
    }
    // A failure before any page wins only when no worker answered or it comes from a worker ahead
    // of the first answering one.
    if (failed && failed->first == 0 && (!counts || failed->second < firstCounted)) return error_of(failed->second);
    // With no answers, every reply failed, and `replies` is never empty, so `failed` is set here.
    if (!counts) return error_of(failed->second);
    const std::uint64_t count = std::min(counts->pagesBefore, counts->pagesAfter);
    // Page counts that differ give the kPageCountChanged sentinel with an RMSE of 255.
    if (counts->pagesBefore != counts->pagesAfter) return VisualDiffSummary{count, kPageCountChanged, 255.0, false};

    // Shares interleave their pages. With 2 workers, worker 0 reports pages 1, 3, 5 and worker 1
    // reports 2, 4, so the merged list needs sorting.
    std::sort(differing.begin(), differing.end(),
              [](const auto& a, const auto& b) { return a.page < b.page; });
    // The first difference is reported only if it lies before any failed page. Its RMSE is rounded
    // to 3 decimals: 0.12345 becomes round(123.45)/1000 = 0.123.
    if (options.stopAtFirstDifference && !differing.empty() && (!failed || differing.front().page < failed->first)) {
        const auto& d = differing.front();
        return VisualDiffSummary{count, d.changed, std::round(d.rmse * 1000.0) / 1000.0, false};
    }
    if (failed) return error_of(failed->second);
    // The summed share counts must cover every page; a shortfall is an error.
    if (compared != count) {
        return err("PDFium compared " + std::to_string(compared) + " of " + std::to_string(count) + " pages");
    }
    std::uint64_t changed = 0;
    double maxRmse = 0.0;
    // Sums changed pixels without overflow and keeps the largest page RMSE; zeroPixelDiff holds
    // only when no pixel changed.
    for (const auto& d : differing) {
        changed = saturating_add(changed, d.changed);
        maxRmse = std::max(maxRmse, d.rmse);
    }
    return VisualDiffSummary{count, changed, std::round(maxRmse * 1000.0) / 1000.0, changed == 0};
}

// Page-count changes are left to the caller. Otherwise it gives a message when fewer pages were
// compared than `documentPages`, or when none were compared at all.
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

// Runs the check with stopAtFirstDifference set and deletes `output` on every failing path. A
// summary comes back only when no pixel changed.
Result<VisualDiffSummary> verify_visual_safety(const PdfiumRenderer& renderer, const fs::path& source,
                                               const fs::path& output, const std::string& op,
                                               std::optional<std::uint64_t> documentPages) {
    auto discard = [&] {
        std::error_code ec;
        fs::remove(output, ec);  // a failure to delete is ignored
    };
    // Starts as an error so that it can be assigned inside the try blocks.
    Result<VisualDiffSummary> diff = err("");
    try {
        diff = compute_visual_diff(renderer, source, output, VisualDiffOptions{documentPages, true});
    } catch (const std::exception& e) {
        // The renderer's lock is broken now; the output must go all the same.
        discard();
        diff = err(std::string("the comparison failed unexpectedly: ") + e.what());
    } catch (...) {
        discard();
        diff = err("the comparison failed unexpectedly");
    }
    if (diff) {
        // A diff that left pages out is turned into an error, so the output is discarded below.
        if (auto missing = pages_left_out(*diff, documentPages)) diff = err(*missing);
    }
    if (!diff) {
        discard();
        return err(op + " aborted: 150 DPI visual safety verification failed (" + diff.error() +
                   "). Output was discarded and original document was preserved.");
    }
    // Checked before the pixel count, because kPageCountChanged is also a non-zero count.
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

// ordered_json keeps the fields in the order written.
nlohmann::ordered_json serialize_visual_diff(const VisualDiffSummary& s) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["pagesCompared"] = s.pagesCompared;
    j["totalChangedPixels"] = s.totalChangedPixels;
    j["maxPageRmse"] = s.maxPageRmse;
    j["zeroPixelDiff"] = s.zeroPixelDiff;
    return j;
}

// Nests the summary under "visualDiff" in the caller's answer.
void serialize_visual_diff(nlohmann::ordered_json& answer, const VisualDiffSummary& s) {
    answer["visualDiff"] = serialize_visual_diff(s);
}

}  // namespace tarvik
