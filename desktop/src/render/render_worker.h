// The render worker: every PDFium operation of the program runs in a child
// process, tarvik-render-worker, under a memory and time budget.
//
// A page can make PDFium take unbounded memory or time while it parses or
// draws it (a form that draws itself, forms nested 30 deep, millions of path
// operators, a content stream that inflates to gigabytes). PDFium cannot be
// interrupted inside one content operator and aborts the process when an
// allocation fails, so the only sound bound is a process of its own: the
// worker limits its address space (RLIMIT_AS) and its processor time per page
// (RLIMIT_CPU), the parent watches the wall clock per page as a backstop and
// kills the worker when it is exceeded. Whatever happens in the worker, the
// parent answers a clear error and starts a new worker for the next call.
//
// One worker is kept per renderer and serves one request at a time (the
// renderer's lock serialises them). Requests and answers are CBOR messages,
// each behind an 8-byte length, on the worker's standard input and output.
// What the worker is doing (the document it opens, the page it works on) it
// notes on a small shared-memory board, so a stop can be put down to the
// right page without a message per step.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "common/shutdown.h"

namespace tarvik {

// File name of the worker program.
inline constexpr const char* kRenderWorkerName = "tarvik-render-worker";

// The limits one rendering operation runs under.
struct RenderBudget {
    // Address space of the worker process. The largest renderings the pixel
    // cap allows peak at about 700 MB (a 2200 x 44935 page image: the RGBA
    // bitmap, its RGB copy and the PNG), which leaves room for PDFium's own
    // data and decoded images.
    std::uint64_t memoryMiB = 2048;
    // Processor time per page (and per document opened); the wall clock
    // allows four times as much before the worker is killed.
    std::uint32_t secondsPerPage = 30;
    // The most workers a visual check runs side by side, each under the
    // budget above; 0 leaves it to the machine (visual_check_workers).
    std::uint32_t checkWorkers = 0;
};

// No limit on the pages a visual check's share may take on.
inline constexpr std::uint64_t kNoPageLimit = UINT64_MAX;

// The default budget, or the values of TARVIK_RENDER_MEMORY_MIB,
// TARVIK_RENDER_SECONDS and TARVIK_RENDER_WORKERS when they are positive
// decimal numbers.
RenderBudget render_budget_from_environment();

// Where the worker program is looked for, in order: TARVIK_RENDER_WORKER;
// beside the running program; <program folder>/../lib/tarvik; the build
// tree's program folder recorded at build time.
std::vector<std::filesystem::path> render_worker_candidates();

// How a request ended.
struct WorkerReply {
    enum class Kind {
        kAnswer,    // the worker answered: `answer` holds its message
        kError,     // the worker answered an error text (`error`)
        kStopped,   // the worker stopped or was stopped (`error` says why)
        kNotStarted // the worker could not be started (`error` says why)
    };
    Kind kind = Kind::kStopped;
    nlohmann::json answer;
    std::string error;
    // The last progress the worker reported: the document being opened
    // (its purpose phrase) and the page being worked on (1-based, 0 for
    // none yet).
    std::string opening;
    std::uint64_t page = 0;
};

// The parent's side of one worker process. Not thread-safe: its owner
// serialises the calls.
class RenderWorker {
public:
    explicit RenderWorker(RenderBudget budget);
    ~RenderWorker();  // stops the worker
    RenderWorker(const RenderWorker&) = delete;
    RenderWorker& operator=(const RenderWorker&) = delete;

    const RenderBudget& budget() const { return budget_; }

    // Sends one request and waits for its answer within the budget. Starts
    // the worker when none runs; a worker that stopped is replaced by the
    // next call.
    WorkerReply call(const nlohmann::json& request);

    // Process id of the running worker, if any.
    std::optional<pid_t> pid() const;

    // The last page a visual check's share may still take on (kNoPageLimit:
    // every page). Safe to call while another thread is in call().
    void limit_pages(std::uint64_t lastPage);

    // The board the worker notes its progress on (shared memory).
    struct ProgressBoard;

private:
    void stop();
    Status start();

    RenderBudget budget_;
    pid_t pid_ = -1;
    int toWorker_ = -1;
    int fromWorker_ = -1;
    ProgressBoard* board_ = nullptr;
    std::mutex boardMutex_;  // board_ mapped and unmapped against limit_pages
    std::atomic<std::uint64_t> pageLimit_{kNoPageLimit};
    ShutdownAction onShutdown_;
};

// The worker program's main loop: applies the budget given on its command
// line (--memory-mib N --seconds S), maps the progress board passed as its
// descriptor 3, then answers requests until its standard input ends.
// Returns the exit status.
int render_worker_main(int argc, char** argv);

// A path as a CBOR byte string (any bytes, not only UTF-8) and back.
nlohmann::json path_bytes(const std::filesystem::path& path);
std::filesystem::path path_from_bytes(const nlohmann::json& bytes);

}  // namespace tarvik
