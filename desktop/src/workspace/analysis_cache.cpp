/*
 * Keeps entries in one list, most recently kept or used first, with bytes_ holding their summed
 * cost so that fit can evict from the tail until a new cost fits. Every removal except clear goes
 * through erase, which keeps bytes_ equal to that sum.
 */
#include "workspace/analysis_cache.h"

#include <algorithm>

namespace tarvik {

std::size_t AnalysisCache::cost(const Entry& e) {
    // Counts text sizes only, not list or pointer overhead; one analysis kept under two keys
    // counts twice.
    return e.analysis.text().size() + e.snapshotId.size() + e.flavour.size();
}

std::list<AnalysisCache::Entry>::iterator AnalysisCache::locate(const std::string& snapshotId,
                                                                 const std::string& flavour) {
    return std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
        return e.snapshotId == snapshotId && e.flavour == flavour;
    });
}

std::list<AnalysisCache::Entry>::iterator AnalysisCache::erase(std::list<Entry>::iterator it) {
    bytes_ -= cost(*it);
    return entries_.erase(it);
}

void AnalysisCache::fit(std::size_t incoming) {
    while (!entries_.empty() && bytes_ + incoming > budget_) erase(std::prev(entries_.end()));
}

void AnalysisCache::keep(const std::string& snapshotId, const std::string& flavour, SharedAnalysis analysis) {
    if (auto old = locate(snapshotId, flavour); old != entries_.end()) erase(old);
    Entry e{snapshotId, flavour, std::move(analysis)};
    const std::size_t c = cost(e);
    // Checked after the old entry is gone: an oversized replacement leaves the key empty and
    // evicts nothing else.
    if (c > budget_) return;
    fit(c);
    entries_.push_front(std::move(e));
    bytes_ += c;
}

std::optional<SharedAnalysis> AnalysisCache::find(const std::string& snapshotId, const std::string& flavour) {
    auto it = locate(snapshotId, flavour);
    if (it == entries_.end()) return std::nullopt;
    // splice relinks the node without invalidating it, so it still reads the moved entry.
    entries_.splice(entries_.begin(), entries_, it);
    return it->analysis;
}

void AnalysisCache::drop_snapshots(const std::vector<std::string>& snapshotIds) {
    for (auto it = entries_.begin(); it != entries_.end();) {
        bool dropped = std::find(snapshotIds.begin(), snapshotIds.end(), it->snapshotId) != snapshotIds.end();
        it = dropped ? erase(it) : std::next(it);
    }
}

void AnalysisCache::clear() {
    entries_.clear();
    bytes_ = 0;
}

void AnalysisCache::set_budget(std::size_t budgetBytes) {
    budget_ = budgetBytes;
    // Evicts until bytes_ is within the new budget; a budget of 0 empties the cache.
    fit(0);
}

}  // namespace tarvik
