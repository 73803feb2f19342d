#include "render/render_worker.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/mman.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "common/build_info.h"
#include "common/child_process.h"
#include "common/output_file.h"
#include "common/paths.h"
#include "render/pdfium_frame.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace tarvik {

// Written by the worker only, read by the parent: `steps` counts every
// document opened and page started (the wall-clock watch sees progress by
// it), `page` and `purpose` say where the worker is.
struct RenderWorker::ProgressBoard {
    std::atomic<std::uint64_t> steps;
    std::atomic<std::uint64_t> page;  // 1-based; 0 while a document is opened
    std::atomic<std::uint32_t> purposeLength;
    char purpose[64];
    // Written by the parent: the last page a visual check's share may still
    // take on (another worker found the page that decides the check).
    std::atomic<std::uint64_t> pageLimit;
};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "the board is shared between processes");

namespace {

// Largest message either side accepts (a PNG of a page at the pixel cap fits
// many times over).
constexpr std::uint64_t kMaxMessage = std::uint64_t(2) << 30;

constexpr int kBoardFd = 3;  // the board's descriptor in the worker

// What the worker prints is noise to the program's users (the dynamic
// loader's "cannot allocate memory" when a page exhausts the budget), and the
// oracle's error stream is part of its interface. Sanitizer builds keep it,
// for the sanitizer's reports.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr ChildStderr kWorkerStderr = ChildStderr::kInherit;
constexpr bool kLimitAddressSpace = false;
#else
constexpr ChildStderr kWorkerStderr = ChildStderr::kDiscard;
constexpr bool kLimitAddressSpace = true;
#endif

std::optional<std::uint64_t> positive_number(const char* text) {
    if (text == nullptr || *text == '\0') return std::nullopt;
    std::uint64_t v = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return std::nullopt;
        if (v > (UINT64_MAX - 9) / 10) return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(*p - '0');
    }
    if (v == 0) return std::nullopt;
    return v;
}

// ---------------------------------------------------------------------------
// Messages: an 8-byte little-endian length, then CBOR.

int write_message(int fd, const json& message) {
    const std::vector<std::uint8_t> body = json::to_cbor(message);
    std::uint8_t head[8];
    std::uint64_t n = body.size();
    for (int i = 0; i < 8; ++i) head[i] = static_cast<std::uint8_t>(n >> (8 * i));
    if (int e = write_all_fd(fd, head, sizeof head)) return e;
    return write_all_fd(fd, body.data(), body.size());
}

enum class ReadStatus { kOk, kEnd, kTimeout, kError, kBad };

using Clock = std::chrono::steady_clock;

// Reads exactly n bytes; waits until the deadline when one is given.
ReadStatus read_exact(int fd, std::uint8_t* buf, std::size_t n,
                      const std::optional<Clock::time_point>& deadline) {
    std::size_t got = 0;
    while (got < n) {
        if (deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
            if (left.count() <= 0) return ReadStatus::kTimeout;
            pollfd p{fd, POLLIN, 0};
            const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 60'000)));
            if (r < 0 && errno != EINTR) return ReadStatus::kError;
            if (r <= 0) continue;
        }
        const ssize_t k = ::read(fd, buf + got, n - got);
        if (k < 0) {
            if (errno == EINTR) continue;
            return ReadStatus::kError;
        }
        if (k == 0) return ReadStatus::kEnd;
        got += static_cast<std::size_t>(k);
    }
    return ReadStatus::kOk;
}

ReadStatus read_message(int fd, json& out, const std::optional<Clock::time_point>& deadline) {
    std::uint8_t head[8];
    ReadStatus s = read_exact(fd, head, sizeof head, deadline);
    if (s != ReadStatus::kOk) return s;
    std::uint64_t n = 0;
    for (int i = 0; i < 8; ++i) n |= static_cast<std::uint64_t>(head[i]) << (8 * i);
    if (n > kMaxMessage) return ReadStatus::kBad;
    std::vector<std::uint8_t> body(static_cast<std::size_t>(n));
    s = read_exact(fd, body.data(), body.size(), deadline);
    if (s != ReadStatus::kOk) return s;
    out = json::from_cbor(body, true, false);
    return out.is_discarded() ? ReadStatus::kBad : ReadStatus::kOk;
}

// ---------------------------------------------------------------------------
// Texts for a worker that stopped.

std::string place(const WorkerReply& r) {
    if (r.page > 0) return "page " + std::to_string(r.page);
    return "the document";
}

std::string memory_text(const WorkerReply& r, const RenderBudget& b) {
    return place(r) + " needs more than the " + std::to_string(b.memoryMiB) +
           " MiB memory budget for rendering";
}

std::string time_text(const WorkerReply& r, const RenderBudget& b) {
    return place(r) + " takes more than the " + std::to_string(b.secondsPerPage) +
           " s time budget for rendering";
}

std::string signal_name(int sig) {
    const char* abbrev = ::sigabbrev_np(sig);
    return abbrev ? std::string("SIG") + abbrev : "signal " + std::to_string(sig);
}

// Why a worker that ended with `status` stopped. PDFium aborts when an
// allocation fails (and so does an uncaught std::bad_alloc); the kernel's
// out-of-memory killer sends SIGKILL; the dynamic loader exits with 127 when
// it cannot allocate PDFium's thread-local data; RLIMIT_CPU sends SIGXCPU.
std::string stopped_text(const WorkerReply& r, const RenderBudget& b, int status) {
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        if (sig == SIGXCPU) return time_text(r, b);
        if (sig == SIGABRT || sig == SIGKILL) return memory_text(r, b);
        return "PDFium crashed on " + place(r) + " (" + signal_name(sig) + ")";
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return memory_text(r, b);
    if (WIFEXITED(status)) {
        return "the render worker ended unexpectedly on " + place(r) + " (exit status " +
               std::to_string(WEXITSTATUS(status)) + ")";
    }
    return "the render worker ended unexpectedly on " + place(r);
}

Result<fs::path> locate_render_worker() {
    const auto candidates = render_worker_candidates();
    for (const auto& c : candidates) {
        if (passes_file_test(c) && ::access(c.c_str(), X_OK) == 0) return c;
    }
    return err(std::string("Could not find ") + kRenderWorkerName +
               " in any candidate location: " + debug_path_list(candidates));
}

}  // namespace

RenderBudget render_budget_from_environment() {
    RenderBudget b;
    if (auto v = positive_number(std::getenv("TARVIK_RENDER_MEMORY_MIB"))) b.memoryMiB = *v;
    if (auto v = positive_number(std::getenv("TARVIK_RENDER_SECONDS"))) {
        b.secondsPerPage = static_cast<std::uint32_t>(std::min<std::uint64_t>(*v, 86'400));
    }
    if (auto v = positive_number(std::getenv("TARVIK_RENDER_WORKERS"))) {
        b.checkWorkers = static_cast<std::uint32_t>(std::min<std::uint64_t>(*v, 1024));
    }
    return b;
}

std::vector<fs::path> render_worker_candidates() {
    std::vector<fs::path> out;
    if (const char* env = std::getenv("TARVIK_RENDER_WORKER"); env && *env) out.emplace_back(env);
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        out.push_back(exe.parent_path() / kRenderWorkerName);
        out.push_back(exe.parent_path().parent_path() / "lib" / "tarvik" / kRenderWorkerName);
    }
    out.push_back(build_program_dir() / kRenderWorkerName);
    return out;
}

json path_bytes(const fs::path& path) {
    const std::string& s = path.native();
    return json::binary(std::vector<std::uint8_t>(s.begin(), s.end()));
}

fs::path path_from_bytes(const json& bytes) {
    if (!bytes.is_binary()) return fs::path();
    const auto& b = bytes.get_binary();
    return fs::path(std::string(b.begin(), b.end()));
}

// ---------------------------------------------------------------------------
// Parent side.

RenderWorker::RenderWorker(RenderBudget budget) : budget_(budget) { ignore_sigpipe(); }

RenderWorker::~RenderWorker() { stop(); }

std::optional<pid_t> RenderWorker::pid() const {
    if (pid_ < 0) return std::nullopt;
    return pid_;
}

Status RenderWorker::start() {
    auto program = locate_render_worker();
    if (!program) return err(program.error());
    auto fail = [&](const std::string& why) {
        return err("Failed to start the render worker (" + path_to_string(*program) + "): " + why);
    };
    const int boardFd = ::memfd_create("tarvik-render-progress", MFD_CLOEXEC);
    if (boardFd < 0 || ::ftruncate(boardFd, sizeof(ProgressBoard)) != 0) {
        const int e = errno;
        if (boardFd >= 0) ::close(boardFd);
        return fail(os_error_text(e));
    }
    void* mem = ::mmap(nullptr, sizeof(ProgressBoard), PROT_READ | PROT_WRITE, MAP_SHARED, boardFd, 0);
    if (mem == MAP_FAILED) {
        const int e = errno;
        ::close(boardFd);
        return fail(os_error_text(e));
    }
    {
        std::lock_guard<std::mutex> lock(boardMutex_);
        board_ = new (mem) ProgressBoard{};
        board_->pageLimit.store(pageLimit_.load());
    }
    auto child = spawn_child({program->native(), "--memory-mib", std::to_string(budget_.memoryMiB),
                              "--seconds", std::to_string(budget_.secondsPerPage)},
                             nullptr, kWorkerStderr, boardFd);
    ::close(boardFd);
    if (!child) {
        stop();
        return fail(child.error());
    }
    pid_ = child->pid;
    toWorker_ = child->stdinFd;
    fromWorker_ = child->stdoutFd;
    const pid_t pid = pid_;
    onShutdown_ = ShutdownAction([pid] { ::kill(pid, SIGKILL); });
    return ok_status();
}

void RenderWorker::stop() {
    // Released before the process is reaped, so the clean-up never kills a
    // process that got the same id later.
    onShutdown_.release();
    if (toWorker_ >= 0) ::close(toWorker_);
    if (fromWorker_ >= 0) ::close(fromWorker_);
    toWorker_ = fromWorker_ = -1;
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    pid_ = -1;
    std::lock_guard<std::mutex> lock(boardMutex_);
    if (board_ != nullptr) ::munmap(board_, sizeof(ProgressBoard));
    board_ = nullptr;
}

void RenderWorker::limit_pages(std::uint64_t lastPage) {
    pageLimit_.store(lastPage);
    std::lock_guard<std::mutex> lock(boardMutex_);
    if (board_ != nullptr) board_->pageLimit.store(lastPage);
}

WorkerReply RenderWorker::call(const json& request) {
    WorkerReply reply;
    // A worker that ended since the last call (killed from outside) is
    // replaced before it is given the request.
    if (pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        onShutdown_.release();
        pid_ = -1;
        stop();
    }
    auto started = [&]() -> bool {
        if (pid_ > 0) return true;
        auto s = start();
        if (!s) {
            reply.kind = WorkerReply::Kind::kNotStarted;
            reply.error = s.error();
        }
        return s.ok();
    };
    if (!started()) return reply;
    if (write_message(toWorker_, request) != 0) {
        // The worker ended since the last call; one new one gets the request.
        stop();
        if (!started()) return reply;
        if (int e = write_message(toWorker_, request)) {
            stop();
            reply.kind = WorkerReply::Kind::kStopped;
            reply.error = "the render worker did not take the request (" + os_error_text(e) + ")";
            return reply;
        }
    }

    // Where the worker stands, read from the board once it stopped.
    auto note_place = [&] {
        reply.page = board_->page.load();
        const std::uint32_t n = std::min<std::uint32_t>(board_->purposeLength.load(), sizeof board_->purpose);
        reply.opening.assign(board_->purpose, n);
    };
    // The wall clock is a backstop for a worker that makes no progress at
    // all (processor time is the worker's own limit): every step it notes
    // gives it the time of one step again.
    const auto wallPerStep = std::chrono::seconds(std::uint64_t(budget_.secondsPerPage) * 4 + 5);
    std::uint64_t stepsSeen = board_->steps.load();
    auto deadline = Clock::now() + wallPerStep;
    for (;;) {
        json message;
        const ReadStatus s = read_message(fromWorker_, message, deadline);
        if (s == ReadStatus::kTimeout) {
            const std::uint64_t steps = board_->steps.load();
            if (steps != stepsSeen) {
                stepsSeen = steps;
                deadline = Clock::now() + wallPerStep;
                continue;
            }
        }
        if (s == ReadStatus::kOk && message.is_object() && message.contains("ok")) {
            if (message["ok"] == true) {
                reply.kind = WorkerReply::Kind::kAnswer;
                reply.answer = std::move(message);
            } else if (message.value("outOfMemory", false)) {
                note_place();
                reply.kind = WorkerReply::Kind::kStopped;
                reply.error = memory_text(reply, budget_);
            } else {
                note_place();
                reply.kind = WorkerReply::Kind::kError;
                reply.error = message.value("error", std::string("the render worker failed"));
            }
            return reply;
        }
        note_place();
        reply.kind = WorkerReply::Kind::kStopped;
        if (s == ReadStatus::kTimeout) {
            stop();
            reply.error = time_text(reply, budget_);
            return reply;
        }
        // The worker ended (or spoke nonsense): how it ended says why.
        const pid_t pid = pid_;
        onShutdown_.release();
        ::kill(pid, SIGKILL);  // no effect on one that has ended already
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        stop();
        if (s == ReadStatus::kBad || s == ReadStatus::kOk) {
            reply.error = "the render worker sent an unreadable answer on " + place(reply);
        } else {
            reply.error = stopped_text(reply, budget_, status);
        }
        return reply;
    }
}

// ---------------------------------------------------------------------------
// Worker side.

namespace {

int g_out = -1;             // the message channel (the original standard output)
std::uint32_t g_seconds = 30;
RenderWorker::ProgressBoard* g_board = nullptr;

// Allows `g_seconds` of processor time from now on.
void renew_cpu_budget() {
    rusage ru {};
    ::getrusage(RUSAGE_SELF, &ru);
    const rlim_t used = static_cast<rlim_t>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + 1);
    rlimit lim {};
    ::getrlimit(RLIMIT_CPU, &lim);
    rlim_t want = used + g_seconds;
    if (lim.rlim_max != RLIM_INFINITY && want > lim.rlim_max) want = lim.rlim_max;
    lim.rlim_cur = want;
    ::setrlimit(RLIMIT_CPU, &lim);
}

// Notes a step on the board and allows the step its own processor time.
void note_step(const std::string* purpose, std::uint64_t page) {
    renew_cpu_budget();
    if (g_board == nullptr) return;
    if (purpose) {
        const std::size_t n = std::min(purpose->size(), sizeof g_board->purpose);
        std::memcpy(g_board->purpose, purpose->data(), n);
        g_board->purposeLength.store(static_cast<std::uint32_t>(n));
    }
    g_board->page.store(page);
    g_board->steps.fetch_add(1);
}

std::array<double, 4> box_of(const json& j) {
    std::array<double, 4> box{};
    if (j.is_array()) {
        for (std::size_t i = 0; i < 4 && i < j.size(); ++i) box[i] = j[i].is_number() ? j[i].get<double>() : 0.0;
    }
    return box;
}

json image_json(pdfium_frame::Image&& img) {
    return json{{"image", json::binary(std::move(img.bytes))}, {"width", img.width}, {"height", img.height}};
}

json answer(const json& req) {
    pdfium_frame::Progress progress;
    progress.opening = [](const std::string& purpose) { note_step(&purpose, 0); };
    progress.page = [](std::uint64_t page) { note_step(nullptr, page); };
    const std::string op = req.value("op", std::string());
    const fs::path dir = path_from_bytes(req.value("dir", json()));
    const fs::path path = path_from_bytes(req.value("path", json()));
    const std::uint64_t page = req.value("page", std::uint64_t(0));
    const std::uint16_t width = req.value("width", std::uint16_t(0));
    auto fail = [](const std::string& e) { return json{{"ok", false}, {"error", e}}; };

    if (op == "count") {
        auto r = pdfium_frame::count_pages(dir, path, progress);
        if (!r) return fail(r.error());
        return json{{"ok", true}, {"count", *r}};
    }
    if (op == "page" || op == "ocr") {
        auto r = pdfium_frame::page_png(dir, path, page, width, op == "ocr", progress);
        if (!r) return fail(r.error());
        json out = image_json(std::move(*r));
        out["ok"] = true;
        return out;
    }
    if (op == "thumbnails") {
        std::vector<std::uint64_t> pages;
        for (const auto& p : req.value("pages", json::array())) {
            pages.push_back(p.is_number_unsigned() ? p.get<std::uint64_t>() : 0);
        }
        auto r = pdfium_frame::thumbnails(dir, path, pages, width, progress);
        if (!r) return fail(r.error());
        json list = json::array();
        for (auto& t : *r) {
            json item = image_json(std::move(t.jpeg));
            item["page"] = t.page;
            list.push_back(std::move(item));
        }
        return json{{"ok", true}, {"thumbnails", std::move(list)}};
    }
    if (op == "crop") {
        auto r = pdfium_frame::figure_crop_png(dir, path, page, box_of(req.value("box", json())), progress);
        if (!r) return fail(r.error());
        return json{{"ok", true}, {"image", json::binary(std::move(*r))}};
    }
    if (op == "diff") {
        const fs::path after = path_from_bytes(req.value("after", json()));
        pdfium_frame::DiffShare share;
        share.index = req.value("shareIndex", std::uint32_t(0));
        share.of = req.value("shareOf", std::uint32_t(1));
        share.stopAtDifference = req.value("stopAtDifference", false);
        share.wanted = [](std::uint64_t p) { return g_board == nullptr || p <= g_board->pageLimit.load(); };
        auto r = pdfium_frame::visual_diff_part(dir, path, after, share, progress);
        if (!r) return fail(r.error());
        json differing = json::array();
        for (const auto& d : r->differing) differing.push_back(json::array({d.page, d.changed, d.rmse}));
        return json{{"ok", true},
                    {"pagesBefore", r->pagesBefore},
                    {"pagesAfter", r->pagesAfter},
                    {"compared", r->compared},
                    {"differing", std::move(differing)}};
    }
    return fail("the render worker does not know the operation \"" + op + "\"");
}

}  // namespace

int render_worker_main(int argc, char** argv) {
    std::uint64_t memoryMiB = RenderBudget{}.memoryMiB;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string opt = argv[i];
        const auto v = positive_number(argv[i + 1]);
        if (!v) continue;
        if (opt == "--memory-mib") memoryMiB = *v;
        if (opt == "--seconds") g_seconds = static_cast<std::uint32_t>(std::min<std::uint64_t>(*v, 86'400));
    }
    // Page bitmaps (8 MB at 150 DPI, up to 25 MB for the canvas) come and
    // go with every page: kept on the heap instead of fresh mappings, they
    // are not faulted in and zeroed by the kernel each time. The worker keeps
    // at most 128 MB of freed heap; the address-space budget still holds.
    ::mallopt(M_MMAP_THRESHOLD, 64 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 128 << 20);
    // No core files from a page that ran out of its budget.
    rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    // The address space is the memory budget. (Sanitizer run-times reserve
    // terabytes of address space for their shadow memory: their builds run
    // without it.)
    if (kLimitAddressSpace) {
        rlimit as{};
        ::getrlimit(RLIMIT_AS, &as);
        const rlim_t bytes = static_cast<rlim_t>(memoryMiB) << 20;
        if (as.rlim_max == RLIM_INFINITY || bytes < as.rlim_max) {
            as.rlim_cur = bytes;
            as.rlim_max = bytes;
            ::setrlimit(RLIMIT_AS, &as);
        }
    }
    void* board = ::mmap(nullptr, sizeof(RenderWorker::ProgressBoard), PROT_READ | PROT_WRITE, MAP_SHARED,
                         kBoardFd, 0);
    if (board != MAP_FAILED) g_board = static_cast<RenderWorker::ProgressBoard*>(board);
    ::close(kBoardFd);
    // Messages go out on a copy of standard output; anything a library
    // prints on standard output lands on standard error instead.
    g_out = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (g_out < 0) return 1;
    ::dup2(STDERR_FILENO, STDOUT_FILENO);

    for (;;) {
        json req;
        const ReadStatus s = read_message(STDIN_FILENO, req, std::nullopt);
        if (s == ReadStatus::kEnd) return 0;
        if (s != ReadStatus::kOk) return 1;
        note_step(nullptr, 0);
        if (g_board) g_board->purposeLength.store(0);
        json out;
        try {
            out = answer(req);
        } catch (const std::bad_alloc&) {
            out = json{{"ok", false}, {"outOfMemory", true}};
        } catch (const std::exception& e) {
            out = json{{"ok", false}, {"error", std::string("the render worker failed: ") + e.what()}};
        }
        if (write_message(g_out, out) != 0) return 0;  // parent gone
    }
}

}  // namespace tarvik
