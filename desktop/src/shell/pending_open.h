// The external open queue: PDFs named on the command line or by a second
// launch wait here until the user interface takes them. Ids count from 1 over
// the life of the process and are never reused.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "engine/engine_bridge.h"

namespace tarvik {

struct PendingOpenEntry {
    std::uint64_t id = 0;
    std::string path;
};

// Told of the entries one enqueue_pending_open queued, in queue order, on
// the thread that queued them, once the queue's lock is released.
using PendingOpenWatcher = std::function<void(const std::vector<PendingOpenEntry>&)>;

struct PendingOpenQueue {
    PoisonableMutex lock;
    std::deque<PendingOpenEntry> entries;  // oldest first; guarded by lock
    std::uint64_t nextId = 0;              // the id given most recently; guarded by lock
    bool ready = false;                    // the user interface has looked; guarded by lock
    PendingOpenWatcher watcher;            // guarded by lock
};

inline constexpr const char* kQueueLockBroken = "External open queue mutex poisoned";

// Picks the PDF paths out of a whole argument list (the program's path first,
// skipped): "--self-test-report" and the argument after it are skipped, every
// other argument beginning with "-" too. A relative candidate is joined onto
// `workingDir` when one is given. Kept: a name whose extension is "pdf" in any
// case, naming a regular file (links followed). Argument order is kept.
std::vector<std::string> collect_pdf_arguments(const std::vector<std::string>& args,
                                               const std::optional<std::filesystem::path>& workingDir);

// Ids 1..n in list order, nextId n, ready false.
std::shared_ptr<PendingOpenQueue> new_pending_open_queue(const std::vector<std::string>& paths);

// Sets ready, then copies every entry, front first. The caller holds the lock.
std::vector<PendingOpenEntry> snapshot_pending_open(PendingOpenQueue& queue);

// {"id": number, "path": text}
nlohmann::ordered_json serialize_pending_open_entry(const PendingOpenEntry& entry);

// The three queue commands' bodies.
Result<nlohmann::ordered_json> peek_pending_open_files(PendingOpenQueue& queue);
Result<nlohmann::ordered_json> ack_pending_open_files(PendingOpenQueue& queue, std::uint64_t upToId);
Result<nlohmann::ordered_json> take_pending_open_files(PendingOpenQueue& queue);

// Appends the paths with new ids under the lock and returns the entries to
// announce (those queued while `ready` was true), in queue order. A broken
// lock queues nothing.
std::vector<PendingOpenEntry> enqueue_pending_open(PendingOpenQueue& queue,
                                                   const std::vector<std::string>& paths);

// Who is told of what is queued from now on (the shell: whether a page is
// there to take it); replaces the watcher before.
void watch_pending_open(PendingOpenQueue& queue, PendingOpenWatcher watcher);

// The window is re-created: the new user interface has not looked yet.
void clear_pending_open_ready(PendingOpenQueue& queue);

}  // namespace tarvik
