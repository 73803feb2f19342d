/*
 * Keeps the queue of PDFs waiting to be opened, shared between the threads that add paths and the
 * user interface's commands; each access goes through the queue's PoisonableMutex.
 * collect_pdf_arguments filters launch arguments, new_pending_open_queue seeds a queue with them,
 * and enqueue_pending_open adds more later, telling the watcher. The interface either peeks (ids
 * and paths) and later acks up to an id, or takes (paths only) in one step. Both peek and take set
 * `ready`, which decides whether later enqueues are announced, and clear_pending_open_ready resets
 * it.
 */
#include "shell/pending_open.h"

#include "common/paths.h"

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace tarvik {

namespace {

bool has_pdf_extension(const fs::path& path) {
    // extension() is empty for ".pdf", ".." and names whose only dot leads.
    std::string ext = path.filename().extension().string();
    // ext[0] is the dot, so only four-character extensions can match. Positions 1 to 3 fold ASCII
    // capitals and must give 'p', 'd', 'f': "a.PDF" passes, while "a.pd" and "a.pdfx" fail on
    // length.
    if (ext.size() != 4) return false;
    for (std::size_t i = 1; i < 4; ++i) {
        char c = ext[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != "pdf"[i - 1]) return false;
    }
    return true;
}

}  // namespace

std::vector<std::string> collect_pdf_arguments(const std::vector<std::string>& args,
                                               const std::optional<fs::path>& workingDir) {
    std::vector<std::string> out;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--self-test-report") {
            // Skips the report path given after the flag; when the flag is the last argument, the
            // loop just ends.
            ++i;
            continue;
        }
        // A bare "-" is dropped here too. An empty argument becomes an empty path with no
        // extension, and the extension test drops it.
        if (!a.empty() && a[0] == '-') continue;
        fs::path candidate(a);
        if (!candidate.is_absolute() && workingDir) candidate = *workingDir / candidate;
        candidate = strip_verbatim_prefix(candidate);
        // The extension test runs first, so only names ending in a PDF extension reach the
        // file-system check.
        if (!has_pdf_extension(candidate) || !passes_file_test(candidate)) continue;
        out.push_back(path_to_string(candidate));
    }
    return out;
}

std::shared_ptr<PendingOpenQueue> new_pending_open_queue(const std::vector<std::string>& paths) {
    auto queue = std::make_shared<PendingOpenQueue>();
    // Pre-incrementing makes the first id 1 and leaves nextId equal to the last id given: 3 for
    // three paths, 0 for none.
    for (const auto& p : paths) queue->entries.push_back({++queue->nextId, p});
    return queue;
}

std::vector<PendingOpenEntry> snapshot_pending_open(PendingOpenQueue& queue) {
    // From here on, enqueue_pending_open returns newly queued entries for announcement.
    queue.ready = true;
    return {queue.entries.begin(), queue.entries.end()};
}

ordered_json serialize_pending_open_entry(const PendingOpenEntry& entry) {
    ordered_json j = ordered_json::object();
    j["id"] = entry.id;
    j["path"] = entry.path;
    return j;
}

// The copy is made under the lock and the JSON is built after the guard's scope ends, so the lock
// is held only for the copy.
Result<ordered_json> peek_pending_open_files(PendingOpenQueue& queue) {
    std::vector<PendingOpenEntry> copy;
    {
        PoisonableMutex::Guard guard(queue.lock);
        if (guard.broken()) return err(kQueueLockBroken);
        copy = snapshot_pending_open(queue);
    }
    ordered_json arr = ordered_json::array();
    for (const auto& e : copy) arr.push_back(serialize_pending_open_entry(e));
    return arr;
}

Result<ordered_json> ack_pending_open_files(PendingOpenQueue& queue, std::uint64_t upToId) {
    PoisonableMutex::Guard guard(queue.lock);
    if (guard.broken()) return err(kQueueLockBroken);
    while (!queue.entries.empty() && queue.entries.front().id <= upToId) queue.entries.pop_front();
    return ordered_json(nullptr);
}

Result<ordered_json> take_pending_open_files(PendingOpenQueue& queue) {
    std::vector<PendingOpenEntry> copy;
    {
        PoisonableMutex::Guard guard(queue.lock);
        if (guard.broken()) return err(kQueueLockBroken);
        // The snapshot is the whole deque taken under the same lock, so removing up to its last id
        // empties the queue. The result carries paths without their ids.
        copy = snapshot_pending_open(queue);
        if (!copy.empty()) {
            const std::uint64_t last = copy.back().id;
            while (!queue.entries.empty() && queue.entries.front().id <= last) queue.entries.pop_front();
        }
    }
    ordered_json arr = ordered_json::array();
    for (const auto& e : copy) arr.push_back(e.path);
    return arr;
}

std::vector<PendingOpenEntry> enqueue_pending_open(PendingOpenQueue& queue,
                                                   const std::vector<std::string>& paths) {
    std::vector<PendingOpenEntry> announce;
    // No paths means no lock is taken and the watcher is not called.
    if (paths.empty()) return announce;
    std::vector<PendingOpenEntry> queued;
    PendingOpenWatcher watcher;
    {
        PoisonableMutex::Guard guard(queue.lock);
        // With a broken lock, nothing is queued and the watcher is not told.
        if (guard.broken()) return announce;
        for (const auto& p : paths) {
            PendingOpenEntry entry{++queue.nextId, p};
            queue.entries.push_back(entry);
            queued.push_back(entry);
            // All new entries go to `queued` for the watcher. Only those added after the interface
            // looked go to `announce`; the move is done last, after both copies.
            if (queue.ready) announce.push_back(std::move(entry));
        }
        // Copying the watcher lets it be called after the guard's scope ends. A watch_pending_open
        // made in between does not change which watcher this call uses.
        watcher = queue.watcher;
    }
    if (watcher) watcher(queued);
    return announce;
}

void watch_pending_open(PendingOpenQueue& queue, PendingOpenWatcher watcher) {
    PoisonableMutex::Guard guard(queue.lock);
    queue.watcher = std::move(watcher);
}

void clear_pending_open_ready(PendingOpenQueue& queue) {
    PoisonableMutex::Guard guard(queue.lock);
    // With a broken lock, `ready` keeps its value.
    if (!guard.broken()) queue.ready = false;
}

}  // namespace tarvik
