// The asynchronous run-time: a command pool on which every command runs as its
// own task, and a blocking pool for long work (renders, OCR, batch jobs).
//
// Both pools grow on demand: a task that finds no idle thread gets a new one
// (up to the pool's limit), so commands that block on the engine lock or the
// PDFium lock never starve quick commands. Idle threads retire after a while.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

#include "common/result.h"

namespace tarvik {

class TaskPool {
public:
    TaskPool(std::string name, std::size_t maxThreads);
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // Starts the task; nobody waits for it. An exception that escapes the task
    // is swallowed (the task's own code answers its caller).
    void spawn(std::function<void()> task);

    // Blocks until no task is queued or running.
    void wait_idle();
    // True when no task is queued or running.
    bool idle() const;

    std::size_t threads() const;

private:
    void worker_loop();

    std::string name_;
    std::size_t maxThreads_;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::condition_variable idleCv_;
    std::deque<std::function<void()>> queue_;
    std::size_t threads_ = 0;
    std::size_t idle_ = 0;
    std::size_t starting_ = 0;  // started, not yet waiting for work
    std::size_t running_ = 0;
    bool stopping_ = false;
};

// The process's pools. They live until the process ends.
TaskPool& command_pool();
TaskPool& blocking_pool();

// Describes how a worker ended abnormally, as the commands quote it.
std::string describe_worker_failure(std::exception_ptr e);

// Runs `fn` on the blocking pool and waits for it. A worker that throws is
// answered with the run-time's description of how it ended (for the
// commands' "... worker failed: {e}" texts); its own result is passed back
// unchanged.
template <typename F>
auto run_blocking(F fn) -> Result<std::invoke_result_t<F>> {
    using T = std::invoke_result_t<F>;
    auto promise = std::make_shared<std::promise<T>>();
    std::future<T> future = promise->get_future();
    blocking_pool().spawn([promise, fn = std::move(fn)]() mutable {
        try {
            promise->set_value(fn());
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    try {
        return future.get();
    } catch (...) {
        return err(describe_worker_failure(std::current_exception()));
    }
}

}  // namespace tarvik
