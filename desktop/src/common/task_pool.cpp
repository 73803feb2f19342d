#include "common/task_pool.h"

#include <chrono>
#include <thread>

namespace tarvik {

namespace {
constexpr auto kIdleRetire = std::chrono::seconds(10);
}

TaskPool::TaskPool(std::string name, std::size_t maxThreads)
    : name_(std::move(name)), maxThreads_(maxThreads == 0 ? 1 : maxThreads) {}

TaskPool::~TaskPool() {
    std::unique_lock<std::mutex> lock(mu_);
    stopping_ = true;
    cv_.notify_all();
    // Workers are detached; wait until every one has left its loop so that
    // none touches this object afterwards.
    idleCv_.wait(lock, [this] { return threads_ == 0; });
}

void TaskPool::spawn(std::function<void()> task) {
    std::unique_lock<std::mutex> lock(mu_);
    queue_.push_back(std::move(task));
    // Every queued task needs a thread that will take it: one waiting for
    // work, or one just started. Otherwise a new thread starts (below the
    // limit), so a task never waits behind busy ones.
    if (queue_.size() <= idle_ + starting_ || threads_ >= maxThreads_) {
        cv_.notify_one();
        return;
    }
    ++threads_;
    ++starting_;
    try {
        std::thread([this] { worker_loop(); }).detach();
        return;
    } catch (...) {
        --threads_;
        --starting_;
    }
    if (threads_ > 0) {
        cv_.notify_one();
        return;
    }
    // No thread at all could be started: run the task here rather than lose it.
    auto t = std::move(queue_.back());
    queue_.pop_back();
    ++running_;
    lock.unlock();
    try {
        t();
    } catch (...) {
    }
    lock.lock();
    --running_;
    idleCv_.notify_all();
}

void TaskPool::worker_loop() {
    std::unique_lock<std::mutex> lock(mu_);
    --starting_;
    for (;;) {
        // Waiting for work: counted in idle_ until a task is taken or the
        // thread retires.
        ++idle_;
        bool got = cv_.wait_for(lock, kIdleRetire, [this] { return !queue_.empty() || stopping_; });
        --idle_;
        if (!got || queue_.empty()) break;
        auto task = std::move(queue_.front());
        queue_.pop_front();
        ++running_;
        lock.unlock();
        try {
            task();
        } catch (...) {
        }
        task = nullptr;
        lock.lock();
        --running_;
        idleCv_.notify_all();
    }
    --threads_;
    idleCv_.notify_all();
}

void TaskPool::wait_idle() {
    std::unique_lock<std::mutex> lock(mu_);
    idleCv_.wait(lock, [this] { return queue_.empty() && running_ == 0; });
}

bool TaskPool::idle() const {
    std::lock_guard<std::mutex> lock(mu_);
    return queue_.empty() && running_ == 0;
}

std::size_t TaskPool::threads() const {
    std::lock_guard<std::mutex> lock(mu_);
    return threads_;
}

TaskPool& command_pool() {
    // Commands block on the engine and PDFium locks; a generous limit keeps
    // quick commands from waiting behind them.
    static TaskPool* pool = new TaskPool("command", 256);
    return *pool;
}

TaskPool& blocking_pool() {
    static TaskPool* pool = new TaskPool("blocking", 512);
    return *pool;
}

std::string describe_worker_failure(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::future_error&) {
        return "task was cancelled";
    } catch (const std::exception& ex) {
        return std::string("task panicked with message \"") + ex.what() + "\"";
    } catch (...) {
        return "task panicked";
    }
}

}  // namespace tarvik
